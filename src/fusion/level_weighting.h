// The per-level steps of the blending: normalising the soft weights against their sum, scaling a
// Laplacian level by its weight level, and adding a weighted level into the result.
#ifndef QUIVEN_FUSION_LEVEL_WEIGHTING_H
#define QUIVEN_FUSION_LEVEL_WEIGHTING_H

#include <cstdint>
#include <cstring>
#include <limits>
#include <type_traits>

#if defined(__SSE2__)
#include <emmintrin.h>
#include <immintrin.h>
#endif

#include <vigra/combineimages.hxx>
#include <vigra/rgbvalue.hxx>

#include "cache/cached_file_image.h"
#include "io/clamped_round.h"
#include "io/sample_traits.h"
#include "pyramid/vector_path.h"
#include "weights/weight_normalize.h"

namespace fusion_detail {

// A level channel times q, stored back in the channel's type: doubles as computed, integers
// clamped to their range and rounded to nearest (ties to even).
template <class Channel>
inline Channel scaleChannel(Channel v, double q) {
    const double p = static_cast<double>(v) * q;
    if constexpr (std::is_floating_point<Channel>::value) {
        return static_cast<Channel>(p);
    } else {
        // q comes from an integer weight, so p is finite and far inside the 64-bit range:
        // rounding first and clamping after gives what clampedRound gives, without its
        // branches.
        const long long r = clamped_round_detail::roundInCurrentMode(p);
        const long long lo = std::numeric_limits<Channel>::min();
        const long long hi = std::numeric_limits<Channel>::max();
        return static_cast<Channel>(r < lo ? lo : (r > hi ? hi : r));
    }
}

// a + b in the channel's type; integers saturate instead of wrapping, so that many inputs that
// are bright at a pixel cannot add up to a dark one.
template <class Channel>
inline Channel addChannel(Channel a, Channel b) {
    if constexpr (std::is_floating_point<Channel>::value) {
        return a + b;
    } else {
        const std::int64_t s = static_cast<std::int64_t>(a) + static_cast<std::int64_t>(b);
        const std::int64_t lo = std::numeric_limits<Channel>::min();
        const std::int64_t hi = std::numeric_limits<Channel>::max();
        return static_cast<Channel>(s < lo ? lo : (s > hi ? hi : s));
    }
}

#if defined(__SSE2__)
// Two channel values at p in the lanes of a double vector (exact for every channel type), and
// back; the values stored are integers inside the channel's range, or doubles as they are.
inline __m128d loadTwo(const vigra::Int16* p) {
    std::int32_t bits;
    std::memcpy(&bits, p, sizeof bits);
    const __m128i v = _mm_cvtsi32_si128(bits);
    return _mm_cvtepi32_pd(_mm_srai_epi32(_mm_unpacklo_epi16(v, v), 16));
}
inline __m128d loadTwo(const vigra::Int32* p) {
    return _mm_cvtepi32_pd(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(p)));
}
inline __m128d loadTwo(const double* p) { return _mm_loadu_pd(p); }
inline void storeTwo(vigra::Int16* p, __m128d v) {
    const __m128i i = _mm_cvttpd_epi32(v);
    const std::int32_t bits = _mm_cvtsi128_si32(_mm_packs_epi32(i, i));
    std::memcpy(p, &bits, sizeof bits);
}
inline void storeTwo(vigra::Int32* p, __m128d v) {
    _mm_storel_epi64(reinterpret_cast<__m128i*>(p), _mm_cvttpd_epi32(v));
}
inline void storeTwo(double* p, __m128d v) { _mm_storeu_pd(p, v); }

// v within the integer channel's range, as a double.
template <class Channel>
inline __m128d clampTwo(__m128d v) {
    const __m128d lo = _mm_set1_pd(static_cast<double>(std::numeric_limits<Channel>::min()));
    const __m128d hi = _mm_set1_pd(static_cast<double>(std::numeric_limits<Channel>::max()));
    return _mm_min_pd(_mm_max_pd(v, lo), hi);
}

// scaleChannel of two values.  The range bounds are integers and rounding is monotonic, so
// clamping before the rounding gives what clamping after it gives; the product of two finite
// values needs no test for a number.
template <class Channel>
inline __m128d scaleTwo(__m128d v, __m128d q) {
    const __m128d p = _mm_mul_pd(v, q);
    if constexpr (std::is_floating_point<Channel>::value) {
        return p;
    } else {
        // Rounded in the current rounding mode, like the scalar conversion.
        return _mm_cvtepi32_pd(_mm_cvtpd_epi32(clampTwo<Channel>(p)));
    }
}

