// Winner-take-all weights: every pixel's weight goes wholly to the input with the greatest one.
#ifndef QUIVEN_FUSION_HARD_MASK_H
#define QUIVEN_FUSION_HARD_MASK_H

#include <string>
#include <vector>

#include "cache/cached_file_image.h"
#include "fusion/mask_files.h"

// Rewrites the weight images (all of the output box's size, in input order) with 255 for the
// input of the greatest weight (the earliest on ties; NaN never wins) and 0 for the others, or
// 255 / n in every image where no weight is above 0; then saves them as hard mask files when
// SaveMasks is set (names: the inputs' names, in the same order), and reports the cache
// statistics at Verbose 5.
void createHardMask(const std::vector<vigra::CachedFileImage<float>*>& weights, const std::vector<std::string>& names,
                    const MaskFileRules& maskFiles, int width, int height);

#endif
