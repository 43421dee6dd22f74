// The fusion run for rgb float pixels.
#include "fusion/fuse_images_impl.h"

QUIVEN_INSTANTIATE_FUSION(vigra::RGBValue<float>)
