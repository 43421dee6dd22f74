// The fusion run for gray double pixels.
#include "fusion/fuse_images_impl.h"

QUIVEN_INSTANTIATE_FUSION(double)
