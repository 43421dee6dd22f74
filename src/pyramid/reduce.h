// Masked reduce: one level of a Gaussian pyramid with its alpha to the next coarser one.
//
// Separable 1 4 6 4 1 kernel, every second pixel kept in both directions.  Transparent source
// pixels contribute neither value nor weight; each destination pixel is the weighted mean of the
// present pixels of its window, transparent (value 0, alpha 0) where the window holds none.
// Horizontal wrap-around maps the taps beyond the left and right edges into the row; rows never
// wrap.  One pass over the source with six row buffers.
#ifndef QUIVEN_PYRAMID_REDUCE_H
#define QUIVEN_PYRAMID_REDUCE_H

#include <utility>
#include <vector>

#include <vigra/error.hxx>
#include <vigra/utilities.hxx>

#include "cli/diagnostics.h"
#include "pyramid/level_arithmetic.h"

namespace pyramid_detail {

// Horizontal pass over one source row: calls emit(c, sum, weight) for every destination column
// c = 0 .. ceil(w/2) - 1, left to right, as soon as its window is complete.
template <class Arith, class SrcRow, class AlphaRow, class Emit>
inline void reduceSweepRow(SrcRow s, AlphaRow a, int w, bool wraparound, Emit&& emit)
{
    using Sum = typename Arith::Sum;
    // P: value at the latest even column; Q: 4 x the value at the latest odd column;
    // L: the part of the next window left of its centre.  The *w twins are the weights.
    Sum P{}, Q{}, L{};
    unsigned pw = 0, qw = 0, lw = 0;
    if (wraparound) {
        if (a[w - 2]) {
            P = Arith::toSum(s[w - 2]);
            pw = 1;
        }
        if (a[w - 1]) {
            Q = 4 * Arith::toSum(s[w - 1]);
            qw = 4;
        }
    }
    int c = -1;
    int x = 0;
    for (; x + 1 < w; x += 2, ++c) {
        const bool evenPresent = a[x] != 0;
        const Sum even = evenPresent ? Arith::toSum(s[x]) : Sum{};
        const bool oddPresent = a[x + 1] != 0;
        const Sum odd = oddPresent ? Arith::toSum(s[x + 1]) : Sum{};
        if (c >= 0) {
            emit(c, L + 6 * P + Q + even, lw + 6 * pw + qw + evenPresent);
        }
        L = P + Q;
        lw = pw + qw;
        P = even;
        pw = evenPresent;
        Q = 4 * odd;
        qw = 4 * oddPresent;
    }
    // The taps that wrap past the right edge: columns 0 and 1, read a second time.
    const bool firstPresent = wraparound && a[0] != 0;
    const bool secondPresent = wraparound && a[1] != 0;
    const Sum first = firstPresent ? Arith::toSum(s[0]) : Sum{};
    const Sum second = secondPresent ? Arith::toSum(s[1]) : Sum{};
    if (x < w) {
        // Odd width: the last column is even and centres the last window.
        const bool present = a[x] != 0;
        const Sum v = present ? Arith::toSum(s[x]) : Sum{};
        emit(c, L + 6 * P + Q + v, lw + 6 * pw + qw + present);
        ++c;
        L = P + Q;
        lw = pw + qw;
        P = v;
        pw = present;
        if (wraparound) {
            emit(c, L + 6 * P + 4 * first + second, lw + 6 * pw + 4 * firstPresent + secondPresent);
        } else {
            emit(c, L + 6 * P, lw + 6 * pw);
        }
    } else if (wraparound) {
        emit(c, L + 6 * P + Q + first, lw + 6 * pw + qw + firstPresent);
    } else {
        emit(c, L + 6 * P + Q, lw + 6 * pw + qw);
    }
}

}  // namespace pyramid_detail

template <class SrcIter, class SrcAcc, class AlphaIter, class AlphaAcc, class DestIter, class DestAcc,
          class DestAlphaIter, class DestAlphaAcc>
