/*
 * Settles the level count in two passes around the region of interest. A requested count comes
 * from Levels or from the size of countBox; its filter half width then fixes the region, and
 * halving the region's shorter side may lower the count. The region keeps the width of the
 * requested count even when fewer levels are used.
 */
#include "pyramid/pyramid_levels.h"

#include <algorithm>
#include <cstdint>
#include <iostream>

#include <vigra/error.hxx>

#include "cli/diagnostics.h"
#include "cli/settings.h"

int filterHalfWidth(int levels)
{
    // With 30 levels the shift would be 1 << 31, which does not fit an int; 29 gives 2^30 - 4.
    checkPrecondition(levels >= 1 && levels <= 29, "filterHalfWidth: levels outside of permissible range");
    return levels == 1 ? 0 : (1 << (levels + 1)) - 4;
}

namespace {

int clampToInt(std::int64_t v)
{
    return static_cast<int>(std::clamp<std::int64_t>(v, INT32_MIN, INT32_MAX));
}

}  // namespace

unsigned computePyramidLevelsForBoxes(const vigra::Rect2D& countBox, const vigra::Rect2D& growBox,
                                      const vigra::Rect2D& clipBox, vigra::Rect2D& roi, bool wraparound)
{
    int requested;
    if (Levels >= 1) {
        requested = Levels;
    } else {
        // 64 bits: the doubled half width of 29 levels is just below 2^31.
        const std::int64_t shorter = std::min(static_cast<std::int64_t>(countBox.right()) - countBox.left(),
                                              static_cast<std::int64_t>(countBox.bottom()) - countBox.top());
        int automatic = 1;
        // Stops at the first count whose doubled half width exceeds the shorter side: for 100 the
        // widths run 0, 8, 24, 56, 120, giving 5. A Levels of -2 then requests 3.
        while (2 * static_cast<std::int64_t>(filterHalfWidth(automatic)) <= shorter && automatic < 29) {
            ++automatic;
        }
        requested = Levels + automatic;
        if (requested < 1) {
            std::cerr << CommandName << ": warning: will not use less than one pyramid level" << std::endl;
            requested = 1;
        }
    }

    const std::int64_t half = filterHalfWidth(requested);
    std::int64_t x0 = growBox.left() - half;
    std::int64_t y0 = growBox.top() - half;
    std::int64_t x1 = growBox.right() + half;
    std::int64_t y1 = growBox.bottom() + half;
    // Once the filter crosses a side edge it reads columns from the opposite one, so the region
    // takes the full width.
    if (wraparound && (x0 < 0 || x1 > clipBox.right())) {
        x0 = 0;
        x1 = clipBox.right();
    }
    roi = vigra::Rect2D(clampToInt(x0), clampToInt(y0), clampToInt(x1), clampToInt(y1));
    roi &= clipBox;

    // In 64 bits: an empty region keeps its corners unclipped, and their difference may not fit.
    std::int64_t shorter = std::min(static_cast<std::int64_t>(roi.right()) - roi.left(),
                                    static_cast<std::int64_t>(roi.bottom()) - roi.top());
    int used = 1;
    // Halves as the pyramid builder does, adding a level only while the last exceeds 8 pixels: 20,
    // 10, 5 gives 3 levels. An empty region gives 1.
    while (used < requested && shorter > 8) {
        shorter = (shorter + 1) >> 1;
        ++used;
    }

    if (used < requested) {
        std::cerr << CommandName << ": warning: image geometry precludes using more than " << used << " levels"
                  << std::endl;
    }
    if (Verbose >= 2) {
        std::cerr << CommandName << ": info: using " << used << " blending levels" << std::endl;
    }
    if (Verbose >= 4) {
        std::cerr << CommandName << ": info: region-of-interest bounding box: " << roi << std::endl;
    }
    return static_cast<unsigned>(used);
}

