/*
 * Adds the exposure and saturation terms to one row of weights in place, with vector loops for the
 * bulk of the row and the functors themselves for the rest. The entry point turns the presence of
 * each functor into a compile-time flag, then the running processor's vector path selects the
 * baseline or the AVX2 loop. Each vector loop computes candidate weights for a whole block
 * regardless of the mask and merges the old weights back just before storing. The scalar loop then
 * takes over at the x where the block loop stopped.
 */
#include "weights/pixel_terms_row.h"

#include <cstdint>
#include <cstring>
#include <limits>

#include <emmintrin.h>
#include <immintrin.h>

#include "cli/diagnostics.h"
#include "platform/vector_path.h"

namespace weight_detail {

namespace {

typedef vigra::UInt8 MaskValue;

// The saturation lanes compute the functor's weigh(max, min): (max − min) / L where L =
// max + min <= M, else (max − min) / (2M − L), divided in double precision, times the factor,
// rounded to single precision; zero where max == min, L <= 0 or L >= 2M.  The functor forms
// the difference and the divisor in double precision from integers that are exact there, so
// forming them as 32-bit integers and converting gives the same operands; and L <= M exactly
// where L <= 2M − L, so the divisor is the smaller of the two.
template <class Channel>
struct Constants {
    // Held as int so that expressions such as 2 * highest and -3 * lowest do not depend on the
    // channel type: 0 and 255 for UInt8, -128 and 127 for Int8.
    static constexpr int lowest = std::numeric_limits<Channel>::min();
    static constexpr int highest = std::numeric_limits<Channel>::max();
};

// Finishes the row from x onward. With a width of 19 both vector loops stop at x = 16, leaving
// pixels 16 to 18; a row narrower than one block is done here entirely.
template <class Channel, bool Exposure, bool Saturation>
void scalarFrom(int x, const vigra::RGBValue<Channel>* src, const MaskValue* mask, float* dest, int width,
                const ExposureWeightFunctor<vigra::RGBValue<Channel>>* exposure,
                const SaturationWeightFunctor<vigra::RGBValue<Channel>>* saturation) {
    for (; x < width; ++x) {
        if (mask[x] == 0) {
            continue;
        }
        // The flags guard the pointers: a functor whose flag is false may be null and is not
        // dereferenced. Without exposure the term is added to the weight already in dest.
        float weight = Exposure ? (*exposure)(src[x]) : dest[x];
        if constexpr (Saturation) {
            weight = weight + (*saturation)(src[x]);
        }
        dest[x] = weight;
    }
}

// ---- Baseline: four pixels per step, the saturation in two double lanes at a time.

inline __m128 saturationTwo(__m128i d, __m128i divisor, __m128d factor) {
    // Converts the lower two integers of each operand. The division comes before the
    // multiplication, since swapping them could round differently from the functor. The two
    // results land in the lower half of the returned vector.
    return _mm_cvtpd_ps(_mm_mul_pd(factor, _mm_div_pd(_mm_cvtepi32_pd(d), _mm_cvtepi32_pd(divisor))));
}

// The smaller of two 32-bit integers, without the instruction of later extensions.
inline __m128i minimumFour(__m128i a, __m128i b) {
    // The comparison gives all ones or all zeros per lane, so the two masked halves never overlap
    // when they are combined.
    const __m128i less = _mm_cmplt_epi32(a, b);
    return _mm_or_si128(_mm_and_si128(less, a), _mm_andnot_si128(less, b));
}

template <class Channel, bool Exposure, bool Saturation>
void rowSse2(const vigra::RGBValue<Channel>* src, const MaskValue* mask, float* dest, int width,
             const ExposureWeightFunctor<vigra::RGBValue<Channel>>* exposure,
             const SaturationWeightFunctor<vigra::RGBValue<Channel>>* saturation) {
    typedef Constants<Channel> C;
    const Channel* s = reinterpret_cast<const Channel*>(src);
    const float* bySum = Exposure ? exposure->weightBySum() : nullptr;
    const __m128d factor = _mm_set1_pd(Saturation ? saturation->factor() : 0.0);
    const __m128i zero = _mm_setzero_si128();
    // Twice the channel maximum: 510 for UInt8 and 254 for Int8.
    const __m128i twoMi = _mm_set1_epi32(2 * C::highest);
    int x = 0;
    for (; x + 4 <= width; x += 4) {
        alignas(16) std::int32_t maxs[4];
        alignas(16) std::int32_t mins[4];
        alignas(16) float exposures[4];
        // Baseline SSE2 has neither a table gather nor 32-bit minimum and maximum, so the extremes
        // and the table lookups are done pixel by pixel into aligned arrays.
        for (int i = 0; i < 4; ++i) {
            const int r = s[3 * (x + i)];
            const int g = s[3 * (x + i) + 1];
            const int b = s[3 * (x + i) + 2];
            const int rg = r > g ? r : g;
            const int lg = r < g ? r : g;
            maxs[i] = rg > b ? rg : b;
            mins[i] = lg < b ? lg : b;
            if constexpr (Exposure) {
                // The offset moves the smallest possible sum to index 0: Int8 sums of -384 to 381
                // become 0 to 765, the range UInt8 sums already have. Masked-out pixels are looked
                // up too, and their result is dropped later.
                exposures[i] = bySum[r + g + b - 3 * C::lowest];
            }
        }
        const __m128 old = _mm_loadu_ps(dest + x);
        __m128 value = Exposure ? _mm_load_ps(exposures) : old;
        if constexpr (Saturation) {
            const __m128i max = _mm_load_si128(reinterpret_cast<const __m128i*>(maxs));
            const __m128i min = _mm_load_si128(reinterpret_cast<const __m128i*>(mins));
            const __m128i L = _mm_add_epi32(max, min);
            // White UInt8 has L = 510 and divides 0 by 0, and an Int8 pixel with extremes 5 and -5
            // has L = 0 and divides 10 by 0. This mask turns such NaN or infinite lanes into zero
            // before they can reach the sum.
            const __m128i valid = _mm_andnot_si128(_mm_cmpeq_epi32(max, min),
                                                   _mm_and_si128(_mm_cmpgt_epi32(L, zero), _mm_cmpgt_epi32(twoMi, L)));
            const __m128i d = _mm_sub_epi32(max, min);
            // For UInt8 extremes 200 and 50, L is 250 and 2M − L is 260, so the ratio is 150 / 250
            // = 0.6. For 250 and 100, L is 350 and the other side 160, giving 150 / 160 = 0.9375.
            const __m128i divisor = minimumFour(L, _mm_sub_epi32(twoMi, L));
            const __m128 low = saturationTwo(d, divisor, factor);
            // The shuffle moves lanes 2 and 3 to the lower half, the only half the conversion to
            // double reads.
            const __m128 high = saturationTwo(_mm_shuffle_epi32(d, 0xEE), _mm_shuffle_epi32(divisor, 0xEE), factor);
            value = _mm_add_ps(value, _mm_and_ps(_mm_castsi128_ps(valid), _mm_movelh_ps(low, high)));
        }
        // Copies exactly four mask bytes, so the read needs no alignment and stays within the row.
        std::int32_t maskBits;
        std::memcpy(&maskBits, mask + x, sizeof maskBits);
        // Interleaving with zero twice widens each mask byte to its own 32-bit lane. Any nonzero
        // mask value selects the pixel, not just 255.
        const __m128i m = _mm_unpacklo_epi16(_mm_unpacklo_epi8(_mm_cvtsi32_si128(maskBits), zero), zero);
        const __m128 keep = _mm_castsi128_ps(_mm_cmpeq_epi32(m, zero));
        // The store covers all four pixels; masked-out ones get their old bits written back.
        _mm_storeu_ps(dest + x, _mm_or_ps(_mm_and_ps(keep, old), _mm_andnot_ps(keep, value)));
    }
    scalarFrom<Channel, Exposure, Saturation>(x, src, mask, dest, width, exposure, saturation);
}

// ---- AVX2: eight pixels per step, the saturation in four double lanes at a time; each lane
// runs the operations of a baseline lane.

QUIVEN_VECTOR_KERNEL QUIVEN_AVX2 __m128 saturationFour(__m128i d, __m128i divisor, __m256d factor) {
    return _mm256_cvtpd_ps(_mm256_mul_pd(factor, _mm256_div_pd(_mm256_cvtepi32_pd(d), _mm256_cvtepi32_pd(divisor))));
}

// One channel of eight pixels as 32-bit lanes.  The 24 bytes of the pixels are held as bytes
// 0..15 in the low half and bytes 8..23 in the high half, so that no load reaches past them;
// each byte goes to the top of its lane and is shifted down with or without its sign.
template <class Channel>
QUIVEN_VECTOR_KERNEL QUIVEN_AVX2 __m256i channelEight(__m256i bytes, int channel) {
    // The high half starts at byte 8, so pixel 4, at byte 12 of the block, is byte 4 there. Hence
    // the offsets 4, 7, 10 and 13, against 0, 3, 6 and 9 in the low half. With channel 2 the last
    // offset is 15, still inside the half.
    const char c = static_cast<char>(channel);
    // A shuffle index with its top bit set writes a zero byte, which clears the three lower bytes
    // of each lane.
    const char z = static_cast<char>(0x80);
    const __m256i order = _mm256_setr_epi8(z, z, z, static_cast<char>(0 + c), z, z, z, static_cast<char>(3 + c), z, z,
                                           z, static_cast<char>(6 + c), z, z, z, static_cast<char>(9 + c), z, z, z,
                                           static_cast<char>(4 + c), z, z, z, static_cast<char>(7 + c), z, z, z,
                                           static_cast<char>(10 + c), z, z, z, static_cast<char>(13 + c));
    // This shuffle cannot move bytes between the 128-bit halves, so each half must already hold
    // its own four pixels complete.
    const __m256i top = _mm256_shuffle_epi8(bytes, order);
    // A byte of 0x80 becomes -128 through the arithmetic shift and 128 through the logical one.
    if constexpr (std::is_signed<Channel>::value) {
        return _mm256_srai_epi32(top, 24);
    } else {
        return _mm256_srli_epi32(top, 24);
    }
}

template <class Channel, bool Exposure, bool Saturation>
QUIVEN_AVX2 void rowAvx2(const vigra::RGBValue<Channel>* src, const MaskValue* mask, float* dest, int width,
                         const ExposureWeightFunctor<vigra::RGBValue<Channel>>* exposure,
                         const SaturationWeightFunctor<vigra::RGBValue<Channel>>* saturation) {
    typedef Constants<Channel> C;
    const Channel* s = reinterpret_cast<const Channel*>(src);
    const float* bySum = Exposure ? exposure->weightBySum() : nullptr;
    const __m256d factor = _mm256_set1_pd(Saturation ? saturation->factor() : 0.0);
    const __m256i zero = _mm256_setzero_si256();
    const __m256i twoMi = _mm256_set1_epi32(2 * C::highest);
    const __m256i sumOffset = _mm256_set1_epi32(-3 * C::lowest);
    int x = 0;
    for (; x + 8 <= width; x += 8) {
        const Channel* p = s + 3 * x;
        const __m256i bytes =
            _mm256_inserti128_si256(_mm256_castsi128_si256(_mm_loadu_si128(reinterpret_cast<const __m128i*>(p))),
                                    _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + 8)), 1);
        const __m256i r = channelEight<Channel>(bytes, 0);
        const __m256i g = channelEight<Channel>(bytes, 1);
        const __m256i b = channelEight<Channel>(bytes, 2);
        const __m256 old = _mm256_loadu_ps(dest + x);
        __m256 value = old;
        if constexpr (Exposure) {
            const __m256i index = _mm256_add_epi32(_mm256_add_epi32(_mm256_add_epi32(r, g), b), sumOffset);
            // The scale of 4 is the size of a float, so the index counts table entries.
            value = _mm256_i32gather_ps(bySum, index, 4);
        }
        if constexpr (Saturation) {
            const __m256i max = _mm256_max_epi32(_mm256_max_epi32(r, g), b);
            const __m256i min = _mm256_min_epi32(_mm256_min_epi32(r, g), b);
            const __m256i L = _mm256_add_epi32(max, min);
            // The first operand of the and-not is the one inverted: lanes with equal extremes are
            // excluded from those with 0 < L < 2M.
            const __m256i valid = _mm256_andnot_si256(
                _mm256_cmpeq_epi32(max, min), _mm256_and_si256(_mm256_cmpgt_epi32(L, zero), _mm256_cmpgt_epi32(twoMi, L)));
            const __m256i d = _mm256_sub_epi32(max, min);
            const __m256i divisor = _mm256_min_epi32(L, _mm256_sub_epi32(twoMi, L));
            const __m128 low = saturationFour(_mm256_castsi256_si128(d), _mm256_castsi256_si128(divisor), factor);
            const __m128 high =
                saturationFour(_mm256_extracti128_si256(d, 1), _mm256_extracti128_si256(divisor, 1), factor);
            // The cast leaves the upper half undefined until the insertion fills it.
            const __m256 terms = _mm256_insertf128_ps(_mm256_castps128_ps256(low), high, 1);
            value = _mm256_add_ps(value, _mm256_and_ps(_mm256_castsi256_ps(valid), terms));
        }
        const __m256i m = _mm256_cvtepu8_epi32(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(mask + x)));
        const __m256 keep = _mm256_castsi256_ps(_mm256_cmpeq_epi32(m, zero));
        // The blend takes the old weight where the sign bit of keep is set, which the all-ones
        // comparison result guarantees for masked-out pixels.
        _mm256_storeu_ps(dest + x, _mm256_blendv_ps(value, old, keep));
    }
    scalarFrom<Channel, Exposure, Saturation>(x, src, mask, dest, width, exposure, saturation);
}

