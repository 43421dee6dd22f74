// Masked reduce: one level of a Gaussian pyramid with its alpha to the next coarser one.
//
// Separable 1 4 6 4 1 kernel, every second pixel kept in both directions.  Transparent source
// pixels contribute neither value nor weight; each destination pixel is the weighted mean of the
// present pixels of its window, transparent (value 0, alpha 0) where the window holds none.
// Horizontal wrap-around maps the taps beyond the left and right edges into the row; rows never
// wrap.  One pass over the source; each source row is masked into a padded array of channels
// first, so that the horizontal and vertical sums run as plain loops over arrays.
#ifndef QUIVEN_PYRAMID_REDUCE_H
#define QUIVEN_PYRAMID_REDUCE_H

#include <cstdint>
#include <utility>
#include <vector>

#include <vigra/error.hxx>
#include <vigra/utilities.hxx>

#include "cli/diagnostics.h"
#include "pyramid/level_arithmetic.h"

namespace pyramid_detail {

// One source row as channel values with its presence flags, absent pixels as zero.  v and p
// point at column 0 and have two pixels of room at each end: with wrap-around these receive
// the columns that the taps beyond the edges stand for; without it they stay zero.
template <int B, class Channel, class Sum>
inline void maskRow(const Channel* __restrict s, const vigra::UInt8* __restrict a, int w, bool wraparound,
                    Sum* __restrict v, std::uint16_t* __restrict p)
{
    for (int x = 0; x < w; ++x) {
        const bool present = a[x] != 0;
        p[x] = present;
        for (int b = 0; b < B; ++b) {
            const Sum value = static_cast<Sum>(s[x * B + b]);
            v[x * B + b] = present ? value : Sum{};
        }
    }
    if (wraparound) {
        for (int b = 0; b < B; ++b) {
            v[-2 * B + b] = v[(w - 2) * B + b];
            v[-B + b] = v[(w - 1) * B + b];
            v[w * B + b] = v[b];
            v[(w + 1) * B + b] = v[B + b];
        }
        p[-2] = p[w - 2];
        p[-1] = p[w - 1];
        p[w] = p[0];
        p[w + 1] = p[1];
    }
}

// Horizontal sums and weights of a masked row for the dw destination columns, each window
// added from its left end.  Without wrap-around the window of the last column ends at the
// row's last pixel, and its missing taps are left out rather than added as zeros.
template <int B, class Sum>
inline void sweepRow(const Sum* __restrict v, const std::uint16_t* __restrict p, int w, int dw, bool wraparound,
                     Sum* __restrict h, std::uint16_t* __restrict hw)
{
    const int regular = wraparound ? dw : dw - 1;
    for (int c = 0; c < regular; ++c) {
        for (int b = 0; b < B; ++b) {
            const Sum* q = v + 2 * c * B + b;
            h[c * B + b] = q[-2 * B] + 4 * q[-B] + 6 * q[0] + 4 * q[B] + q[2 * B];
        }
    }
    for (int c = 0; c < regular; ++c) {
        const std::uint16_t* q = p + 2 * c;
        hw[c] = static_cast<std::uint16_t>(q[-2] + 4 * q[-1] + 6 * q[0] + 4 * q[1] + q[2]);
    }
    if (regular < dw) {
        const int c = dw - 1;
        const std::uint16_t* q = p + 2 * c;
        for (int b = 0; b < B; ++b) {
            const Sum* r = v + 2 * c * B + b;
            h[c * B + b] = w & 1 ? r[-2 * B] + 4 * r[-B] + 6 * r[0] : r[-2 * B] + 4 * r[-B] + 6 * r[0] + 4 * r[B];
        }
        hw[c] = static_cast<std::uint16_t>(w & 1 ? q[-2] + 4 * q[-1] + 6 * q[0]
                                                 : q[-2] + 4 * q[-1] + 6 * q[0] + 4 * q[1]);
    }
}

// Destination row from the newest even row h: total = upper + 6 centre + lower + h; then the
// upper row takes centre + lower.  (The caller makes h the new centre.)
template <class T, class Total>
inline void combineEvenRow(int n, const T* __restrict h, T* __restrict upper, const T* __restrict centre,
                           const T* __restrict lower, Total* __restrict total)
{
    for (int k = 0; k < n; ++k) {
        total[k] = static_cast<Total>(upper[k] + 6 * centre[k] + lower[k] + h[k]);
        upper[k] = static_cast<T>(centre[k] + lower[k]);
    }
}

template <class T>
inline void timesFour(int n, const T* __restrict h, T* __restrict lower)
{
    for (int k = 0; k < n; ++k) {
        lower[k] = static_cast<T>(4 * h[k]);
    }
}

// The output rule for one destination row: the weighted mean where the window holds a present
// pixel, else 0 with alpha 0.  A row whose inner columns all have the full weight 256 divides
// them in one pass.
template <int B, class Channel, class Sum>
inline void storeRow(const Sum* __restrict total, const std::uint16_t* __restrict weight, int dw,
                     Channel* __restrict d, vigra::UInt8* __restrict da)
{
    auto storeColumn = [&](int c) {
        const unsigned n = weight[c];
        for (int b = 0; b < B; ++b) {
            d[c * B + b] = n > 0 ? static_cast<Channel>(divideTruncating(total[c * B + b], static_cast<int>(n)))
                                 : Channel{};
        }
        da[c] = n > 0 ? 255 : 0;
    };
    bool full = dw > 2;
    for (int c = 1; c < dw - 1; ++c) {
        full &= weight[c] == 256;
    }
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

template <class SrcIter, class SrcAcc, class AlphaIter, class AlphaAcc, class DestIter, class DestAcc,
          class DestAlphaIter, class DestAlphaAcc>
void reduce(bool wraparound, SrcIter sul, SrcIter slr, SrcAcc /*sa*/, AlphaIter aul, AlphaAcc /*aa*/, DestIter dul,
            DestIter dlr, DestAcc /*da*/, DestAlphaIter daul, DestAlphaIter dalr, DestAlphaAcc /*daa*/)
{
    using Level = typename SrcAcc::value_type;
    using Channel = typename pyramid_detail::LevelBands<Level>::Channel;
    using Sum = pyramid_detail::ChannelSum<Channel>;
    constexpr int B = pyramid_detail::LevelBands<Level>::count;

    const int w = slr.x - sul.x;
    const int h = slr.y - sul.y;
    checkPrecondition(w > 1 && h > 1, "src image too small in reduce");
    const int dw = (w + 1) >> 1;
    const int dh = (h + 1) >> 1;
    // Anything else would write past the destination's rows.
    checkPrecondition(dlr.x - dul.x == dw && dlr.y - dul.y == dh && dalr.x - daul.x == dw &&
                           dalr.y - daul.y == dh,
                       "reduce: destination and its alpha must be half the source size, rounded up");

    // The masked source row, and per destination column: upper (the two rows above the centre,
    // x1 and x4), centre (the latest even row), lower (4 x the latest odd row), the sweep of the
    // current row and the total of a finished destination row; the weights likewise.
    const int n = dw * B;
    std::vector<Sum> values(static_cast<size_t>(w + 4) * B), sums(5 * static_cast<size_t>(n));
    std::vector<std::uint16_t> present(w + 4), weights(5 * static_cast<size_t>(dw));
    Sum* const v = values.data() + 2 * B;
    std::uint16_t* const p = present.data() + 2;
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

    auto sweepInto = [&](Sum* hs, std::uint16_t* hw) {
        pyramid_detail::maskRow<B>(pyramid_detail::channelsOf(&*sul.rowIterator()), &*aul.rowIterator(), w,
                                   wraparound, v, p);
        pyramid_detail::sweepRow<B>(v, p, w, dw, wraparound, hs, hw);
    };
    auto writeRow = [&] {
        pyramid_detail::storeRow<B>(total, totalW, dw, pyramid_detail::channelsOf(&*dul.rowIterator()),
                                    &*daul.rowIterator());
        ++dul.y;
        ++daul.y;
    };

    sweepInto(centre, centreW);
    for (int y = 1; y < h; ++y) {
        ++sul.y;
        ++aul.y;
        if (y & 1) {
            sweepInto(sweep, sweepW);
            pyramid_detail::timesFour(n, sweep, lower);
            pyramid_detail::timesFour(dw, sweepW, lowerW);
        } else {
            sweepInto(sweep, sweepW);
            pyramid_detail::combineEvenRow(n, sweep, upper, centre, lower, total);
            pyramid_detail::combineEvenRow(dw, sweepW, upperW, centreW, lowerW, totalW);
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
