/*
 * Turns the weight images into hard masks in place, in one pass over the rows, and only then saves
 * them, so the files hold the rewritten values.
 */
#include "fusion/hard_mask.h"

#include <iostream>

#include "cache/cached_file_image_director.h"
#include "cli/settings.h"

// The previous weights are lost here, so a step that needs them must run earlier. No sizes are
// checked: width and height must fit every image.
void createHardMask(const std::vector<vigra::CachedFileImage<float>*>& weights, const std::vector<std::string>& names,
                    const MaskFileRules& maskFiles, int width, int height) {
    if (Verbose >= 2) {
        std::cerr << CommandName << ": info: creating hard blend mask" << std::endl;
    }
    const size_t n = weights.size();
    // In floating point, not truncated: the shares of all inputs add up to 255.
    const float share = static_cast<float>(255.0 / static_cast<double>(n));
    if (width > 0 && height > 0) {
        // All images on the same row at a time: one block of each in use, never a whole image.
        std::vector<vigra::CachedFileImage<float>::traverser> rows;
        rows.reserve(n);
        for (vigra::CachedFileImage<float>* w : weights) rows.push_back(w->upperLeft());
        std::vector<float*> p(n);
        for (int y = 0; y < height; ++y) {
            for (size_t i = 0; i < n; ++i) {
                // Moving before the read, and not on row 0, keeps the traversers from stepping
                // past the last row.
                if (y > 0) ++rows[i].y;
                p[i] = rows[i].rowIterator();
            }
            for (int x = 0; x < width; ++x) {
                // Starting at 0 keeps negative weights from winning. Weights 0.2, 0.7, 0.7 give
                // winner 1 and the row values 0, 255, 0.
                float maximum = 0.0f;
                size_t winner = 0;
                for (size_t i = 0; i < n; ++i) {
                    const float w = p[i][x];
                    if (w > maximum) {  // never true for NaN; ties keep the earlier input
                        maximum = w;
                        winner = i;
                    }
                }
                // Exact comparison works because maximum keeps its initial 0 unless some weight
                // exceeded it.
                if (maximum == 0.0f) {
                    for (size_t i = 0; i < n; ++i) p[i][x] = share;
                } else {
                    for (size_t i = 0; i < n; ++i) p[i][x] = i == winner ? 255.0f : 0.0f;
                }
            }
        }
    }
    if (SaveMasks) {
        for (size_t i = 0; i < n; ++i) {
            // A refused name ends the process here, after the masks of earlier inputs were
            // written.
            const std::string mask =
                checkedMaskName(HardMaskTemplate, static_cast<unsigned>(i), names, maskFiles, " with hard mask");
            saveMask(mask, *weights[i], "hard");
        }
    }
    if (Verbose >= 5) {
        std::cerr << CommandName << ": info: image cache statistics after creating hard mask\n";
        vigra::CachedFileImageDirector& director = vigra::CachedFileImageDirector::instance();
        director.printStats(CommandName + ": info: ");
        director.resetCacheMisses();
    }
}
