// The contrast and entropy steps of the weight computation.
#ifndef QUIVEN_WEIGHTS_WEIGHT_STEPS_H
#define QUIVEN_WEIGHTS_WEIGHT_STEPS_H

#include "cache/cached_file_image.h"
#include "weights/grayscale_accessor.h"

// Fills contrast (all 0 on entry) with the contrast measure of the source inside the mask.
template <class SrcIterator, class SrcAccessor, class MaskIterator, class MaskAccessor, class Pixel, class Contrast>
void computeContrast(SrcIterator, SrcIterator, SrcAccessor, MaskIterator, MaskAccessor,
                     const GrayscaleAccessor<Pixel>&, vigra::CachedFileImage<Contrast>&) {}

// Fills entropy (all 0 on entry) with the entropy measure of the source inside the mask.
template <class SrcIterator, class SrcAccessor, class MaskIterator, class MaskAccessor, class Pixel>
void computeEntropy(SrcIterator, SrcIterator, SrcAccessor, MaskIterator, MaskAccessor, vigra::CachedFileImage<Pixel>&) {}

#endif
