// Masked reduce: one level of a Gaussian pyramid with its alpha to the next coarser one.
//
// Separable 1 4 6 4 1 kernel, every second pixel kept in both directions.  Transparent source
// pixels contribute neither value nor weight; each destination pixel is the weighted mean of the
// present pixels of its window, transparent (value 0, alpha 0) where the window holds none.
// Horizontal wrap-around maps the taps beyond the left and right edges into the row; rows never
// wrap.  One pass over the source; each source row is first split by column parity into padded
// arrays of channels, so that the horizontal and vertical sums run as plain loops over arrays.
#ifndef QUIVEN_PYRAMID_REDUCE_H
#define QUIVEN_PYRAMID_REDUCE_H

#include <cstdint>
#include <cstring>
#include <type_traits>
#include <utility>
#include <vector>

#include <immintrin.h>

#include <vigra/error.hxx>
#include <vigra/utilities.hxx>

#include "cli/diagnostics.h"
#include "platform/vector_path.h"
#include "pyramid/level_arithmetic.h"

namespace pyramid_detail {

// The channels of one pixel of a split row.
template <int B, class Sum>
QUIVEN_VECTOR_KERNEL void copyPixel(Sum* to, const Sum* from)
{
    for (int b = 0; b < B; ++b) {
        to[b] = from[b];
    }
}

// The opaque split of an RGB 16-bit row for the first 4 * (pairs / 4) pairs, on AVX2: eight
// pixels at a time are widened to 32 bits and their channels moved into place by permutes.
// Only copies, so the result is the scalar split's.  Returns the pairs done.
QUIVEN_AVX2 inline int splitOpaqueRgb16Avx2(const std::int16_t* __restrict s, int pairs,
                                            std::int32_t* __restrict ve, std::int32_t* __restrict vo)
{
    const __m256i evenLowA = _mm256_setr_epi32(0, 1, 2, 6, 7, 0, 0, 0);
    const __m256i evenLowB = _mm256_setr_epi32(0, 0, 0, 0, 0, 0, 4, 5);
    const __m256i evenHighB = _mm256_setr_epi32(6, 0, 0, 0, 0, 0, 0, 0);
    const __m256i evenHighC = _mm256_setr_epi32(0, 2, 3, 4, 0, 0, 0, 0);
    const __m256i oddLowA = _mm256_setr_epi32(3, 4, 5, 0, 0, 0, 0, 0);
    const __m256i oddLowB = _mm256_setr_epi32(0, 0, 0, 1, 2, 3, 7, 0);
    const __m256i oddLowC = _mm256_setr_epi32(0, 0, 0, 0, 0, 0, 0, 0);
    const __m256i oddHighC = _mm256_setr_epi32(1, 5, 6, 7, 0, 0, 0, 0);
    int m = 0;
    for (; m + 4 <= pairs; m += 4) {
        // Pixels 2m to 2m + 7: 24 channels, in A (0-7), B (8-15) and C (16-23).
        const std::int16_t* p = s + 6 * m;
        const __m256i a = _mm256_cvtepi16_epi32(_mm_loadu_si128(reinterpret_cast<const __m128i*>(p)));
        const __m256i b = _mm256_cvtepi16_epi32(_mm_loadu_si128(reinterpret_cast<const __m128i*>(p + 8)));
        const __m256i c = _mm256_cvtepi16_epi32(_mm_loadu_si128(reinterpret_cast<const __m128i*>(p + 16)));
        // Even pixels: channels 0 1 2, 6 7 8, 12 13 14, 18 19 20.
        const __m256i evenLow = _mm256_blend_epi32(_mm256_permutevar8x32_epi32(a, evenLowA),
                                                   _mm256_permutevar8x32_epi32(b, evenLowB), 0xE0);
        const __m256i evenHigh = _mm256_blend_epi32(_mm256_permutevar8x32_epi32(b, evenHighB),
                                                    _mm256_permutevar8x32_epi32(c, evenHighC), 0x0E);
        // Odd pixels: channels 3 4 5, 9 10 11, 15 16 17, 21 22 23.
        const __m256i oddLow = _mm256_blend_epi32(
            _mm256_blend_epi32(_mm256_permutevar8x32_epi32(a, oddLowA), _mm256_permutevar8x32_epi32(b, oddLowB), 0x78),
            _mm256_permutevar8x32_epi32(c, oddLowC), 0x80);
        const __m256i oddHigh = _mm256_permutevar8x32_epi32(c, oddHighC);
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(ve + 3 * m), evenLow);
        _mm_storeu_si128(reinterpret_cast<__m128i*>(ve + 3 * m + 8), _mm256_castsi256_si128(evenHigh));
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(vo + 3 * m), oddLow);
        _mm_storeu_si128(reinterpret_cast<__m128i*>(vo + 3 * m + 8), _mm256_castsi256_si128(oddHigh));
    }
    return m;
}

