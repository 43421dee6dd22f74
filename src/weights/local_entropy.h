// localEntropyIf: the masked windowed entropy of an image, per channel.
//
// The value at a centre depends only on the multiset of counted samples in its window, so the
// scan may walk the image in any order.  It slides along rows: one histogram per image column
// holds that column's samples in the rows of the current band, the window histogram adds the
// columns of a window and moves along the row by one subtraction and one addition; moving the
// band one row down removes a row from the column histograms and adds the next.  Every cached
// image is read row by row, once per pass, so the scan fits any cache budget.
#ifndef QUIVEN_WEIGHTS_LOCAL_ENTROPY_H
#define QUIVEN_WEIGHTS_LOCAL_ENTROPY_H

#include <vector>

#include <vigra/diff2d.hxx>
#include <vigra/sized_int.hxx>

#include "cli/diagnostics.h"
#include "weights/histogram.h"
#include "weights/weight_traits.h"

namespace entropy_detail {

// Non-finite samples are left out, channel by channel, the way uncounted pixels are.
template <class Pixel, class Update>
inline void forCountedSamples(const Pixel& pixel, Update update) {
    for (int c = 0; c < Histogram<Pixel>::channels; ++c) {
        const SampleOf<Pixel> v = PixelBands<Pixel>::get(pixel, c);
        if (countsAsSample(v)) {
            update(typename Histogram<Pixel>::Entry(v, 1), c);
        }
    }
}

// Holds the precomputed tables of one pixel type for the duration of one call.
template <class Pixel>
struct PrecomputedTables {
    explicit PrecomputedTables(vigra::UInt32 area) { Histogram<Pixel>::fitPrecomputedTables(area); }
    ~PrecomputedTables() { Histogram<Pixel>::releasePrecomputedTables(); }
    PrecomputedTables(const PrecomputedTables&) = delete;
    PrecomputedTables& operator=(const PrecomputedTables&) = delete;
};

}  // namespace entropy_detail

// Writes, at every pixel whose mask value is not 0 and whose whole window (2·(window.x / 2) + 1
// columns by 2·(window.y / 2) + 1 rows) lies inside the image, the entropy of the window's
// counted samples per channel, normalised by the logarithm of the number of distinct values
// and scaled by the sample-type maximum.  Every other destination pixel keeps its value.
template <class SrcIterator, class SrcAccessor, class MaskIterator, class MaskAccessor, class DestIterator,
          class DestAccessor>
void localEntropyIf(SrcIterator src_ul, SrcIterator src_lr, SrcAccessor sa, MaskIterator mask_ul, MaskAccessor ma,
                    DestIterator dest_ul, DestAccessor da, vigra::Size2D window) {
    typedef typename SrcAccessor::value_type Pixel;
    typedef Histogram<Pixel> Hist;

    const int w = src_lr.x - src_ul.x;
    const int h = src_lr.y - src_ul.y;
    const int hx = window.x / 2;
    const int hy = window.y / 2;
    checkPrecondition(window.x >= 0 && window.y >= 0 && 2 * hx + 1 <= w && 2 * hy + 1 <= h,
                      "localEntropyIf(): window larger than image");

    const int bandHeight = 2 * hy + 1;
    const int windowWidth = 2 * hx + 1;
    std::vector<Hist> columns(w + 1);
    for (Hist& column : columns) {
        column.reserve(bandHeight);
    }
    Hist windowHistogram;
    windowHistogram.reserve(std::size_t(bandHeight) * windowWidth);
    const entropy_detail::PrecomputedTables<Pixel> tables(vigra::UInt32(bandHeight) * vigra::UInt32(windowWidth));

    auto updateRow = [&](int r, bool insert) {
        forMaskedPixelsInRow(src_ul, mask_ul, ma, r, w, [&](int c, const typename SrcIterator::row_iterator& p) {
            Hist& column = columns[c];
            entropy_detail::forCountedSamples(sa(p), [&](const typename Hist::Entry& e, int channel) {
                if (insert) {
                    column.insertValue(e, channel);
                } else {
                    column.removeValue(e, channel);
                }
            });
        });
    };

    for (int r = 0; r < bandHeight; ++r) {
        updateRow(r, true);
    }
    for (int y = hy;; ++y) {
        windowHistogram.clear();
        for (int c = 0; c < windowWidth; ++c) {
            windowHistogram.add(columns[c]);
        }
        slideWindowAlongRow(
            mask_ul, ma, dest_ul, da, y, w, hx, [&] { return windowHistogram.entropy(); },
            [&](int leaving, int entering) {
                windowHistogram.subtract(columns[leaving]);
                windowHistogram.add(columns[entering]);
            });
        if (y == h - 1 - hy) {
            break;
        }
        updateRow(y - hy, false);
        updateRow(y + hy + 1, true);
    }
}

#endif
