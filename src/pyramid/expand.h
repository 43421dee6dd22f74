// Expand: enlarges a pyramid level to the size of the next finer one and adds the result to
// that level or subtracts it from it, in place.
//
// Separable five-tap interpolation split by the parity of the destination position: even
// positions take 1 6 1 from three source pixels, odd positions 4 4 from two.  No mask: only the
// border drops taps, and each pixel is divided by the weight of the taps it received, so a
// constant expands to itself.  With horizontal wrap-around the taps beyond the left and right
// edges come from the other end of the row; rows never wrap.
#ifndef QUIVEN_PYRAMID_EXPAND_H
#define QUIVEN_PYRAMID_EXPAND_H

#include <utility>
#include <vector>

#include <vigra/error.hxx>
#include <vigra/utilities.hxx>

#include "cli/diagnostics.h"
#include "pyramid/level_arithmetic.h"

namespace pyramid_detail {

// Even and odd horizontal sums of one source row: even[i] for destination column 2i,
// odd[i] for 2i + 1.
template <class Arith, class SrcRow>
inline void expandRowSums(SrcRow s, int w, bool wraparound, bool evenDestWidth, typename Arith::Sum* even,
                          typename Arith::Sum* odd)
{
    using Sum = typename Arith::Sum;
    if (w == 1) {
        const Sum v = Arith::toSum(s[0]);
        even[0] = 6 * v;
        odd[0] = 4 * v;
        return;
    }
    const Sum last = wraparound ? Arith::toSum(s[w - 1]) : Sum{};
    const Sum first = Arith::toSum(s[0]);
    Sum next = Arith::toSum(s[1]);
    if (!wraparound) {
        even[0] = 6 * first + next;
    } else if (evenDestWidth) {
        even[0] = last + 6 * first + next;
    } else {
        // Odd destination width: the seam columns take the wrapped tap with weight 4.
        even[0] = 4 * last + 6 * first + next;
    }
    odd[0] = 4 * first + 4 * next;
    Sum prev = first;
    Sum cur = next;
    for (int i = 1; i < w - 1; ++i) {
        next = Arith::toSum(s[i + 1]);
        even[i] = prev + 6 * cur + next;
        odd[i] = 4 * cur + 4 * next;
        prev = cur;
        cur = next;
    }
    if (!wraparound) {
        even[w - 1] = prev + 6 * cur;
        odd[w - 1] = 4 * cur;
    } else if (evenDestWidth) {
        even[w - 1] = prev + 6 * cur + first;
        odd[w - 1] = 4 * cur + 4 * first;
    } else {
        even[w - 1] = prev + 6 * cur + 4 * first;
        odd[w - 1] = 4 * cur;  // no destination column
    }
}

}  // namespace pyramid_detail

// add = true: destination += expansion of the source; add = false: destination -= it.
// The destination is 2w - 1 or 2w columns by 2h - 1 or 2h rows of the w x h source.
template <bool add, class SrcIter, class SrcAcc, class DestIter, class DestAcc>
void expand(bool wraparound, SrcIter sul, SrcIter slr, SrcAcc /*sa*/, DestIter dul, DestIter dlr, DestAcc /*da*/)
{
    using Level = typename DestAcc::value_type;
    using Arith = pyramid_detail::LevelArithmetic<Level>;
    using Sum = typename Arith::Sum;

    const int w = slr.x - sul.x;
    const int h = slr.y - sul.y;
    const int W = dlr.x - dul.x;
    const int H = dlr.y - dul.y;
    // Any other size would read or write past the rows.
    checkPrecondition(w >= 1 && h >= 1 && (W == 2 * w - 1 || W == 2 * w) && (H == 2 * h - 1 || H == 2 * h),
                       "expand: destination must be twice the source size, or one less");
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

    // Sums of source rows j - 2, j - 1 and j; the first stands for the absent row -1 at the start.
    std::vector<Sum> storage(6 * static_cast<size_t>(w));
    Sum* evenA = storage.data();
    Sum* oddA = evenA + w;
    Sum* evenB = oddA + w;
    Sum* oddB = evenB + w;
    Sum* evenC = oddB + w;
    Sum* oddC = evenC + w;

    auto writeRow = [&](int rowWeight, auto&& total) {
        auto d = dul.rowIterator();
        for (int i = 0; i < w; ++i) {
            d[2 * i] = Arith::combine(d[2 * i], Arith::quotient(total(evenA[i], evenB[i], evenC[i]),
                                                                columnWeight[2 * i] * rowWeight),
                                      add);
        }
        for (int i = 0; 2 * i + 1 < W; ++i) {
            d[2 * i + 1] = Arith::combine(d[2 * i + 1], Arith::quotient(total(oddA[i], oddB[i], oddC[i]),
                                                                        columnWeight[2 * i + 1] * rowWeight),
                                          add);
        }
        ++dul.y;
    };

    pyramid_detail::expandRowSums<Arith>(sul.rowIterator(), w, wraparound, evenWidth, evenC, oddC);
    std::swap(evenB, evenC);  // B: row 0, A and C: zero
    std::swap(oddB, oddC);
    for (int j = 1; j < h; ++j) {
        ++sul.y;
        // A: row j - 2, B: row j - 1, C: row j.
        pyramid_detail::expandRowSums<Arith>(sul.rowIterator(), w, wraparound, evenWidth, evenC, oddC);
        writeRow(j == 1 ? 7 : 8, [](const Sum& a, const Sum& b, const Sum& c) { return a + 6 * b + c; });
        writeRow(8, [](const Sum&, const Sum& b, const Sum& c) { return 4 * b + 4 * c; });
        // Shift: A <- B, B <- C; the old A becomes the scratch row.
        std::swap(evenA, evenB);
        std::swap(oddA, oddB);
        std::swap(evenB, evenC);
        std::swap(oddB, oddC);
    }
    // Here B holds row h - 1 and A row h - 2 (zero when h = 1).
    writeRow(h == 1 ? 6 : 7, [](const Sum& a, const Sum& b, const Sum&) { return a + 6 * b; });
    if (evenHeight) {
        writeRow(4, [](const Sum&, const Sum& b, const Sum&) { return 4 * b; });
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
