// The fusion run for gray int32 pixels.
#include "fusion/fuse_images_impl.h"

QUIVEN_INSTANTIATE_FUSION(vigra::Int32)
