// The fusion run for rgb int32 pixels.
#include "fusion/fuse_images_impl.h"

QUIVEN_INSTANTIATE_FUSION(vigra::RGBValue<vigra::Int32>)