// addChannel of two values: the sum of two 32-bit integers is exact in double precision.
template <class Channel>
inline __m128d addTwo(__m128d a, __m128d b) {
    const __m128d s = _mm_add_pd(a, b);
    if constexpr (std::is_floating_point<Channel>::value) {
        return s;
    } else {
        return clampTwo<Channel>(s);
    }
}

// The same four at a time in AVX2 lanes (compiled only into the AVX2 instance of a row).
#define QUIVEN_LEVEL_AVX2 inline __attribute__((target("avx2"), always_inline))
QUIVEN_LEVEL_AVX2 __m256d loadFour(const vigra::Int16* p) {
    return _mm256_cvtepi32_pd(_mm_cvtepi16_epi32(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(p))));
}
QUIVEN_LEVEL_AVX2 __m256d loadFour(const vigra::Int32* p) {
    return _mm256_cvtepi32_pd(_mm_loadu_si128(reinterpret_cast<const __m128i*>(p)));
}
QUIVEN_LEVEL_AVX2 __m256d loadFour(const double* p) { return _mm256_loadu_pd(p); }
QUIVEN_LEVEL_AVX2 void storeFour(vigra::Int16* p, __m256d v) {
    const __m128i i = _mm256_cvttpd_epi32(v);
    _mm_storel_epi64(reinterpret_cast<__m128i*>(p), _mm_packs_epi32(i, i));
}
QUIVEN_LEVEL_AVX2 void storeFour(vigra::Int32* p, __m256d v) {
    _mm_storeu_si128(reinterpret_cast<__m128i*>(p), _mm256_cvttpd_epi32(v));
}
QUIVEN_LEVEL_AVX2 void storeFour(double* p, __m256d v) { _mm256_storeu_pd(p, v); }

template <class Channel>
QUIVEN_LEVEL_AVX2 __m256d clampFour(__m256d v) {
    const __m256d lo = _mm256_set1_pd(static_cast<double>(std::numeric_limits<Channel>::min()));
    const __m256d hi = _mm256_set1_pd(static_cast<double>(std::numeric_limits<Channel>::max()));
    return _mm256_min_pd(_mm256_max_pd(v, lo), hi);
}
template <class Channel>
QUIVEN_LEVEL_AVX2 __m256d scaleFour(__m256d v, __m256d q) {
    const __m256d p = _mm256_mul_pd(v, q);
    if constexpr (std::is_floating_point<Channel>::value) {
        return p;
    } else {
        return _mm256_cvtepi32_pd(_mm256_cvtpd_epi32(clampFour<Channel>(p)));
    }
}
template <class Channel>
QUIVEN_LEVEL_AVX2 __m256d addFour(__m256d a, __m256d b) {
    const __m256d s = _mm256_add_pd(a, b);
    if constexpr (std::is_floating_point<Channel>::value) {
        return s;
    } else {
        return clampFour<Channel>(s);
    }
}
#endif

// The channel types of the levels that the vector rows handle.
template <class Channel>
struct IsVectorLevelChannel
    : std::integral_constant<bool, std::is_same<Channel, vigra::Int16>::value ||
                                       std::is_same<Channel, vigra::Int32>::value ||
                                       std::is_same<Channel, double>::value> {};

}  // namespace fusion_detail

// value x (w / maxWeight): the quotient first, then the product, both in double precision.
class WeightScaleFunctor {
public:
    explicit WeightScaleFunctor(double maxWeight) : maxWeight_(maxWeight) {}

    template <class Value, class Weight>
    Value operator()(const Value& v, const Weight& w) const {
        return fusion_detail::scaleChannel(v, static_cast<double>(w) / maxWeight_);
    }
    template <class Channel, class Weight>
    vigra::RGBValue<Channel> operator()(const vigra::RGBValue<Channel>& v, const Weight& w) const {
        const double q = static_cast<double>(w) / maxWeight_;
        return vigra::RGBValue<Channel>(fusion_detail::scaleChannel(v.red(), q),
                                        fusion_detail::scaleChannel(v.green(), q),
                                        fusion_detail::scaleChannel(v.blue(), q));
    }

private:
    double maxWeight_;
};

struct LevelAddFunctor {
    template <class Value>
    Value operator()(const Value& added, const Value& result) const {
        return fusion_detail::addChannel(added, result);
    }
    template <class Channel>
    vigra::RGBValue<Channel> operator()(const vigra::RGBValue<Channel>& added,
                                        const vigra::RGBValue<Channel>& result) const {
        return vigra::RGBValue<Channel>(fusion_detail::addChannel(added.red(), result.red()),
                                        fusion_detail::addChannel(added.green(), result.green()),
                                        fusion_detail::addChannel(added.blue(), result.blue()));
    }
};

