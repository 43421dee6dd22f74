// Expand: enlarges a pyramid level to the size of the next finer one and adds the result to
// that level or subtracts it from it, in place.
//
// Separable five-tap interpolation split by the parity of the destination position: even
// positions take 1 6 1 from three source pixels, odd positions 4 4 from two.  No mask: only the
// border drops taps, and each pixel is divided by the weight of the taps it received, so a
// constant expands to itself.  With horizontal wrap-around the taps beyond the left and right
// edges come from the other end of the row; rows never wrap.  The horizontal sums of each
// source row are laid out like a destination row, so that finishing a destination row is one
// loop over its channels.
#ifndef QUIVEN_PYRAMID_EXPAND_H
#define QUIVEN_PYRAMID_EXPAND_H

#include <type_traits>
#include <utility>
#include <vector>

#include <vigra/error.hxx>
#include <vigra/utilities.hxx>

#include "cli/diagnostics.h"
#include "platform/vector_path.h"
#include "pyramid/level_arithmetic.h"

namespace pyramid_detail {

// The horizontal sums of one source row, laid out like a destination row: element x * B + b
// holds the sum of channel b for destination column x (the even sums at even columns, the odd
// sums at odd ones), for the W destination columns.
template <int B, class Channel, class Sum>
QUIVEN_VECTOR_KERNEL void expandRowSums(const Channel* __restrict s, int w, int W, bool wraparound, Sum* __restrict r)
{
    const bool evenDestWidth = W == 2 * w;
    if (w == 1) {
        for (int b = 0; b < B; ++b) {
            const Sum v = static_cast<Sum>(s[b]);
            r[b] = 6 * v;
            if (W > 1) {
                r[B + b] = 4 * v;
            }
        }
        return;
    }
    for (int b = 0; b < B; ++b) {
        const Sum first = static_cast<Sum>(s[b]);
        const Sum next = static_cast<Sum>(s[B + b]);
        if (!wraparound) {
            r[b] = 6 * first + next;
        } else {
            const Sum last = static_cast<Sum>(s[(w - 1) * B + b]);
            // Odd destination width: the seam columns take the wrapped tap with weight 4.
            r[b] = evenDestWidth ? last + 6 * first + next : 4 * last + 6 * first + next;
        }
        r[B + b] = 4 * first + 4 * next;
    }
    for (int i = 1; i < w - 1; ++i) {
        for (int b = 0; b < B; ++b) {
            const Sum prev = static_cast<Sum>(s[(i - 1) * B + b]);
            const Sum cur = static_cast<Sum>(s[i * B + b]);
            const Sum next = static_cast<Sum>(s[(i + 1) * B + b]);
            r[2 * i * B + b] = prev + 6 * cur + next;
            r[(2 * i + 1) * B + b] = 4 * cur + 4 * next;
        }
    }
    for (int b = 0; b < B; ++b) {
        const Sum first = static_cast<Sum>(s[b]);
        const Sum prev = static_cast<Sum>(s[(w - 2) * B + b]);
        const Sum cur = static_cast<Sum>(s[(w - 1) * B + b]);
        Sum& even = r[(2 * w - 2) * B + b];
        if (!wraparound) {
            even = prev + 6 * cur;
        } else if (evenDestWidth) {
            even = prev + 6 * cur + first;
        } else {
            even = prev + 6 * cur + 4 * first;
        }
        if (evenDestWidth) {
            r[(2 * w - 1) * B + b] = wraparound ? 4 * cur + 4 * first : 4 * cur;
        }
    }
}

// The vertical combination of a destination row from the row sums a, b and c of three source
// rows (see finishRow).
enum class RowTaps { Even, Odd, LastEven, LastOdd };

template <RowTaps taps, class Sum>
QUIVEN_VECTOR_KERNEL Sum rowTotal(Sum a, Sum b, Sum c)
{
    if constexpr (taps == RowTaps::Even) {
        return a + 6 * b + c;
    } else if constexpr (taps == RowTaps::Odd) {
        return 4 * b + 4 * c;
    } else if constexpr (taps == RowTaps::LastEven) {
        return a + 6 * b;
    } else {
        (void)a;
        (void)c;
        return 4 * b;
    }
}

// The elements [begin, end) of a destination row whose divisor is the constant Divisor.
template <bool add, RowTaps taps, int Divisor, class Channel, class Sum>
QUIVEN_VECTOR_KERNEL void finishSpan(int begin, int end, const Sum* __restrict a, const Sum* __restrict b,
                       const Sum* __restrict c, Channel* __restrict d)
{
    for (int k = begin; k < end; ++k) {
        const Sum t = rowTotal<taps>(a[k], b[k], c[k]);
        const Sum q = std::is_integral<Sum>::value ? t / Divisor : t / static_cast<Sum>(Divisor);
        d[k] = combineChannel<add>(d[k], q);
    }
}

// Finishes one destination row: the total of its taps over the source row sums a, b and c,
// divided by the divisor of each pixel, combined with the destination.  Inside the row every
// column weighs 8, so the divisor is fixed by the row's weight; the columns at the ends take
// their own weights.
template <bool add, RowTaps taps, int B, class Channel, class Sum>
QUIVEN_VECTOR_KERNEL void finishRow(int rowWeight, const std::vector<int>& columnWeight, int w, const Sum* a, const Sum* b,
                      const Sum* c, Channel* d)
{
    const int W = static_cast<int>(columnWeight.size());
    auto finishColumn = [&](int x) __attribute__((always_inline)) {
        const int divisor = columnWeight[x] * rowWeight;
        for (int k = x * B; k < (x + 1) * B; ++k) {
            d[k] = combineChannel<add>(d[k], divideTruncating(rowTotal<taps>(a[k], b[k], c[k]), divisor));
        }
    };
    // Inner columns 1 .. 2w - 3 weigh 8 whatever the wrap-around and the parities.
    const int innerEnd = w >= 2 ? 2 * w - 2 : 1;
    finishColumn(0);
    switch (rowWeight) {
    case 8:
        finishSpan<add, taps, 64>(B, innerEnd * B, a, b, c, d);
        break;
    case 7:
        finishSpan<add, taps, 56>(B, innerEnd * B, a, b, c, d);
        break;
    case 6:
        finishSpan<add, taps, 48>(B, innerEnd * B, a, b, c, d);
        break;
    default:
        finishSpan<add, taps, 32>(B, innerEnd * B, a, b, c, d);
        break;
    }
    for (int x = innerEnd; x < W; ++x) {
        finishColumn(x);
    }
}

}  // namespace pyramid_detail