void reduce(bool wraparound, SrcIter sul, SrcIter slr, SrcAcc /*sa*/, AlphaIter aul, AlphaAcc /*aa*/, DestIter dul,
            DestIter dlr, DestAcc /*da*/, DestAlphaIter daul, DestAlphaIter dalr, DestAlphaAcc /*daa*/)
{
    using Level = typename SrcAcc::value_type;
    using Arith = pyramid_detail::LevelArithmetic<Level>;
    using Sum = typename Arith::Sum;

    const int w = slr.x - sul.x;
    const int h = slr.y - sul.y;
    checkPrecondition(w > 1 && h > 1, "src image too small in reduce");
    const int dw = (w + 1) >> 1;
    const int dh = (h + 1) >> 1;
    // Anything else would write past the destination's rows.
    checkPrecondition(dlr.x - dul.x == dw && dlr.y - dul.y == dh && dalr.x - daul.x == dw &&
                           dalr.y - daul.y == dh,
                       "reduce: destination and its alpha must be half the source size, rounded up");

    // centre: the latest even row; upper: the two rows above it (x1 and x4); lower: 4 x the
    // latest odd row.
    std::vector<Sum> upper(dw), centre(dw), lower(dw);
    std::vector<unsigned short> upperW(dw), centreW(dw), lowerW(dw);

    const Level transparent = Arith::mean(Sum{}, 1);
    // Output rule: the weighted mean where the window holds a present pixel, else transparent.
    auto store = [&transparent](auto& d, auto& da, const Sum& t, unsigned n) {
        if (n > 0) {
            d = Arith::mean(t, static_cast<int>(n));
            da = 255;
        } else {
            d = transparent;
            da = 0;
        }
    };
    auto writeRow = [&](auto&& total) {
        auto d = dul.rowIterator();
        auto da = daul.rowIterator();
        for (int c = 0; c < dw; ++c) {
            Sum t;
            unsigned n;
            total(c, t, n);
            store(d[c], da[c], t, n);
        }
    };

    pyramid_detail::reduceSweepRow<Arith>(sul.rowIterator(), aul.rowIterator(), w, wraparound,
                                          [&](int c, const Sum& s, unsigned n) {
        centre[c] = s;
        centreW[c] = static_cast<unsigned short>(n);
    });
    for (int y = 1; y < h; ++y) {
        ++sul.y;
        ++aul.y;
        if (y & 1) {
            pyramid_detail::reduceSweepRow<Arith>(sul.rowIterator(), aul.rowIterator(), w, wraparound,
                                                  [&](int c, const Sum& s, unsigned n) {
                lower[c] = 4 * s;
                lowerW[c] = static_cast<unsigned short>(4 * n);
            });
        } else {
            // The destination row is produced during the sweep, column by column.
            auto d = dul.rowIterator();
            auto da = daul.rowIterator();
            pyramid_detail::reduceSweepRow<Arith>(sul.rowIterator(), aul.rowIterator(), w, wraparound,
                                                  [&](int c, const Sum& s, unsigned n) {
                const Sum t = upper[c] + 6 * centre[c] + lower[c] + s;
                const unsigned weight = upperW[c] + 6u * centreW[c] + lowerW[c] + n;
                upper[c] = centre[c] + lower[c];
                upperW[c] = static_cast<unsigned short>(centreW[c] + lowerW[c]);
                centre[c] = s;
                centreW[c] = static_cast<unsigned short>(n);
                store(d[c], da[c], t, weight);
            });
            ++dul.y;
            ++daul.y;
        }
    }
    if (h & 1) {
        writeRow([&](int c, Sum& t, unsigned& n) {
            t = upper[c] + 6 * centre[c];
            n = upperW[c] + 6u * centreW[c];
        });
    } else {
        writeRow([&](int c, Sum& t, unsigned& n) {
            t = upper[c] + 6 * centre[c] + lower[c];
            n = upperW[c] + 6u * centreW[c] + lowerW[c];
        });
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
