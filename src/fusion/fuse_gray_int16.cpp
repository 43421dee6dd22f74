// The fusion run for gray int16 pixels.
#include "fusion/fuse_images_impl.h"

QUIVEN_INSTANTIATE_FUSION(vigra::Int16)
