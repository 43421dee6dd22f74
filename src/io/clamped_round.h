// Turning computed real values into integer samples: clamp to the target type, then round to
// nearest with ties to even.
//
// The rounding relies on the processor's rounding mode, which the entry point sets to
// round-to-nearest before any pixel work.  A value that is not a number gives 0, so that a
// degenerate computation never reaches an undefined conversion.
#ifndef QUIVEN_IO_CLAMPED_ROUND_H
#define QUIVEN_IO_CLAMPED_ROUND_H

#include <cmath>
#include <cstdint>
#include <limits>
#include <type_traits>

#include <vigra/sized_int.hxx>

#if defined(__x86_64__)
#include <emmintrin.h>
#endif

namespace clamped_round_detail {

// x rounded to an integer in the current rounding mode; x must lie within the range of int64.
inline long long roundInCurrentMode(double x) {
#if defined(__x86_64__)
    // One conversion instruction under the MXCSR rounding mode (round to nearest, ties to even,
    // unless someone changed it).
    return _mm_cvtsd_si64(_mm_set_sd(x));
#else
    return std::llrint(x);
#endif
}

template <class T>
inline T roundClamped(double x) {
    static_assert(std::is_integral<T>::value, "integer target expected");
    const double lower = static_cast<double>(std::numeric_limits<T>::min());
    const double upper = static_cast<double>(std::numeric_limits<T>::max());
    if (x < lower) return std::numeric_limits<T>::min();
    if (x > upper) return std::numeric_limits<T>::max();
    if (x != x) return T(0);
    // Inside the range: a conversion in the current rounding mode, without a C run-time call.
    return static_cast<T>(roundInCurrentMode(x));
}

}  // namespace clamped_round_detail

// clampedRound<T>(x): T is one of the six integer sample types.  A single-precision (or any
// other arithmetic) argument is widened to double first, which is exact.
template <class T, class X>
inline T clampedRound(X x) {
    static_assert(std::is_arithmetic<X>::value, "arithmetic argument expected");
    return clamped_round_detail::roundClamped<T>(static_cast<double>(x));
}

// Stores a computed value as a sample of type T: integer types by clampedRound, floating-point
// types as computed (narrowed to single precision for float).
template <class T>
inline T toSample(double x) {
    if constexpr (std::is_floating_point<T>::value) {
        return static_cast<T>(x);
    } else {
        return clamped_round_detail::roundClamped<T>(x);
    }
}

#endif