// weight = weight x 255 / sum where the sum is above 0, else the equal share 255 / n (in
// floating point, so that the shares of all inputs add up to 255 also there).
inline void normalizeWeights(vigra::CachedFileImage<float>& weight, const vigra::CachedFileImage<float>& normImage,
                             unsigned numberOfImages) {
    const WeightNormalizeFunctor normalize(0.0, 255, static_cast<float>(255.0 / numberOfImages));
    const int width = weight.width();
    const int height = weight.height();
    vigra::CachedFileImage<float>::traverser w = weight.upperLeft();
    vigra::CachedFileImage<float>::const_traverser n = normImage.upperLeft();
    for (int y = 0; y < height; ++y, ++w.y, ++n.y) {
        float* wr = w.rowIterator();
        const float* nr = n.rowIterator();
        int x = 0;
#if defined(__SSE2__)
        // Four pixels at a time, each lane what the functor gives: the product and the quotient
        // in single precision where the sum is above the threshold (a NaN sum is not), else the
        // equal share.  The quotients of the other lanes are computed and dropped.
        const __m128 maximum = _mm_set1_ps(static_cast<float>(normalize.maximum));
        const __m128 fallback = _mm_set1_ps(normalize.fallbackValue);
        const __m128 threshold = _mm_set1_ps(normalize.singleThreshold());
        for (; x + 4 <= width; x += 4) {
            const __m128 sum = _mm_loadu_ps(nr + x);
            const __m128 quotient = _mm_div_ps(_mm_mul_ps(_mm_loadu_ps(wr + x), maximum), sum);
            const __m128 above = _mm_cmpgt_ps(sum, threshold);
            _mm_storeu_ps(wr + x, _mm_or_ps(_mm_and_ps(above, quotient), _mm_andnot_ps(above, fallback)));
        }
#endif
        for (; x < width; ++x) {
            wr[x] = normalize(wr[x], nr[x]);
        }
    }
}

// result = added + result.
template <class Level>
void accumulateLevel(vigra::CachedFileImage<Level>& result, const vigra::CachedFileImage<Level>& added) {
    vigra::combineTwoImages(vigra::srcImageRange(added), vigra::srcImage(result), vigra::destImage(result),
                            LevelAddFunctor());
}

