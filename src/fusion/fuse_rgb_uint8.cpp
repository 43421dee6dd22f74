// The fusion run for rgb uint8 pixels.
#include "fusion/fuse_images_impl.h"

QUIVEN_INSTANTIATE_FUSION(vigra::RGBValue<vigra::UInt8>)