namespace pyramid_detail {

// The pass over a w x h source into a W x H destination whose sizes have been checked.
template <bool add, class Level, class SrcIter, class DestIter>
QUIVEN_VECTOR_KERNEL void expandRows(bool wraparound, int w, int h, int W, int H, SrcIter sul, DestIter dul)
{
    using Channel = typename LevelBands<Level>::Channel;
    using Sum = ChannelSum<Channel>;
    constexpr int B = LevelBands<Level>::count;

    const bool evenWidth = W == 2 * w;
    const bool evenHeight = H == 2 * h;

    // Column weight sums; a pixel's divisor is its column's times its row's.
    std::vector<int> columnWeight(W, 8);
    if (w == 1) {
        columnWeight[0] = 6;
        if (W > 1) {
            columnWeight[1] = 4;
        }
    } else {
        const int seam = !wraparound ? 7 : (evenWidth ? 8 : 11);
        columnWeight[0] = seam;
        columnWeight[2 * w - 2] = seam;
        if (evenWidth) {
            columnWeight[2 * w - 1] = wraparound ? 8 : 4;
        }
    }

    // Row sums of source rows j - 2, j - 1 and j, in destination layout; the first stands for
    // the absent row -1 at the start and is zero.
    const int n = W * B;
    std::vector<Sum> storage(3 * static_cast<size_t>(n));
    Sum* rowA = storage.data();
    Sum* rowB = rowA + n;
    Sum* rowC = rowB + n;

    auto sums = [&](Sum* r) __attribute__((always_inline)) {
        expandRowSums<B>(channelsOf(&*sul.rowIterator()), w, W, wraparound, r);
    };
    auto finish = [&](auto tapsConstant, int rowWeight) __attribute__((always_inline)) {
        constexpr RowTaps taps = decltype(tapsConstant)::value;
        finishRow<add, taps, B>(rowWeight, columnWeight, w, rowA, rowB, rowC, channelsOf(&*dul.rowIterator()));
        ++dul.y;
    };
    using Even = std::integral_constant<RowTaps, RowTaps::Even>;
    using Odd = std::integral_constant<RowTaps, RowTaps::Odd>;
    using LastEven = std::integral_constant<RowTaps, RowTaps::LastEven>;
    using LastOdd = std::integral_constant<RowTaps, RowTaps::LastOdd>;

    sums(rowB);  // B: row 0, A: zero
    for (int j = 1; j < h; ++j) {
        ++sul.y;
        // A: row j - 2, B: row j - 1, C: row j.
        sums(rowC);
        finish(Even(), j == 1 ? 7 : 8);
        finish(Odd(), 8);
        // Shift: A <- B, B <- C; the old A becomes the scratch row.
        std::swap(rowA, rowB);
        std::swap(rowB, rowC);
    }
    // Here B holds row h - 1 and A row h - 2 (zero when h = 1).
    finish(LastEven(), h == 1 ? 6 : 7);
    if (evenHeight) {
        finish(LastOdd(), 4);
    }
}

template <bool add, class Level, class SrcIter, class DestIter>
QUIVEN_AVX2 void expandRowsAvx2(bool wraparound, int w, int h, int W, int H, SrcIter sul, DestIter dul)
{
    expandRows<add, Level>(wraparound, w, h, W, H, sul, dul);
}

}  // namespace pyramid_detail

// add = true: destination += expansion of the source; add = false: destination -= it.
// The destination is 2w - 1 or 2w columns by 2h - 1 or 2h rows of the w x h source.
template <bool add, class SrcIter, class SrcAcc, class DestIter, class DestAcc>
void expand(bool wraparound, SrcIter sul, SrcIter slr, SrcAcc /*sa*/, DestIter dul, DestIter dlr, DestAcc /*da*/)
{
    using Level = typename DestAcc::value_type;
    const int w = slr.x - sul.x;
    const int h = slr.y - sul.y;
    const int W = dlr.x - dul.x;
    const int H = dlr.y - dul.y;
    // Any other size would read or write past the rows.
    checkPrecondition(w >= 1 && h >= 1 && (W == 2 * w - 1 || W == 2 * w) && (H == 2 * h - 1 || H == 2 * h),
                       "expand: destination must be twice the source size, or one less");
    if (platform::vectorPath() == platform::VectorPath::Avx2) {
        pyramid_detail::expandRowsAvx2<add, Level>(wraparound, w, h, W, H, sul, dul);
    } else {
        pyramid_detail::expandRows<add, Level>(wraparound, w, h, W, H, sul, dul);
    }
}

// Argument-object form: source range, destination range.
template <bool add, class SrcIter, class SrcAcc, class DestIter, class DestAcc>
inline void expand(bool wraparound, vigra::triple<SrcIter, SrcIter, SrcAcc> src,
                   vigra::triple<DestIter, DestIter, DestAcc> dest)
{
    expand<add>(wraparound, src.first, src.second, src.third, dest.first, dest.second, dest.third);
}


#endif