// One source row split by column parity into channel values and presence flags, absent
// pixels as zero: column 2m goes to entry m of the even arrays, column 2m + 1 to entry m of
// the odd ones.  Each array has one entry of room before entry 0 and after its last one, for
// columns -2 and -1 and for columns w and w + 1: with wrap-around these receive the columns
// that the taps beyond the edges stand for; without it they stay zero.  A row without
// transparent pixels skips the tests.
template <int B, bool Avx2, class Channel, class Sum>
QUIVEN_VECTOR_KERNEL void splitRow(const Channel* __restrict s, const vigra::UInt8* __restrict a, int w, bool wraparound,
                     Sum* __restrict ve, Sum* __restrict vo, std::uint16_t* __restrict pe,
                     std::uint16_t* __restrict po)
{
    const bool opaque = std::memchr(a, 0, static_cast<size_t>(w)) == nullptr;
    const int pairs = w >> 1;
    if (opaque) {
        int m = 0;
        if constexpr (Avx2 && B == 3 && std::is_same<Channel, std::int16_t>::value &&
                      std::is_same<Sum, std::int32_t>::value) {
            // The compiler leaves this three-channel deinterleave scalar.
            m = splitOpaqueRgb16Avx2(s, pairs, ve, vo);
        }
        for (int k = 0; k < pairs; ++k) {
            pe[k] = 1;
            po[k] = 1;
        }
        for (; m < pairs; ++m) {
            for (int b = 0; b < B; ++b) {
                ve[m * B + b] = static_cast<Sum>(s[2 * m * B + b]);
                vo[m * B + b] = static_cast<Sum>(s[(2 * m + 1) * B + b]);
            }
        }
    } else {
        for (int m = 0; m < pairs; ++m) {
            const bool evenPresent = a[2 * m] != 0;
            const bool oddPresent = a[2 * m + 1] != 0;
            for (int b = 0; b < B; ++b) {
                const Sum even = static_cast<Sum>(s[2 * m * B + b]);
                const Sum odd = static_cast<Sum>(s[(2 * m + 1) * B + b]);
                ve[m * B + b] = evenPresent ? even : Sum{};
                vo[m * B + b] = oddPresent ? odd : Sum{};
            }
            pe[m] = evenPresent;
            po[m] = oddPresent;
        }
    }
    if (w & 1) {
        const bool present = a[w - 1] != 0;
        for (int b = 0; b < B; ++b) {
            const Sum value = static_cast<Sum>(s[(w - 1) * B + b]);
            ve[pairs * B + b] = present ? value : Sum{};
        }
        pe[pairs] = present;
    }
    if (wraparound) {
        // Columns -2, -1, w and w + 1 take columns w - 2, w - 1, 0 and 1; where each of them
        // lives depends on the parity of w.
        if (w & 1) {
            copyPixel<B>(ve - B, vo + (pairs - 1) * B);
            pe[-1] = po[pairs - 1];
            copyPixel<B>(vo - B, ve + pairs * B);
            po[-1] = pe[pairs];
            copyPixel<B>(vo + pairs * B, ve);
            po[pairs] = pe[0];
            copyPixel<B>(ve + (pairs + 1) * B, vo);
            pe[pairs + 1] = po[0];
        } else {
            copyPixel<B>(ve - B, ve + (pairs - 1) * B);
            pe[-1] = pe[pairs - 1];
            copyPixel<B>(vo - B, vo + (pairs - 1) * B);
            po[-1] = po[pairs - 1];
            copyPixel<B>(ve + pairs * B, ve);
            pe[pairs] = pe[0];
            copyPixel<B>(vo + pairs * B, vo);
            po[pairs] = po[0];
        }
    }
}

// Horizontal sums and weights of a split row for the dw destination columns, each window
// added from its left end.  Without wrap-around the window of the last column ends at the
// row's last pixel, and its missing taps are left out rather than added as zeros.
template <int B, class Sum>
QUIVEN_VECTOR_KERNEL void sweepRow(const Sum* __restrict ve, const Sum* __restrict vo, const std::uint16_t* __restrict pe,
                     const std::uint16_t* __restrict po, int w, int dw, bool wraparound, Sum* __restrict h,
                     std::uint16_t* __restrict hw)
{
    const int regular = wraparound ? dw : dw - 1;
    for (int k = 0; k < regular * B; ++k) {
        h[k] = ve[k - B] + 4 * vo[k - B] + 6 * ve[k] + 4 * vo[k] + ve[k + B];
    }
    for (int c = 0; c < regular; ++c) {
        hw[c] = static_cast<std::uint16_t>(pe[c - 1] + 4 * po[c - 1] + 6 * pe[c] + 4 * po[c] + pe[c + 1]);
    }
    if (regular < dw) {
        const int c = dw - 1;
        for (int k = c * B; k < dw * B; ++k) {
            h[k] = w & 1 ? ve[k - B] + 4 * vo[k - B] + 6 * ve[k] : ve[k - B] + 4 * vo[k - B] + 6 * ve[k] + 4 * vo[k];
        }
        hw[c] = static_cast<std::uint16_t>(w & 1 ? pe[c - 1] + 4 * po[c - 1] + 6 * pe[c]
                                                 : pe[c - 1] + 4 * po[c - 1] + 6 * pe[c] + 4 * po[c]);
    }
}