// The choice is made at run time because the AVX2 loop must not be entered on a processor without
// those instructions.
template <class Channel, bool Exposure, bool Saturation>
void rowOnPath(const vigra::RGBValue<Channel>* src, const MaskValue* mask, float* dest, int width,
               const ExposureWeightFunctor<vigra::RGBValue<Channel>>* exposure,
               const SaturationWeightFunctor<vigra::RGBValue<Channel>>* saturation) {
    if (platform::vectorPath() == platform::VectorPath::Avx2) {
        rowAvx2<Channel, Exposure, Saturation>(src, mask, dest, width, exposure, saturation);
    } else {
        rowSse2<Channel, Exposure, Saturation>(src, mask, dest, width, exposure, saturation);
    }
}

}  // namespace

template <class Channel>
void applyPixelTermsRow(const vigra::RGBValue<Channel>* src, const vigra::UInt8* mask, float* dest, int width,
                        const ExposureWeightFunctor<vigra::RGBValue<Channel>>* exposure,
                        const SaturationWeightFunctor<vigra::RGBValue<Channel>>* saturation) {
    static_assert(IsPixelTermsChannel<Channel>::value, "8-bit channels only");
    // The loops view the row as a flat channel array with pixel x at 3 * x; padding inside a pixel
    // would shift every later channel.
    static_assert(sizeof(vigra::RGBValue<Channel>) == 3 * sizeof(Channel), "pixels must be packed channels");
    // Tested before any loop runs, because the vector loops index this table directly.
    if (exposure != nullptr && exposure->weightBySum() == nullptr) {
        checkPrecondition(false, "applyPixelTermsRow: the exposure term must project by the average");
    }
    // Three of the four flag combinations exist; with both pointers null the row is left
    // untouched.
    if (exposure != nullptr && saturation != nullptr) {
        rowOnPath<Channel, true, true>(src, mask, dest, width, exposure, saturation);
    } else if (exposure != nullptr) {
        rowOnPath<Channel, true, false>(src, mask, dest, width, exposure, saturation);
    } else if (saturation != nullptr) {
        rowOnPath<Channel, false, true>(src, mask, dest, width, exposure, saturation);
    }
}

// These definitions match the extern declarations in the header. Another channel type would need
// both, as well as acceptance by IsPixelTermsChannel and a size of one byte for the AVX2 loads.
template void applyPixelTermsRow(const vigra::RGBValue<vigra::UInt8>*, const vigra::UInt8*, float*, int,
                                 const ExposureWeightFunctor<vigra::RGBValue<vigra::UInt8>>*,
                                 const SaturationWeightFunctor<vigra::RGBValue<vigra::UInt8>>*);
template void applyPixelTermsRow(const vigra::RGBValue<vigra::Int8>*, const vigra::UInt8*, float*, int,
                                 const ExposureWeightFunctor<vigra::RGBValue<vigra::Int8>>*,
                                 const SaturationWeightFunctor<vigra::RGBValue<vigra::Int8>>*);

}  // namespace weight_detail
