/*
 * Serves the loading phase of the fusion run: one step folds an input's alpha and weight into the
 * union mask and weight sum shared by all inputs, the other prints cache statistics for that
 * input. The caller zeroes both accumulators first and gathers each input once, before the sum
 * normalises the weights and the mask limits the output.
 */
#include "fusion/fusion_steps.h"

#include <iostream>

#include "cache/cached_file_image_director.h"
#include "cli/settings.h"

namespace fusion_detail {

void gatherWeightAndAlpha(const vigra::CachedFileImage<vigra::UInt8>& alpha,
                          const vigra::CachedFileImage<float>& weight, vigra::CachedFileImage<vigra::UInt8>& unionMask,
                          vigra::CachedFileImage<float>& normImage) {
    // The size comes from alpha alone, so the other three images must be at least as large.
    const int width = alpha.width();
    const int height = alpha.height();
    vigra::CachedFileImage<vigra::UInt8>::const_traverser a = alpha.upperLeft();
    vigra::CachedFileImage<float>::const_traverser w = weight.upperLeft();
    vigra::CachedFileImage<vigra::UInt8>::traverser u = unionMask.upperLeft();
    vigra::CachedFileImage<float>::traverser s = normImage.upperLeft();
    for (int y = 0; y < height; ++y, ++a.y, ++w.y, ++u.y, ++s.y) {
        // __restrict promises that the four rows do not overlap; passing one image in two roles
        // would break that.
        const vigra::UInt8* __restrict ar = a.rowIterator();
        const float* __restrict wr = w.rowIterator();
        vigra::UInt8* __restrict ur = u.rowIterator();
        float* __restrict sr = s.rowIterator();
        // A select instead of a conditional store, so that the loop vectorises.
        for (int x = 0; x < width; ++x) {
            // The latest non-zero alpha wins: 255, 0, 128 over three inputs leave 255, 255, then
            // 128.
            ur[x] = ar[x] != 0 ? ar[x] : ur[x];
            sr[x] = wr[x] + sr[x];
        }
    }
}

void reportLoadingStatistics(unsigned index, const vigra::CachedFileImageBase& image,
                             const vigra::CachedFileImageBase& alpha, const vigra::CachedFileImageBase& weight,
                             const vigra::CachedFileImageBase& normImage) {
    vigra::CachedFileImageDirector& director = vigra::CachedFileImageDirector::instance();
    std::cerr << CommandName << ": info: image cache statistics after loading image " << index << "\n";
    director.printStats(CommandName + ": info:     image", &image);
    director.printStats(CommandName + ": info:     alpha", &alpha);
    director.printStats(CommandName + ": info:     weight", &weight);
    director.printStats(CommandName + ": info:     normImage", &normImage);
    director.printStats(CommandName + ": info: ");
    // Makes the next report count only the misses after this one.
    director.resetCacheMisses();
}

}  // namespace fusion_detail