// Destination row from the newest even row h: total = upper + 6 centre + lower + h; then the
// upper row takes centre + lower.  (The caller makes h the new centre.)
template <class T, class Total>
QUIVEN_VECTOR_KERNEL void combineEvenRow(int n, const T* __restrict h, T* __restrict upper, const T* __restrict centre,
                           const T* __restrict lower, Total* __restrict total)
{
    for (int k = 0; k < n; ++k) {
        total[k] = static_cast<Total>(upper[k] + 6 * centre[k] + lower[k] + h[k]);
        upper[k] = static_cast<T>(centre[k] + lower[k]);
    }
}

template <class T>
QUIVEN_VECTOR_KERNEL void timesFour(int n, const T* __restrict h, T* __restrict lower)
{
    for (int k = 0; k < n; ++k) {
        lower[k] = static_cast<T>(4 * h[k]);
    }
}

// The output rule for one destination row: the weighted mean where the window holds a present
// pixel, else 0 with alpha 0.  A row whose inner columns all have the full weight 256 divides
// them in one pass.
template <int B, class Channel, class Sum>
QUIVEN_VECTOR_KERNEL void storeRow(const Sum* __restrict total, const std::uint16_t* __restrict weight, int dw,
                     Channel* __restrict d, vigra::UInt8* __restrict da)
{
    auto storeColumn = [&](int c) __attribute__((always_inline)) {
        const unsigned n = weight[c];
        for (int b = 0; b < B; ++b) {
            d[c * B + b] = n > 0 ? static_cast<Channel>(divideTruncating(total[c * B + b], static_cast<int>(n)))
                                 : Channel{};
        }
        da[c] = n > 0 ? 255 : 0;
    };
    // An OR of the differences, which the compiler vectorises (a chain of && it does not).
    unsigned differs = 0;
    for (int c = 1; c < dw - 1; ++c) {
        differs |= static_cast<unsigned>(weight[c] ^ 256u);
    }
    const bool full = dw > 2 && differs == 0;
    if (!full) {
        for (int c = 0; c < dw; ++c) {
            storeColumn(c);
        }
        return;
    }
    storeColumn(0);
    for (int k = B; k < (dw - 1) * B; ++k) {
        d[k] = static_cast<Channel>(total[k] / 256);
    }
    for (int c = 1; c < dw - 1; ++c) {
        da[c] = 255;
    }
    storeColumn(dw - 1);
}

}  // namespace pyramid_detail

