// Rows of single-precision weights into the fixed-point level 0 of a weight pyramid, on vector
// lanes (weight_rows.cpp).
//
// Every lane runs the scalar conversion (WeightToPyramidFunctor): the weight widened to double
// (exact), times 128 or 32768 (exact), NaN to 0, clamped to the range of the fixed-point type and
// rounded in the current rounding mode.  Clamping before the rounding gives what clamping after
// it gives, since the bounds are integers and rounding is monotonic.
#ifndef QUIVEN_PYRAMID_WEIGHT_ROWS_H
#define QUIVEN_PYRAMID_WEIGHT_ROWS_H

#include <type_traits>

#include <vigra/accessor.hxx>
#include <vigra/sized_int.hxx>

#include "io/pyramid_format.h"
#include "io/sample_traits.h"

namespace pyramid_detail {

// The factor of the fixed-point format: the one of WeightToPyramidFunctor.
template <class Weight>
constexpr double fixedPointScale()
{
    static_assert(std::is_same<Weight, vigra::Int16>::value || std::is_same<Weight, vigra::Int32>::value,
                  "weight levels are 16 or 32 bits");
    return std::is_same<Weight, vigra::Int16>::value ? 128.0 : 32768.0;
}

// One row of n weights into n fixed-point values, each as WeightToPyramidFunctor converts it, on
// the process's vector path.
void toFixedPointWeights(const float* w, vigra::Int16* d, int n);
void toFixedPointWeights(const float* w, vigra::Int32* d, int n);

// weightToPyramid over images with plain accessors, row by row.
template <class SrcIter, class SrcAcc, class DestIter, class DestAcc>
void weightRowsToPyramid(SrcIter sul, SrcIter slr, SrcAcc sa, DestIter dul, DestAcc da)
{
    constexpr bool plain = std::is_same<typename SrcAcc::value_type, float>::value &&
                           HasPlainRows<SrcIter, SrcAcc>::value && HasPlainRows<DestIter, DestAcc>::value;
    if constexpr (plain) {
        const int width = slr.x - sul.x;
        if (width <= 0) {
            return;
        }
        for (; sul.y < slr.y; ++sul.y, ++dul.y) {
            toFixedPointWeights(&*sul.rowIterator(), &*dul.rowIterator(), width);
        }
    } else {
        weightToPyramid(sul, slr, sa, dul, da);
    }
}

}  // namespace pyramid_detail

#endif
