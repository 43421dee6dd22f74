// localStdDevIf: the masked windowed sample standard deviation of the gray values of an image.
//
// Each output row sums every column of its window band afresh, top to bottom, and slides the
// window totals along the row.  The band is read row by row (a column sum collects its rows in
// the same top-to-bottom order whichever way the band is walked), so a pass touches only the
// band's rows of the cached images and its results do not depend on the cache budget.
#ifndef QUIVEN_WEIGHTS_LOCAL_STDDEV_H
#define QUIVEN_WEIGHTS_LOCAL_STDDEV_H

#include <cmath>
#include <type_traits>
#include <vector>

#include <vigra/diff2d.hxx>
#include <vigra/sized_int.hxx>

#include "cli/diagnostics.h"
#include "io/clamped_round.h"
#include "weights/grayscale_accessor.h"
#include "weights/weight_traits.h"

namespace stddev_detail {

template <class Sum>
struct ColumnSums {
    Sum sum;
    Sum sumOfSquares;
    vigra::UInt32 count;
};

// sqrt((S2 − S1·S1 / n) / (n − 1)); 0 for fewer than two values.  A variance term that rounding
// pushed below zero is taken as 0.
template <class Sum>
double windowValue(vigra::UInt32 n, Sum s1, Sum s2) {
    if (n <= 1) {
        return 0.0;
    }
    const double S1 = static_cast<double>(s1);
    const double S2 = static_cast<double>(s2);
    double variance = (S2 - S1 * S1 / static_cast<double>(n)) / static_cast<double>(n - 1);
    if (variance < 0.0) {
        variance = 0.0;
    }
    return std::sqrt(variance);
}

// One addition rounded to the sum type (float sums round every addition to float).
template <class Sum>
inline Sum accumulate(Sum total, double term) {
    return static_cast<Sum>(static_cast<double>(total) + term);
}

}  // namespace stddev_detail

// Writes, at every pixel whose mask value is not 0 and whose whole window (2·(size.x / 2) + 1
// columns by 2·(size.y / 2) + 1 rows) lies inside the image, the standard deviation (divisor
// n − 1) of the gray values of the window's counted pixels, converted into the destination
// type.  A pixel counts when its mask value is not 0 and its gray value is finite.  Every
// other destination pixel keeps its value.
template <class SrcIterator, class MaskIterator, class MaskAccessor, class DestIterator, class DestAccessor, class Pixel>
void localStdDevIf(SrcIterator src_ul, SrcIterator src_lr, MaskIterator mask_ul, MaskAccessor ma, DestIterator dest_ul,
                   DestAccessor da, GrayscaleAccessor<Pixel> projector, vigra::Size2D size) {
    typedef ContrastValueOf<Pixel> Gray;
    typedef typename std::conditional<std::is_same<Gray, float>::value, float, double>::type Sum;
    typedef typename DestAccessor::value_type Dest;
    typedef stddev_detail::ColumnSums<Sum> Column;

    checkPrecondition(size.x >= 2 && size.y >= 2, "localStdDevIf(): window for local variance must be at least 2x2");
    const int hx = size.x / 2;
    const int hy = size.y / 2;
    const int w = src_lr.x - src_ul.x;
    const int h = src_lr.y - src_ul.y;
    checkPrecondition(2 * hx + 1 <= w && 2 * hy + 1 <= h, "localStdDevIf(): window larger than image");

    const GrayValueAccessor<Pixel, Gray> gray(projector);
    std::vector<Column> columns(w + 1);

    for (int y = hy; y < h - hy; ++y) {
        for (int c = 0; c < w; ++c) {
            columns[c] = Column{Sum(0), Sum(0), 0};
        }
        for (int r = y - hy; r <= y + hy; ++r) {
            forMaskedPixelsInRow(src_ul, mask_ul, ma, r, w, [&](int c, const typename SrcIterator::row_iterator& p) {
                const Gray v = gray(p);
                if (!countsAsSample(v)) {
                    return;
                }
                const double value = static_cast<double>(v);
                Column& column = columns[c];
                column.sum = stddev_detail::accumulate(column.sum, value);
                column.sumOfSquares = stddev_detail::accumulate(column.sumOfSquares, value * value);
                ++column.count;
            });
        }

        vigra::UInt32 n = 0;
        Sum s1 = Sum(0);
        Sum s2 = Sum(0);
        for (int c = 0; c <= 2 * hx; ++c) {
            n += columns[c].count;
            s1 = stddev_detail::accumulate(s1, static_cast<double>(columns[c].sum));
            s2 = stddev_detail::accumulate(s2, static_cast<double>(columns[c].sumOfSquares));
        }

        slideWindowAlongRow(
            mask_ul, ma, dest_ul, da, y, w, hx, [&] { return toSample<Dest>(stddev_detail::windowValue(n, s1, s2)); },
            [&](int leaving, int entering) {
                const Column& in = columns[entering];
                const Column& out = columns[leaving];
                n += in.count - out.count;
                s1 = stddev_detail::accumulate(s1, static_cast<double>(in.sum) - static_cast<double>(out.sum));
                s2 = stddev_detail::accumulate(
                    s2, static_cast<double>(in.sumOfSquares) - static_cast<double>(out.sumOfSquares));
            });
    }
}

#endif
