// Double-precision lanes for the kernels that are written once and templated on their lane
// count: DoubleLanes<2> on the baseline (SSE2), DoubleLanes<4> on the AVX2 path.  Each operation
// is the same instruction at both widths, so a kernel gives the same bits on both.  Arithmetic
// is written with the vector operators (+, *, /) on V.  Included by the kernels' translation
// units only; the AVX2 operations are inlined into the AVX2 entries (QUIVEN_AVX2 flattens them).
#ifndef QUIVEN_PLATFORM_DOUBLE_LANES_H
#define QUIVEN_PLATFORM_DOUBLE_LANES_H

#include <cstdint>
#include <cstring>

#include <immintrin.h>

#include "platform/vector_path.h"

namespace platform {

template <int W>
struct DoubleLanes;

template <>
struct DoubleLanes<2> {
    typedef __m128d V;
    static QUIVEN_VECTOR_KERNEL V splat(double x) { return _mm_set1_pd(x); }
    static QUIVEN_VECTOR_KERNEL V max(V a, V b) { return _mm_max_pd(a, b); }
    static QUIVEN_VECTOR_KERNEL V min(V a, V b) { return _mm_min_pd(a, b); }
    // NaN lanes as +0.
    static QUIVEN_VECTOR_KERNEL V numbersOnly(V v) { return _mm_and_pd(v, _mm_cmpord_pd(v, v)); }
    // Rounded in the current rounding mode, like the scalar conversions (lanes in the 32-bit range).
    static QUIVEN_VECTOR_KERNEL V rounded(V v) { return _mm_cvtepi32_pd(_mm_cvtpd_epi32(v)); }

    static QUIVEN_VECTOR_KERNEL V load(const std::int16_t* p) {
        std::int32_t bits;
        std::memcpy(&bits, p, sizeof bits);
        const __m128i v = _mm_cvtsi32_si128(bits);
        return _mm_cvtepi32_pd(_mm_srai_epi32(_mm_unpacklo_epi16(v, v), 16));
    }
    static QUIVEN_VECTOR_KERNEL V load(const std::int32_t* p) {
        return _mm_cvtepi32_pd(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(p)));
    }
    static QUIVEN_VECTOR_KERNEL V load(const double* p) { return _mm_loadu_pd(p); }
    static QUIVEN_VECTOR_KERNEL V load(const float* p) {
        return _mm_cvtps_pd(_mm_castsi128_ps(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(p))));
    }

    // The lanes, integers inside the type's range, as integers (their 32-bit forms in i).
    static QUIVEN_VECTOR_KERNEL void store(std::int16_t* p, __m128i i) {
        const std::int32_t bits = _mm_cvtsi128_si32(_mm_packs_epi32(i, i));
        std::memcpy(p, &bits, sizeof bits);
    }
    static QUIVEN_VECTOR_KERNEL void store(std::int32_t* p, __m128i i) {
        _mm_storel_epi64(reinterpret_cast<__m128i*>(p), i);
    }
    // Integral lanes as integers, or doubles as they are.
    template <class T>
    static QUIVEN_VECTOR_KERNEL void store(T* p, V v) { store(p, _mm_cvttpd_epi32(v)); }
    static QUIVEN_VECTOR_KERNEL void store(double* p, V v) { _mm_storeu_pd(p, v); }
    // The lanes rounded in the current rounding mode as integers.
    template <class T>
    static QUIVEN_VECTOR_KERNEL void storeRounded(T* p, V v) { store(p, _mm_cvtpd_epi32(v)); }

    // For three channels a pixel: vector j of the channels of two pixels takes, in lane l, the
    // lane of q of the pixel of channel 2j + l.
    template <int J>
    static QUIVEN_VECTOR_KERNEL V forChannels(V q) {
        static_assert(J >= 0 && J < 3, "three vectors");
        return J == 0 ? _mm_unpacklo_pd(q, q) : J == 1 ? q : _mm_unpackhi_pd(q, q);
    }
};

template <>
struct DoubleLanes<4> {
    typedef __m256d V;
    static inline QUIVEN_AVX2 V splat(double x) { return _mm256_set1_pd(x); }
    static inline QUIVEN_AVX2 V max(V a, V b) { return _mm256_max_pd(a, b); }
    static inline QUIVEN_AVX2 V min(V a, V b) { return _mm256_min_pd(a, b); }
    static inline QUIVEN_AVX2 V numbersOnly(V v) { return _mm256_and_pd(v, _mm256_cmp_pd(v, v, _CMP_ORD_Q)); }
    static inline QUIVEN_AVX2 V rounded(V v) { return _mm256_cvtepi32_pd(_mm256_cvtpd_epi32(v)); }

    static inline QUIVEN_AVX2 V load(const std::int16_t* p) {
        return _mm256_cvtepi32_pd(_mm_cvtepi16_epi32(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(p))));
    }
    static inline QUIVEN_AVX2 V load(const std::int32_t* p) {
        return _mm256_cvtepi32_pd(_mm_loadu_si128(reinterpret_cast<const __m128i*>(p)));
    }
    static inline QUIVEN_AVX2 V load(const double* p) { return _mm256_loadu_pd(p); }
    static inline QUIVEN_AVX2 V load(const float* p) { return _mm256_cvtps_pd(_mm_loadu_ps(p)); }

    static inline QUIVEN_AVX2 void store(std::int16_t* p, __m128i i) {
        _mm_storel_epi64(reinterpret_cast<__m128i*>(p), _mm_packs_epi32(i, i));
    }
    static inline QUIVEN_AVX2 void store(std::int32_t* p, __m128i i) {
        _mm_storeu_si128(reinterpret_cast<__m128i*>(p), i);
    }
    template <class T>
    static inline QUIVEN_AVX2 void store(T* p, V v) { store(p, _mm256_cvttpd_epi32(v)); }
    static inline QUIVEN_AVX2 void store(double* p, V v) { _mm256_storeu_pd(p, v); }
    template <class T>
    static inline QUIVEN_AVX2 void storeRounded(T* p, V v) { store(p, _mm256_cvtpd_epi32(v)); }

    // Lane l of vector j holds the lane of q of the pixel of channel 4j + l.
    template <int J>
    static inline QUIVEN_AVX2 V forChannels(V q) {
        static_assert(J >= 0 && J < 3, "three vectors");
        return J == 0 ? _mm256_permute4x64_pd(q, 0x40) : J == 1 ? _mm256_permute4x64_pd(q, 0xA5)
                                                               : _mm256_permute4x64_pd(q, 0xFE);
    }
};

}  // namespace platform

#endif
