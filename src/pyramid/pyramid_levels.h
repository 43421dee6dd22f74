// Number of pyramid levels of a fusion run and its region of interest.
#ifndef QUIVEN_PYRAMID_PYRAMID_LEVELS_H
#define QUIVEN_PYRAMID_PYRAMID_LEVELS_H

#include <vigra/diff2d.hxx>

// Half width of the pyramid filter of a pyramid with `levels` levels (1 to 29):
// 0 for one level, 2^(levels+1) - 4 otherwise.
int filterHalfWidth(int levels);

// Shared by every instance of computePyramidLevels: the count does not depend on the sample type.
unsigned computePyramidLevelsForBoxes(const vigra::Rect2D& countBox, const vigra::Rect2D& growBox,
                                      const vigra::Rect2D& clipBox, vigra::Rect2D& roi, bool wraparound);

// Chooses the number of levels (1 to 29) from Levels and the shorter side of countBox, caps it
// by the geometry of the region of interest, which is growBox widened by the filter half width
// and clipped to clipBox.  Writes roi on every return, and reports warnings and (at higher
// verbosity) the count and the region on the standard error stream.
template <class SampleType>
unsigned computePyramidLevels(const vigra::Rect2D& countBox, const vigra::Rect2D& growBox,
                              const vigra::Rect2D& clipBox, vigra::Rect2D& roi, bool wraparound)
{
    return computePyramidLevelsForBoxes(countBox, growBox, clipBox, roi, wraparound);
}


#endif
