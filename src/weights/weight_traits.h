// Per-sample-type facts of the weight computation: the sample-type maximum M and the type in
// which contrast values are held.
#ifndef QUIVEN_WEIGHTS_WEIGHT_TRAITS_H
#define QUIVEN_WEIGHTS_WEIGHT_TRAITS_H

#include <cmath>
#include <limits>
#include <type_traits>

#include <vigra/diff2d.hxx>
#include <vigra/rgbvalue.hxx>
#include <vigra/sized_int.hxx>

#include "io/sample_traits.h"

// M: the largest value of an integer sample type; 1.0, the nominal maximum of loaded samples,
// for the floating-point types.
template <class Sample>
inline double sampleMaximum() {
    if constexpr (std::is_floating_point<Sample>::value) {
        return 1.0;
    } else {
        return static_cast<double>(std::numeric_limits<Sample>::max());
    }
}

// The contrast value type of a sample type: 32-bit signed for every integer type but UINT32,
// which keeps 32-bit unsigned; float and double stay themselves.
template <class Sample>
struct ContrastValue {
    typedef typename std::conditional<
        std::is_floating_point<Sample>::value, Sample,
        typename std::conditional<std::is_same<Sample, vigra::UInt32>::value, vigra::UInt32, vigra::Int32>::type>::type
        type;
};

template <class Pixel>
using SampleOf = typename PixelBands<Pixel>::Sample;

template <class Pixel>
using ContrastValueOf = typename ContrastValue<SampleOf<Pixel>>::type;

template <class Pixel>
struct IsRgbPixel : std::false_type {};
template <class T>
struct IsRgbPixel<vigra::RGBValue<T>> : std::true_type {};

// Non-finite samples (the infinities of high-dynamic-range files, the NaNs of damaged ones)
// count for nothing: a weight term that cannot be computed from finite samples alone is 0.
// Every term applies this one test: the exposure and saturation of a pixel with a non-finite
// channel are 0, the windows of the deviation and the entropy leave such samples out, and
// the edge response is 0 wherever its filter window holds one.
//
// countsAsSample: every integer sample; a floating-point sample only when finite; an RGB pixel
// only when all three channels count, so that no result depends on which channel is bad.
template <class T>
inline bool countsAsSample(T v) {
    if constexpr (std::is_floating_point<T>::value) {
        return std::isfinite(v);
    } else {
        (void)v;
        return true;
    }
}
template <class T>
inline bool countsAsSample(const vigra::RGBValue<T>& p) {
    return countsAsSample(p.red()) && countsAsSample(p.green()) && countsAsSample(p.blue());
}

// Calls visit(c, source row iterator at c) for every column c of row r whose mask value is not
// 0.  The row iterators stay on their rows, and so keep them in memory, while visit runs.
template <class SrcIterator, class MaskIterator, class MaskAccessor, class Visit>
inline void forMaskedPixelsInRow(SrcIterator src_ul, MaskIterator mask_ul, MaskAccessor ma, int r, int w, Visit visit) {
    const SrcIterator s = src_ul + vigra::Diff2D(0, r);
    const MaskIterator m = mask_ul + vigra::Diff2D(0, r);
    const typename SrcIterator::row_iterator srcRow = s.rowIterator();
    const typename MaskIterator::row_iterator maskRow = m.rowIterator();
    for (int c = 0; c < w; ++c) {
        if (ma(maskRow + c) != 0) {
            visit(c, srcRow + c);
        }
    }
}

// Walks the window centres hx .. w − 1 − hx of row y: stores value() at every centre whose mask
// value is not 0, and between two centres calls slide(leaving column, entering column).
template <class MaskIterator, class MaskAccessor, class DestIterator, class DestAccessor, class Value, class Slide>
inline void slideWindowAlongRow(MaskIterator mask_ul, MaskAccessor ma, DestIterator dest_ul, DestAccessor da, int y,
                                int w, int hx, Value value, Slide slide) {
    const MaskIterator m = mask_ul + vigra::Diff2D(0, y);
    DestIterator d = dest_ul + vigra::Diff2D(0, y);
    const typename MaskIterator::row_iterator maskRow = m.rowIterator();
    const typename DestIterator::row_iterator destRow = d.rowIterator();
    for (int x = hx;; ++x) {
        if (ma(maskRow + x) != 0) {
            da.set(value(), destRow + x);
        }
        if (x == w - 1 - hx) {
            break;
        }
        slide(x - hx, x + hx + 1);
    }
}

#endif
