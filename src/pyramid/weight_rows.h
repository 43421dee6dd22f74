// Rows of single-precision weights into the fixed-point level 0 of a weight pyramid, on the
// vector paths of vector_path.h.
//
// Every lane runs the scalar conversion (WeightToPyramidFunctor): the weight widened to double
// (exact), times 128 or 32768 (exact), NaN to 0, clamped to the range of the fixed-point type and
// rounded in the current rounding mode.  Clamping before the rounding gives what clamping after
// it gives, since the bounds are integers and rounding is monotonic.
#ifndef QUIVEN_PYRAMID_WEIGHT_ROWS_H
#define QUIVEN_PYRAMID_WEIGHT_ROWS_H

#include <limits>
#include <type_traits>

#if defined(__SSE2__)
#include <emmintrin.h>
#include <immintrin.h>
#endif

#include <vigra/accessor.hxx>
#include <vigra/sized_int.hxx>

#include "io/pyramid_format.h"
#include "io/sample_traits.h"
#include "pyramid/vector_path.h"

namespace pyramid_detail {

// The factor of the fixed-point format: the one of WeightToPyramidFunctor.
template <class Weight>
constexpr double fixedPointScale()
{
    static_assert(std::is_same<Weight, vigra::Int16>::value || std::is_same<Weight, vigra::Int32>::value,
                  "weight levels are 16 or 32 bits");
    return std::is_same<Weight, vigra::Int16>::value ? 128.0 : 32768.0;
}

#if defined(__SSE2__)
// Two widened weights into two fixed-point values, in the low half of the result.
template <class Weight>
QUIVEN_PYRAMID_KERNEL __m128i fixedTwo(__m128d w)
{
    const __m128d x = _mm_mul_pd(w, _mm_set1_pd(fixedPointScale<Weight>()));
    const __m128d number = _mm_and_pd(x, _mm_cmpord_pd(x, x));
    const __m128d lo = _mm_set1_pd(static_cast<double>(std::numeric_limits<Weight>::min()));
    const __m128d hi = _mm_set1_pd(static_cast<double>(std::numeric_limits<Weight>::max()));
    return _mm_cvtpd_epi32(_mm_min_pd(_mm_max_pd(number, lo), hi));
}

// Four weights into four fixed-point values as 32-bit lanes.
template <class Weight>
QUIVEN_PYRAMID_KERNEL __m128i fixedFourSse2(const float* w)
{
    const __m128 f = _mm_loadu_ps(w);
    const __m128i low = fixedTwo<Weight>(_mm_cvtps_pd(f));
    const __m128i high = fixedTwo<Weight>(_mm_cvtps_pd(_mm_movehl_ps(f, f)));
    return _mm_unpacklo_epi64(low, high);
}

// Eight fixed-point values, given as two groups of four 32-bit lanes, into the level row; the
// values lie inside the type's range, so the narrowing to 16 bits changes none.
QUIVEN_PYRAMID_KERNEL void storeEight(vigra::Int16* d, __m128i first, __m128i second)
{
    _mm_storeu_si128(reinterpret_cast<__m128i*>(d), _mm_packs_epi32(first, second));
}
QUIVEN_PYRAMID_KERNEL void storeEight(vigra::Int32* d, __m128i first, __m128i second)
{
    _mm_storeu_si128(reinterpret_cast<__m128i*>(d), first);
    _mm_storeu_si128(reinterpret_cast<__m128i*>(d + 4), second);
}
#endif

// Columns x to n - 1 of a row: eight at a time in SSE2 lanes, the rest through the functor.
template <class Weight>
QUIVEN_PYRAMID_KERNEL void weightRowFrom(int x, const float* w, Weight* d, int n)
{
#if defined(__SSE2__)
    for (; x + 8 <= n; x += 8) {
        storeEight(d + x, fixedFourSse2<Weight>(w + x), fixedFourSse2<Weight>(w + x + 4));
    }
#endif
    const WeightToPyramidFunctor<Weight> convert;
    for (; x < n; ++x) {
        d[x] = convert(w[x]);
    }
}

#if defined(__SSE2__)
// Four widened weights into four fixed-point values as 32-bit lanes, in AVX2 lanes.
template <class Weight>
inline QUIVEN_PYRAMID_AVX2 __attribute__((always_inline)) __m128i fixedFourAvx2(__m128 f)
{
    const __m256d x = _mm256_mul_pd(_mm256_cvtps_pd(f), _mm256_set1_pd(fixedPointScale<Weight>()));
    const __m256d number = _mm256_and_pd(x, _mm256_cmp_pd(x, x, _CMP_ORD_Q));
    const __m256d lo = _mm256_set1_pd(static_cast<double>(std::numeric_limits<Weight>::min()));
    const __m256d hi = _mm256_set1_pd(static_cast<double>(std::numeric_limits<Weight>::max()));
    return _mm256_cvtpd_epi32(_mm256_min_pd(_mm256_max_pd(number, lo), hi));
}

// Eight at a time in AVX2 lanes, each running the operations of an SSE2 lane.
template <class Weight>
QUIVEN_PYRAMID_AVX2 void weightRowAvx2(const float* w, Weight* d, int n)
{
    int x = 0;
    for (; x + 8 <= n; x += 8) {
        const __m256 f = _mm256_loadu_ps(w + x);
        storeEight(d + x, fixedFourAvx2<Weight>(_mm256_castps256_ps128(f)),
                   fixedFourAvx2<Weight>(_mm256_extractf128_ps(f, 1)));
    }
    weightRowFrom(x, w, d, n);
}
#endif

// One row of n weights into n fixed-point values, on the widest path the processor supports.
template <class Weight>
inline void weightRowToPyramid(const float* w, Weight* d, int n)
{
#if defined(__SSE2__)
    if (vectorPath() == VectorPath::Avx2) {
        weightRowAvx2(w, d, n);
        return;
    }
#endif
    weightRowFrom(0, w, d, n);
}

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
            weightRowToPyramid(&*sul.rowIterator(), &*dul.rowIterator(), width);
        }
    } else {
        weightToPyramid(sul, slr, sa, dul, da);
    }
}

}  // namespace pyramid_detail

#endif
