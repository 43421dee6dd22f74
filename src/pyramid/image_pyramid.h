// A pyramid: an owned sequence of cached level images, level 0 the finest, each further level
// half the size of the one below it, rounded up.
#ifndef QUIVEN_PYRAMID_IMAGE_PYRAMID_H
#define QUIVEN_PYRAMID_IMAGE_PYRAMID_H

#include <memory>
#include <vector>

#include "cache/cached_file_image.h"

template <class Level>
using ImagePyramid = std::vector<std::unique_ptr<vigra::CachedFileImage<Level>>>;

#endif
