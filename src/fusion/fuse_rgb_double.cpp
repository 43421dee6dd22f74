// The fusion run for rgb double pixels.
#include "fusion/fuse_images_impl.h"

QUIVEN_INSTANTIATE_FUSION(vigra::RGBValue<double>)