namespace fusion_detail {

// One row from column x on: r = a x (w / maxWeight), plus r when Accumulate; a and r may be the
// same row.  Pixels are taken two at a time in double lanes, each lane computing what the scalar
// functors compute for its channel; the last odd pixel goes through the functors.
template <bool Accumulate, class Level, class WeightLevel>
inline __attribute__((always_inline)) void weighRowFrom(int x, const Level* a, const WeightLevel* w, Level* r,
                                                        int width, double maxWeight) {
#if defined(__SSE2__)
    typedef typename PixelBands<Level>::Sample Channel;
    constexpr int bands = PixelBands<Level>::count;
    if constexpr (IsVectorLevelChannel<Channel>::value && (bands == 1 || bands == 3) &&
                  sizeof(Level) == bands * sizeof(Channel)) {
        const Channel* as = reinterpret_cast<const Channel*>(a);
        Channel* rs = reinterpret_cast<Channel*>(r);
        const __m128d divisor = _mm_set1_pd(maxWeight);
        for (; x + 2 <= width; x += 2) {
            const __m128d q = _mm_div_pd(loadTwo(w + x), divisor);
            // The quotients of the lanes: pixel x, x + 1 for gray rows; for RGB rows the six
            // channels (x: r g b, x + 1: r g b) pair up as (x, x), (x, x + 1), (x + 1, x + 1).
            __m128d qs[3] = {q, q, q};
            if constexpr (bands == 3) {
                qs[0] = _mm_unpacklo_pd(q, q);
                qs[2] = _mm_unpackhi_pd(q, q);
            }
            const int base = x * bands;
            for (int j = 0; j < bands; ++j) {
                __m128d v = scaleTwo<Channel>(loadTwo(as + base + 2 * j), qs[j]);
                if constexpr (Accumulate) {
                    v = addTwo<Channel>(v, loadTwo(rs + base + 2 * j));
                }
                storeTwo(rs + base + 2 * j, v);
            }
        }
    }
#endif
    const WeightScaleFunctor scale(maxWeight);
    const LevelAddFunctor add;
    for (; x < width; ++x) {
        if constexpr (Accumulate) {
            r[x] = add(scale(a[x], w[x]), r[x]);
        } else {
            r[x] = scale(a[x], w[x]);
        }
    }
}

#if defined(__SSE2__)
// Four pixels at a time in AVX2 lanes, the rest as on the baseline path.  Each lane runs the
// operations of an SSE2 lane, so the two paths give the same bits.
template <bool Accumulate, class Level, class WeightLevel>
__attribute__((target("avx2"))) void weighRowAvx2(const Level* a, const WeightLevel* w, Level* r, int width,
                                                  double maxWeight) {
    typedef typename PixelBands<Level>::Sample Channel;
    constexpr int bands = PixelBands<Level>::count;
    const Channel* as = reinterpret_cast<const Channel*>(a);
    Channel* rs = reinterpret_cast<Channel*>(r);
    const __m256d divisor = _mm256_set1_pd(maxWeight);
    int x = 0;
    for (; x + 4 <= width; x += 4) {
        const __m256d q = _mm256_div_pd(loadFour(w + x), divisor);
        // For RGB rows the twelve channels of pixels x to x + 3 (r g b each) take the
        // quotients (x x x x+1), (x+1 x+1 x+2 x+2), (x+2 x+3 x+3 x+3).
        __m256d qs[3] = {q, q, q};
        if constexpr (bands == 3) {
            qs[0] = _mm256_permute4x64_pd(q, 0x40);
            qs[1] = _mm256_permute4x64_pd(q, 0xA5);
            qs[2] = _mm256_permute4x64_pd(q, 0xFE);
        }
        const int base = x * bands;
        for (int j = 0; j < bands; ++j) {
            __m256d v = scaleFour<Channel>(loadFour(as + base + 4 * j), qs[j]);
            if constexpr (Accumulate) {
                v = addFour<Channel>(v, loadFour(rs + base + 4 * j));
            }
            storeFour(rs + base + 4 * j, v);
        }
    }
    weighRowFrom<Accumulate>(x, a, w, r, width, maxWeight);
}
#endif

// One row on the widest vector path that the processor supports (see pyramid/vector_path.h).
template <bool Accumulate, class Level, class WeightLevel>
inline void weighRow(const Level* a, const WeightLevel* w, Level* r, int width, double maxWeight) {
#if defined(__SSE2__)
    typedef typename PixelBands<Level>::Sample Channel;
    constexpr int bands = PixelBands<Level>::count;
    if constexpr (IsVectorLevelChannel<Channel>::value && (bands == 1 || bands == 3) &&
                  sizeof(Level) == bands * sizeof(Channel)) {
        if (pyramid_detail::vectorPath() == pyramid_detail::VectorPath::Avx2) {
            weighRowAvx2<Accumulate>(a, w, r, width, maxWeight);
            return;
        }
    }
#endif
    weighRowFrom<Accumulate>(0, a, w, r, width, maxWeight);
}

}  // namespace fusion_detail

// result = added x (w / maxWeight) + result: scaleLevelByWeight of added followed by
// accumulateLevel into result, in one pass that leaves added as it is.  Saves writing the
// weighted level and reading it back, and leaves its blocks clean, so that an eviction need not
// write them to the swap file.
template <class Level, class WeightLevel>
void accumulateScaledLevel(vigra::CachedFileImage<Level>& result, const vigra::CachedFileImage<Level>& added,
                           const vigra::CachedFileImage<WeightLevel>& weight, double maxWeight) {
    const int width = added.width();
    const int height = added.height();
    typename vigra::CachedFileImage<Level>::const_traverser a = added.upperLeft();
    typename vigra::CachedFileImage<WeightLevel>::const_traverser w = weight.upperLeft();
    typename vigra::CachedFileImage<Level>::traverser r = result.upperLeft();
    for (int y = 0; y < height; ++y, ++a.y, ++w.y, ++r.y) {
        fusion_detail::weighRow<true>(a.rowIterator(), w.rowIterator(), r.rowIterator(), width, maxWeight);
    }
}

// level = level x (w / maxWeight), row by row in place.
template <class Level, class WeightLevel>
void scaleLevelByWeight(vigra::CachedFileImage<Level>& level, const vigra::CachedFileImage<WeightLevel>& weight,
                        double maxWeight) {
    const int width = level.width();
    const int height = level.height();
    typename vigra::CachedFileImage<WeightLevel>::const_traverser w = weight.upperLeft();
    typename vigra::CachedFileImage<Level>::traverser l = level.upperLeft();
    for (int y = 0; y < height; ++y, ++w.y, ++l.y) {
        Level* row = l.rowIterator();
        fusion_detail::weighRow<false>(row, w.rowIterator(), row, width, maxWeight);
    }
}

#endif
