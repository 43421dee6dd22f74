// The fusion run for gray float pixels.
#include "fusion/fuse_images_impl.h"

QUIVEN_INSTANTIATE_FUSION(float)
