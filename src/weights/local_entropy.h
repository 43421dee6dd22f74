// localEntropyIf: the masked windowed entropy of an image, per channel.
//
// The value at a centre depends only on the multiset of counted samples in its window, so the
// scan may walk the image in any order and count each window in any way.  Windows up to 9 × 9
// are counted directly: the samples of full windows are sorted by a fixed network, many
// windows at once in lanes, and the runs of equal samples give the sum (for 3 × 3 the pattern
// of runs picks a precomputed result).  Larger windows slide along rows: one histogram per
// image column holds that column's samples in the rows of the current band, the window
// histogram adds the columns of a window and moves along the row by one subtraction and one
// addition; moving the band one row down removes a row from the column histograms and adds the
// next.  Every cached image is read row by row, once per pass, so the scan fits any cache budget.
#ifndef QUIVEN_WEIGHTS_LOCAL_ENTROPY_H
#define QUIVEN_WEIGHTS_LOCAL_ENTROPY_H

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <utility>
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

// The scan of any window by sliding histograms; the caller has checked the size and fitted the
// tables.
template <class SrcIterator, class SrcAccessor, class MaskIterator, class MaskAccessor, class DestIterator,
          class DestAccessor>
void slidingHistogramEntropy(SrcIterator src_ul, SrcAccessor sa, MaskIterator mask_ul, MaskAccessor ma,
                             DestIterator dest_ul, DestAccessor da, int w, int h, int hx, int hy) {
    typedef typename SrcAccessor::value_type Pixel;
    typedef Histogram<Pixel> Hist;

    const int bandHeight = 2 * hy + 1;
    const int windowWidth = 2 * hx + 1;
    std::vector<Hist> columns(w + 1);
    for (Hist& column : columns) {
        column.reserve(bandHeight);
    }
    Hist windowHistogram;
    windowHistogram.reserve(std::size_t(bandHeight) * windowWidth);

    auto updateRow = [&](int r, bool insert) {
        forMaskedPixelsInRow(src_ul, mask_ul, ma, r, w, [&](int c, const typename SrcIterator::row_iterator& p) {
            Hist& column = columns[c];
            forCountedSamples(sa(p), [&](const typename Hist::Entry& e, int channel) {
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

// The largest window area counted directly (9 × 9); beyond it sliding histograms are faster.
constexpr int DirectCountArea = 81;

// An unsigned integer as wide as the sample, so that the sort and the run pattern of a row of
// windows run in lanes of one width.
template <std::size_t Bytes>
struct UnsignedOfSize;
template <>
struct UnsignedOfSize<1> {
    typedef std::uint8_t type;
};
template <>
struct UnsignedOfSize<2> {
    typedef std::uint16_t type;
};
template <>
struct UnsignedOfSize<4> {
    typedef std::uint32_t type;
};
template <>
struct UnsignedOfSize<8> {
    typedef std::uint64_t type;
};

template <class T>
inline void sortPair(T& a, T& b) {
    const T lo = std::min(a, b);
    b = std::max(a, b);
    a = lo;
}

// patterns[i] describes the 3 × 3 window over columns i .. i + 2 of the rows r0, r1, r2: its
// nine samples sorted, bit j is set where the j-th and the (j + 1)-th differ.  The samples are
// taken as they are; a window holding an uncounted sample gets a meaningless pattern.
template <class Sample, class Pattern>
void sortedRunPatterns3x3(const Sample* r0, const Sample* r1, const Sample* r2, int n, Pattern* patterns) {
    for (int i = 0; i < n; ++i) {
        Sample v[9] = {r0[i], r0[i + 1], r0[i + 2], r1[i], r1[i + 1], r1[i + 2], r2[i], r2[i + 1], r2[i + 2]};
        // A sorting network of 25 comparators for nine inputs.
        sortPair(v[0], v[3]);
        sortPair(v[1], v[7]);
        sortPair(v[2], v[5]);
        sortPair(v[4], v[8]);
        sortPair(v[0], v[7]);
        sortPair(v[2], v[4]);
        sortPair(v[3], v[8]);
        sortPair(v[5], v[6]);
        sortPair(v[0], v[2]);
        sortPair(v[1], v[3]);
        sortPair(v[4], v[5]);
        sortPair(v[7], v[8]);
        sortPair(v[1], v[4]);
        sortPair(v[3], v[6]);
        sortPair(v[5], v[7]);
        sortPair(v[0], v[1]);
        sortPair(v[2], v[4]);
        sortPair(v[3], v[5]);
        sortPair(v[6], v[8]);
        sortPair(v[2], v[3]);
        sortPair(v[4], v[5]);
        sortPair(v[6], v[7]);
        sortPair(v[1], v[2]);
        sortPair(v[3], v[4]);
        sortPair(v[5], v[6]);
        Pattern p = 0;
        for (int j = 0; j < 8; ++j) {
            p = Pattern(p | Pattern(v[j] != v[j + 1] ? 1 : 0) << j);
        }
        patterns[i] = p;
    }
}

// The comparators of Batcher's odd–even merge sort for n inputs: the network for the next power
// of two without the comparators that reach past n, which would only meet larger padding.
inline std::vector<std::pair<int, int>> sortingNetwork(int n) {
    std::vector<std::pair<int, int>> pairs;
    int size = 1;
    while (size < n) {
        size *= 2;
    }
    for (int p = 1; p < size; p *= 2) {
        for (int k = p; k >= 1; k /= 2) {
            for (int j = k % p; j + k < size; j += 2 * k) {
                for (int i = 0; i < k && i + j + k < size; ++i) {
                    const int a = i + j;
                    const int b = i + j + k;
                    if (a / (2 * p) == b / (2 * p) && b < n) {
                        pairs.emplace_back(a, b);
                    }
                }
            }
        }
    }
    return pairs;
}

// out[l] for the lanes l < n, each taken as a full window (the caller replaces the others):
// lanes holds, position by position, the windows' samples, one array of Lanes per position;
// they are sorted across positions and the runs of equal samples summed from the full-window
// table in ascending order, as the histogram does.  A position that ends no run adds the
// table's element 0, which is 0 and leaves the sum as it is: the sum starts at +0 and every
// term is at most 0.
template <class Pixel, int Lanes>
void fullWindowEntropies(SampleOf<Pixel>* lanes, int area, const std::vector<std::pair<int, int>>& network, int n,
                         SampleOf<Pixel>* out) {
    typedef Histogram<Pixel> Hist;
    typedef SampleOf<Pixel> Sample;
    for (const std::pair<int, int>& pair : network) {
        Sample* a = lanes + std::size_t(pair.first) * Lanes;
        Sample* b = lanes + std::size_t(pair.second) * Lanes;
        for (int l = 0; l < n; ++l) {
            sortPair(a[l], b[l]);
        }
    }
    double sums[Lanes];
    vigra::UInt32 runs[Lanes];
    vigra::UInt32 distinct[Lanes];
    for (int l = 0; l < n; ++l) {
        sums[l] = 0.0;
        runs[l] = 0;
        distinct[l] = 0;
    }
    const double* const terms = Hist::precomputedEntropy;
    for (int position = 0; position < area; ++position) {
        const Sample* here = lanes + std::size_t(position) * Lanes;
        const Sample* next = position + 1 < area ? here + Lanes : here;
        const bool last = position + 1 == area;
        for (int l = 0; l < n; ++l) {
            const vigra::UInt32 run = runs[l] + 1;
            const vigra::UInt32 ends = vigra::UInt32(last || here[l] != next[l]);
            const vigra::UInt32 keep = ends - 1;
            sums[l] = sums[l] + terms[run & ~keep];
            runs[l] = run & keep;
            distinct[l] += ends;
        }
    }
    for (int l = 0; l < n; ++l) {
        out[l] = Hist::scaledEntropy(distinct[l] <= 1 ? 0.0 : -(sums[l] / Hist::precomputedLog[distinct[l]]));
    }
}

// The scan of a small window by counting each window directly; the caller has checked the size
// and fitted the tables to the window's area.  A full window (every sample counted) is sorted
// with the windows beside it in lanes; a 3 × 3 one takes its result from a table of the 256
// patterns of equal neighbours among its sorted nine.  Any other window sorts its counted
// samples alone.  Every path computes what the histogram computes for the same counts.
template <class SrcIterator, class SrcAccessor, class MaskIterator, class MaskAccessor, class DestIterator,
          class DestAccessor>
void directEntropy(SrcIterator src_ul, SrcAccessor sa, MaskIterator mask_ul, MaskAccessor ma, DestIterator dest_ul,
                   DestAccessor da, int w, int h, int hx, int hy) {
    typedef typename SrcAccessor::value_type Pixel;
    typedef Histogram<Pixel> Hist;
    typedef SampleOf<Pixel> Sample;
    typedef typename UnsignedOfSize<sizeof(Sample)>::type Pattern;
    constexpr int channels = Hist::channels;
    constexpr int Lanes = 64;
    const int bandHeight = 2 * hy + 1;
    const int windowWidth = 2 * hx + 1;
    const int area = bandHeight * windowWidth;
    const bool nine = hx == 1 && hy == 1;

    Sample fullWindow[256];
    if (nine) {
        for (unsigned pattern = 0; pattern < 256; ++pattern) {
            vigra::UInt32 runs[9] = {1};
            std::size_t k = 0;
            for (int j = 0; j < 8; ++j) {
                if ((pattern >> j) & 1u) {
                    runs[++k] = 1;
                } else {
                    ++runs[k];
                }
            }
            fullWindow[pattern] =
                Hist::scaledEntropy(Hist::normalisedEntropy(9, k + 1, [&](std::size_t i) { return runs[i]; }));
        }
    }
    const std::vector<std::pair<int, int>> network = nine ? std::vector<std::pair<int, int>>() : sortingNetwork(area);

    // The source rows of the band, in slots row % bandHeight: one plane of samples per channel,
    // whether each sample counts, and whether each pixel is inside the mask.
    const std::size_t width = std::size_t(w);
    std::vector<Sample> samples(std::size_t(bandHeight) * channels * width);
    std::vector<vigra::UInt8> counted(std::size_t(bandHeight) * channels * width);
    std::vector<vigra::UInt8> inside(std::size_t(bandHeight) * width);
    auto load = [&](int r) {
        const std::size_t slot = std::size_t(r % bandHeight);
        const SrcIterator s = src_ul + vigra::Diff2D(0, r);
        const MaskIterator m = mask_ul + vigra::Diff2D(0, r);
        const typename SrcIterator::row_iterator srcRow = s.rowIterator();
        const typename MaskIterator::row_iterator maskRow = m.rowIterator();
        for (int x = 0; x < w; ++x) {
            const bool in = ma(maskRow + x) != 0;
            inside[slot * width + x] = in;
            const Pixel pixel = sa(srcRow + x);
            for (int c = 0; c < channels; ++c) {
                const Sample v = PixelBands<Pixel>::get(pixel, c);
                samples[(slot * channels + c) * width + x] = v;
                counted[(slot * channels + c) * width + x] = in && countsAsSample(v);
            }
        }
    };

    std::vector<Pattern> patterns(width);
    std::vector<vigra::UInt8> columnCounted(width);
    std::vector<vigra::UInt8> full(width);
    std::vector<Sample> lanes(std::size_t(area) * Lanes);
    std::vector<Sample> results(channels * width);
    std::vector<Sample> values(area);
    std::vector<vigra::UInt32> runs(area);
    std::vector<const Sample*> rows(bandHeight);
    std::vector<const vigra::UInt8*> ok(bandHeight);
    for (int r = 0; r < bandHeight; ++r) {
        load(r);
    }
    for (int y = hy; y < h - hy; ++y) {
        const vigra::UInt8* const centreInside = &inside[std::size_t(y % bandHeight) * width];
        for (int c = 0; c < channels; ++c) {
            for (int j = 0; j < bandHeight; ++j) {
                const std::size_t slot = std::size_t((y - hy + j) % bandHeight);
                rows[j] = &samples[(slot * channels + c) * width];
                ok[j] = &counted[(slot * channels + c) * width];
            }
            std::copy(ok[0], ok[0] + width, columnCounted.begin());
            for (int j = 1; j < bandHeight; ++j) {
                for (std::size_t x = 0; x < width; ++x) {
                    columnCounted[x] &= ok[j][x];
                }
            }
            std::copy(centreInside, centreInside + width, full.begin());
            for (int i = -hx; i <= hx; ++i) {
                for (int x = hx; x < w - hx; ++x) {
                    full[x] &= columnCounted[x + i];
                }
            }
            Sample* out = &results[c * width];
            if (nine) {
                sortedRunPatterns3x3(rows[0], rows[1], rows[2], w - 2, patterns.data());
                for (int x = 1; x < w - 1; ++x) {
                    if (full[x]) {
                        out[x] = fullWindow[patterns[x - 1]];
                    }
                }
            } else {
                for (int x0 = hx; x0 < w - hx; x0 += Lanes) {
                    const int n = std::min(Lanes, w - hx - x0);
                    for (int j = 0; j < bandHeight; ++j) {
                        for (int i = 0; i < windowWidth; ++i) {
                            std::copy(rows[j] + x0 - hx + i, rows[j] + x0 - hx + i + n,
                                      &lanes[std::size_t(j * windowWidth + i) * Lanes]);
                        }
                    }
                    fullWindowEntropies<Pixel, Lanes>(lanes.data(), area, network, n, out + x0);
                }
            }
            for (int x = hx; x < w - hx; ++x) {
                if (!centreInside[x] || full[x]) {
                    continue;
                }
                int n = 0;
                for (int j = 0; j < bandHeight; ++j) {
                    for (int i = x - hx; i <= x + hx; ++i) {
                        if (ok[j][i]) {
                            const Sample s = rows[j][i];
                            int p = n++;
                            for (; p > 0 && s < values[p - 1]; --p) {
                                values[p] = values[p - 1];
                            }
                            values[p] = s;
                        }
                    }
                }
                std::size_t k = 0;
                for (int i = 0; i < n; ++i) {
                    if (i == 0 || values[i] != values[i - 1]) {
                        runs[k++] = 0;
                    }
                    ++runs[k - 1];
                }
                out[x] = Hist::scaledEntropy(
                    Hist::normalisedEntropy(vigra::UInt32(n), k, [&](std::size_t i) { return runs[i]; }));
            }
        }
        DestIterator d = dest_ul + vigra::Diff2D(0, y);
        const typename DestIterator::row_iterator destRow = d.rowIterator();
        for (int x = hx; x < w - hx; ++x) {
            if (centreInside[x]) {
                da.set(PixelBands<Pixel>::make([&](int c) { return results[c * width + x]; }), destRow + x);
            }
        }
        if (y + hy + 1 < h) {
            load(y + hy + 1);
        }
    }
}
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

    const int w = src_lr.x - src_ul.x;
    const int h = src_lr.y - src_ul.y;
    const int hx = window.x / 2;
    const int hy = window.y / 2;
    checkPrecondition(window.x >= 0 && window.y >= 0 && 2 * hx + 1 <= w && 2 * hy + 1 <= h,
                      "localEntropyIf(): window larger than image");

    const entropy_detail::PrecomputedTables<Pixel> tables(vigra::UInt32(2 * hy + 1) * vigra::UInt32(2 * hx + 1));
    if ((2 * hx + 1) * (2 * hy + 1) <= entropy_detail::DirectCountArea) {
        entropy_detail::directEntropy(src_ul, sa, mask_ul, ma, dest_ul, da, w, h, hx, hy);
    } else {
        entropy_detail::slidingHistogramEntropy(src_ul, sa, mask_ul, ma, dest_ul, da, w, h, hx, hy);
    }
}
#endif