namespace pyramid_detail {

// The pass over a w x h source whose sizes have been checked.
template <class Level, bool Avx2, class SrcIter, class AlphaIter, class DestIter, class DestAlphaIter>
QUIVEN_VECTOR_KERNEL void reduceRows(bool wraparound, int w, int h, SrcIter sul, AlphaIter aul, DestIter dul,
                                      DestAlphaIter daul)
{
    using Channel = typename LevelBands<Level>::Channel;
    using Sum = ChannelSum<Channel>;
    constexpr int B = LevelBands<Level>::count;
    const int dw = (w + 1) >> 1;

    // The split source row, and per destination column: upper (the two rows above the centre,
    // x1 and x4), centre (the latest even row), lower (4 x the latest odd row), the sweep of the
    // current row and the total of a finished destination row; the weights likewise.
    const int n = dw * B;
    std::vector<Sum> values(2 * static_cast<size_t>(dw + 2) * B), sums(5 * static_cast<size_t>(n));
    std::vector<std::uint16_t> present(2 * static_cast<size_t>(dw + 2)), weights(5 * static_cast<size_t>(dw));
    Sum* const ve = values.data() + B;
    Sum* const vo = ve + (dw + 2) * B;
    std::uint16_t* const pe = present.data() + 1;
    std::uint16_t* const po = pe + dw + 2;
    Sum* upper = sums.data();
    Sum* centre = upper + n;
    Sum* lower = centre + n;
    Sum* sweep = lower + n;
    Sum* const total = sweep + n;
    std::uint16_t* upperW = weights.data();
    std::uint16_t* centreW = upperW + dw;
    std::uint16_t* lowerW = centreW + dw;
    std::uint16_t* sweepW = lowerW + dw;
    std::uint16_t* const totalW = sweepW + dw;

    auto sweepInto = [&](Sum* hs, std::uint16_t* hw) __attribute__((always_inline)) {
        splitRow<B, Avx2>(channelsOf(&*sul.rowIterator()), &*aul.rowIterator(), w, wraparound, ve, vo, pe, po);
        sweepRow<B>(ve, vo, pe, po, w, dw, wraparound, hs, hw);
    };
    auto writeRow = [&]() __attribute__((always_inline)) {
        storeRow<B>(total, totalW, dw, channelsOf(&*dul.rowIterator()), &*daul.rowIterator());
        ++dul.y;
        ++daul.y;
    };

    sweepInto(centre, centreW);
    for (int y = 1; y < h; ++y) {
        ++sul.y;
        ++aul.y;
        if (y & 1) {
            sweepInto(sweep, sweepW);
            timesFour(n, sweep, lower);
            timesFour(dw, sweepW, lowerW);
        } else {
            sweepInto(sweep, sweepW);
            combineEvenRow(n, sweep, upper, centre, lower, total);
            combineEvenRow(dw, sweepW, upperW, centreW, lowerW, totalW);
            std::swap(centre, sweep);
            std::swap(centreW, sweepW);
            writeRow();
        }
    }
    for (int k = 0; k < n; ++k) {
        total[k] = h & 1 ? upper[k] + 6 * centre[k] : upper[k] + 6 * centre[k] + lower[k];
    }
    for (int c = 0; c < dw; ++c) {
        totalW[c] = static_cast<std::uint16_t>(h & 1 ? upperW[c] + 6 * centreW[c]
                                                     : upperW[c] + 6 * centreW[c] + lowerW[c]);
    }
    writeRow();
}

template <class Level, class SrcIter, class AlphaIter, class DestIter, class DestAlphaIter>
QUIVEN_AVX2 void reduceRowsAvx2(bool wraparound, int w, int h, SrcIter sul, AlphaIter aul, DestIter dul,
                                        DestAlphaIter daul)
{
    reduceRows<Level, true>(wraparound, w, h, sul, aul, dul, daul);
}

}  // namespace pyramid_detail

template <class SrcIter, class SrcAcc, class AlphaIter, class AlphaAcc, class DestIter, class DestAcc,
          class DestAlphaIter, class DestAlphaAcc>
void reduce(bool wraparound, SrcIter sul, SrcIter slr, SrcAcc /*sa*/, AlphaIter aul, AlphaAcc /*aa*/, DestIter dul,
            DestIter dlr, DestAcc /*da*/, DestAlphaIter daul, DestAlphaIter dalr, DestAlphaAcc /*daa*/)
{
    using Level = typename SrcAcc::value_type;
    const int w = slr.x - sul.x;
    const int h = slr.y - sul.y;
    checkPrecondition(w > 1 && h > 1, "src image too small in reduce");
    const int dw = (w + 1) >> 1;
    const int dh = (h + 1) >> 1;
    // Anything else would write past the destination's rows.
    checkPrecondition(dlr.x - dul.x == dw && dlr.y - dul.y == dh && dalr.x - daul.x == dw &&
                           dalr.y - daul.y == dh,
                       "reduce: destination and its alpha must be half the source size, rounded up");
    if (platform::vectorPath() == platform::VectorPath::Avx2) {
        pyramid_detail::reduceRowsAvx2<Level>(wraparound, w, h, sul, aul, dul, daul);
    } else {
        pyramid_detail::reduceRows<Level, false>(wraparound, w, h, sul, aul, dul, daul);
    }
}

// Argument-object form: source range, destination range, destination alpha range, source alpha.
template <class SrcIter, class SrcAcc, class DestIter, class DestAcc, class DestAlphaIter, class DestAlphaAcc,
          class AlphaIter, class AlphaAcc>
inline void reduce(bool wraparound, vigra::triple<SrcIter, SrcIter, SrcAcc> src,
                   vigra::triple<DestIter, DestIter, DestAcc> dest,
                   vigra::triple<DestAlphaIter, DestAlphaIter, DestAlphaAcc> destAlpha,
                   std::pair<AlphaIter, AlphaAcc> alpha)
{
    reduce(wraparound, src.first, src.second, src.third, alpha.first, alpha.second, dest.first, dest.second,
           dest.third, destAlpha.first, destAlpha.second, destAlpha.third);
}


#endif
