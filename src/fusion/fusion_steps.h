// The steps of the fusion run that do not depend on the pixel type.
#ifndef QUIVEN_FUSION_FUSION_STEPS_H
#define QUIVEN_FUSION_FUSION_STEPS_H

#include <vigra/sized_int.hxx>

#include "cache/cached_file_image.h"

namespace fusion_detail {

// Union mask = alpha where alpha is set, and normImage = weight + normImage, in one pass.
void gatherWeightAndAlpha(const vigra::CachedFileImage<vigra::UInt8>& alpha,
                          const vigra::CachedFileImage<float>& weight, vigra::CachedFileImage<vigra::UInt8>& unionMask,
                          vigra::CachedFileImage<float>& normImage);

void reportLoadingStatistics(unsigned index, const vigra::CachedFileImageBase& image,
                             const vigra::CachedFileImageBase& alpha, const vigra::CachedFileImageBase& weight,
                             const vigra::CachedFileImageBase& normImage);

}  // namespace fusion_detail

#endif
