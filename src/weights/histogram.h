// Histogram: per-channel value counts of a set of pixels and their normalised entropy.
//
// Each channel is a flat vector of (value, count) entries in ascending value order, so a walk
// visits values in the same order as an ordered map would, and updates within the reserved
// capacity allocate nothing.  Keys are ordered totally: every NaN is one key after +inf, and
// -0.0 and +0.0 are one key.
#ifndef QUIVEN_WEIGHTS_HISTOGRAM_H
#define QUIVEN_WEIGHTS_HISTOGRAM_H

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <type_traits>
#include <utility>
#include <vector>

#include <vigra/sized_int.hxx>

#include "cli/diagnostics.h"
#include "io/clamped_round.h"
#include "weights/weight_traits.h"

namespace histogram_detail {

template <class T>
inline bool keyLess(T a, T b) {
    if constexpr (std::is_floating_point<T>::value) {
        if (std::isnan(a)) {
            return false;
        }
        if (std::isnan(b)) {
            return true;
        }
    }
    return a < b;
}

}  // namespace histogram_detail

template <class Pixel>
class Histogram {
public:
    typedef SampleOf<Pixel> Sample;
    typedef std::pair<Sample, vigra::UInt32> Entry;
    static constexpr int channels = IsRgbPixel<Pixel>::value ? 3 : 1;

    Histogram() { clear(); }

    void clear() {
        for (int c = 0; c < 3; ++c) {
            totals[c] = 0;
            counts[c].clear();
        }
    }

    // Room for distinct values in every used channel, so that later updates do not allocate.
    void reserve(std::size_t distinct) {
        for (int c = 0; c < channels; ++c) {
            counts[c].reserve(distinct);
        }
    }

    void insertValue(const Entry& entry, int channel) {
        std::vector<Entry>& map = counts[channel];
        const auto it = lowerBound(map, entry.first);
        if (it != map.end() && !histogram_detail::keyLess(entry.first, it->first)) {
            it->second += entry.second;
        } else {
            map.insert(it, entry);
        }
        totals[channel] += entry.second;
    }

    // Removing a value that is absent, or more of it than is stored, changes nothing.
    void removeValue(const Entry& entry, int channel) {
        std::vector<Entry>& map = counts[channel];
        const auto it = lowerBound(map, entry.first);
        if (it == map.end() || histogram_detail::keyLess(entry.first, it->first) || it->second < entry.second) {
            return;
        }
        if (it->second == entry.second) {
            map.erase(it);
        } else {
            it->second -= entry.second;
        }
        totals[channel] -= entry.second;
    }

    void insertPixel(const Pixel& pixel) {
        for (int c = 0; c < channels; ++c) {
            insertValue(Entry(PixelBands<Pixel>::get(pixel, c), 1), c);
        }
    }
    void removePixel(const Pixel& pixel) {
        for (int c = 0; c < channels; ++c) {
            removeValue(Entry(PixelBands<Pixel>::get(pixel, c), 1), c);
        }
    }

    void add(const Histogram& other) {
        for (int c = 0; c < channels; ++c) {
            for (const Entry& entry : other.counts[c]) {
                insertValue(entry, c);
            }
        }
    }
    void subtract(const Histogram& other) {
        for (int c = 0; c < channels; ++c) {
            for (const Entry& entry : other.counts[c]) {
                removeValue(entry, c);
            }
        }
    }

    // −(Σ p·ln p) / ln k over the k distinct values of the channel, in ascending value order;
    // 0 for an empty channel or a single value.
    double channelEntropy(int channel) const {
        const std::vector<Entry>& map = counts[channel];
        return normalisedEntropy(totals[channel], map.size(), [&](std::size_t i) { return map[i].second; });
    }

    // The same value for counts given by count(i), i < k, in ascending value order, with total t:
    // terms from the tables when t is the size they were made for, else from logarithms.
    template <class Count>
    static double normalisedEntropy(vigra::UInt32 t, std::size_t k, Count count) {
        if (t == 0 || k <= 1) {
            return 0.0;
        }
        double s = 0.0;
        if (t == precomputedSize) {
            for (std::size_t i = 0; i < k; ++i) {
                s = s + precomputedEntropy[count(i)];
            }
            return -(s / precomputedLog[k]);
        }
        const double T = static_cast<double>(t);
        for (std::size_t i = 0; i < k; ++i) {
            const double p = static_cast<double>(count(i)) / T;
            s = s + std::log(p) * p;
        }
        return -(s / std::log(static_cast<double>(k)));
    }

    // channelEntropy × M per channel, converted into the sample type.
    Pixel entropy() const {
        return PixelBands<Pixel>::make([&](int c) { return scaledEntropy(channelEntropy(c)); });
    }
    static Sample scaledEntropy(double e) { return toSample<Sample>(e * sampleMaximum<Sample>()); }

    // Allocates and fills the tables for a total of n; the caller stores n and releases the
    // tables that were there before.
    static void setPrecomputedSize(vigra::UInt32 n) {
        precomputedLog = new double[std::size_t(n) + 1];
        checkPrecondition(precomputedLog != nullptr, "Histogram::setPrecomputedSize: failed to allocate log-preevaluate memory");
        precomputedEntropy = new double[std::size_t(n) + 1];
        checkPrecondition(precomputedEntropy != nullptr,
                          "Histogram::setPrecomputedSize: failed to allocate entropy-preevaluate memory");
        precomputedLog[0] = 0.0;
        precomputedEntropy[0] = 0.0;
        const double N = static_cast<double>(n);
        for (vigra::UInt32 i = 1; i <= n; ++i) {
            const double x = static_cast<double>(i) / N;
            precomputedLog[i] = std::log(static_cast<double>(i));
            precomputedEntropy[i] = std::log(x) * x;
        }
    }

    // Sets the size and the tables for one computation, or (n = 0) releases them.
    static void fitPrecomputedTables(vigra::UInt32 n) {
        releasePrecomputedTables();
        precomputedSize = n;
        if (n != 0) {
            try {
                setPrecomputedSize(n);
            } catch (...) {
                releasePrecomputedTables();
                throw;
            }
        }
    }
    static void releasePrecomputedTables() {
        precomputedSize = 0;
        delete[] precomputedLog;
        delete[] precomputedEntropy;
        precomputedLog = nullptr;
        precomputedEntropy = nullptr;
    }

    std::vector<Entry> counts[3];
    vigra::UInt32 totals[3];

    static inline vigra::UInt32 precomputedSize = 0;
    static inline double* precomputedLog = nullptr;
    static inline double* precomputedEntropy = nullptr;

private:
    static typename std::vector<Entry>::iterator lowerBound(std::vector<Entry>& map, Sample value) {
        return std::lower_bound(map.begin(), map.end(), value,
                                [](const Entry& e, Sample v) { return histogram_detail::keyLess(e.first, v); });
    }
};

#endif
