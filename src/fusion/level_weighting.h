// The per-level steps of the blending: normalising the soft weights against their sum, scaling a
// Laplacian level by its weight level, and adding a weighted level into the result.
#ifndef QUIVEN_FUSION_LEVEL_WEIGHTING_H
#define QUIVEN_FUSION_LEVEL_WEIGHTING_H

#include <cstdint>
#include <limits>
#include <type_traits>

#include <emmintrin.h>

// The image library's combineimages.hxx uses RGBValue without including it.
#include <vigra/rgbvalue.hxx>
#include <vigra/combineimages.hxx>

#include "cache/cached_file_image.h"
#include "io/clamped_round.h"
#include "io/sample_traits.h"
#include "weights/weight_normalize.h"

namespace fusion_detail {

// A level channel times q, stored back in the channel's type: doubles as computed, integers
// clamped to their range and rounded to nearest (ties to even).
template <class Channel>
inline Channel scaleChannel(Channel v, double q) {
    const double p = static_cast<double>(v) * q;
    if constexpr (std::is_floating_point<Channel>::value) {
        return static_cast<Channel>(p);
    } else {
        // q comes from an integer weight, so p is finite and far inside the 64-bit range:
        // rounding first and clamping after gives what clampedRound gives, without its
        // branches.
        const long long r = clamped_round_detail::roundInCurrentMode(p);
        const long long lo = std::numeric_limits<Channel>::min();
        const long long hi = std::numeric_limits<Channel>::max();
        return static_cast<Channel>(r < lo ? lo : (r > hi ? hi : r));
    }
}

// a + b in the channel's type; integers saturate instead of wrapping, so that many inputs that
// are bright at a pixel cannot add up to a dark one.
template <class Channel>
inline Channel addChannel(Channel a, Channel b) {
    if constexpr (std::is_floating_point<Channel>::value) {
        return a + b;
    } else {
        const std::int64_t s = static_cast<std::int64_t>(a) + static_cast<std::int64_t>(b);
        const std::int64_t lo = std::numeric_limits<Channel>::min();
        const std::int64_t hi = std::numeric_limits<Channel>::max();
        return static_cast<Channel>(s < lo ? lo : (s > hi ? hi : s));
    }
}

// The channel types of the levels that the vector rows handle.
template <class Channel>
struct IsVectorLevelChannel
    : std::integral_constant<bool, std::is_same<Channel, vigra::Int16>::value ||
                                       std::is_same<Channel, vigra::Int32>::value ||
                                       std::is_same<Channel, double>::value> {};

}  // namespace fusion_detail

// value x (w / maxWeight): the quotient first, then the product, both in double precision.
class WeightScaleFunctor {
public:
    explicit WeightScaleFunctor(double maxWeight) : maxWeight_(maxWeight) {}

    template <class Value, class Weight>
    Value operator()(const Value& v, const Weight& w) const {
        return fusion_detail::scaleChannel(v, static_cast<double>(w) / maxWeight_);
    }
    template <class Channel, class Weight>
    vigra::RGBValue<Channel> operator()(const vigra::RGBValue<Channel>& v, const Weight& w) const {
        const double q = static_cast<double>(w) / maxWeight_;
        return vigra::RGBValue<Channel>(fusion_detail::scaleChannel(v.red(), q),
                                        fusion_detail::scaleChannel(v.green(), q),
                                        fusion_detail::scaleChannel(v.blue(), q));
    }

private:
    double maxWeight_;
};

struct LevelAddFunctor {
    template <class Value>
    Value operator()(const Value& added, const Value& result) const {
        return fusion_detail::addChannel(added, result);
    }
    template <class Channel>
    vigra::RGBValue<Channel> operator()(const vigra::RGBValue<Channel>& added,
                                        const vigra::RGBValue<Channel>& result) const {
        return vigra::RGBValue<Channel>(fusion_detail::addChannel(added.red(), result.red()),
                                        fusion_detail::addChannel(added.green(), result.green()),
                                        fusion_detail::addChannel(added.blue(), result.blue()));
    }
};

// weight = weight x 255 / sum where the sum is above 0, else the equal share 255 / n (in
// floating point, so that the shares of all inputs add up to 255 also there).
inline void normalizeWeights(vigra::CachedFileImage<float>& weight, const vigra::CachedFileImage<float>& normImage,
                             unsigned numberOfImages) {
    const WeightNormalizeFunctor normalize(0.0, 255, static_cast<float>(255.0 / numberOfImages));
    const int width = weight.width();
    const int height = weight.height();
    vigra::CachedFileImage<float>::traverser w = weight.upperLeft();
    vigra::CachedFileImage<float>::const_traverser n = normImage.upperLeft();
    for (int y = 0; y < height; ++y, ++w.y, ++n.y) {
        float* wr = w.rowIterator();
        const float* nr = n.rowIterator();
        int x = 0;
        // Four pixels at a time, each lane what the functor gives: the product and the quotient
        // in single precision where the sum is above the threshold (a NaN sum is not), else the
        // equal share.  The quotients of the other lanes are computed and dropped.
        const __m128 maximum = _mm_set1_ps(static_cast<float>(normalize.maximum));
        const __m128 fallback = _mm_set1_ps(normalize.fallbackValue);
        const __m128 threshold = _mm_set1_ps(normalize.singleThreshold());
        for (; x + 4 <= width; x += 4) {
            const __m128 sum = _mm_loadu_ps(nr + x);
            const __m128 quotient = _mm_div_ps(_mm_mul_ps(_mm_loadu_ps(wr + x), maximum), sum);
            const __m128 above = _mm_cmpgt_ps(sum, threshold);
            _mm_storeu_ps(wr + x, _mm_or_ps(_mm_and_ps(above, quotient), _mm_andnot_ps(above, fallback)));
        }
        for (; x < width; ++x) {
            wr[x] = normalize(wr[x], nr[x]);
        }
    }
}

// result = added + result.
template <class Level>
void accumulateLevel(vigra::CachedFileImage<Level>& result, const vigra::CachedFileImage<Level>& added) {
    vigra::combineTwoImages(vigra::srcImageRange(added), vigra::srcImage(result), vigra::destImage(result),
                            LevelAddFunctor());
}

namespace fusion_detail {

// One row from column x on through the functors: r = a x (w / maxWeight), plus r when
// Accumulate; a and r may be the same row.
template <bool Accumulate, class Level, class WeightLevel>
inline void scaleRowFrom(int x, const Level* a, const WeightLevel* w, Level* r, int width, double maxWeight) {
    const WeightScaleFunctor scale(maxWeight);
    const LevelAddFunctor add;
    for (; x < width; ++x) {
        if constexpr (Accumulate) {
            r[x] = add(scale(a[x], w[x]), r[x]);
        } else {
            r[x] = scale(a[x], w[x]);
        }
    }
}

// The same for rows of `bands` channels (1 or 3) per pixel, from column 0 on, on vector lanes
// of the process's vector path; each lane computes what the functors compute for its channel.
// Instances for 16-bit, 32-bit and double channels with 16- or 32-bit weights
// (level_weighting.cpp).
template <class Channel, class Weight>
void scaleChannelRowOnLanes(bool accumulate, const Channel* a, const Weight* w, Channel* r, int width, int bands,
                            double maxWeight);

template <bool Accumulate, class Level, class WeightLevel>
inline void scaleRowByWeights(const Level* a, const WeightLevel* w, Level* r, int width, double maxWeight) {
    typedef typename PixelBands<Level>::Sample Channel;
    constexpr int bands = PixelBands<Level>::count;
    if constexpr (IsVectorLevelChannel<Channel>::value && (bands == 1 || bands == 3) &&
                  sizeof(Level) == bands * sizeof(Channel)) {
        scaleChannelRowOnLanes(Accumulate, reinterpret_cast<const Channel*>(a), w, reinterpret_cast<Channel*>(r),
                               width, bands, maxWeight);
    } else {
        scaleRowFrom<Accumulate>(0, a, w, r, width, maxWeight);
    }
}

}  // namespace fusion_detail

// result = added x (w / maxWeight) + result: scaleLevelByWeight of added followed by
// accumulateLevel into result, in one pass that leaves added as it is.  Saves writing the
// weighted level and reading it back, and leaves its blocks clean, so that an eviction need not
// write them to the swap file.
template <class Level, class WeightLevel>
void accumulateScaledLevel(vigra::CachedFileImage<Level>& result, const vigra::CachedFileImage<Level>& added,
                           const vigra::CachedFileImage<WeightLevel>& weight, double maxWeight) {
    const int width = added.width();
    const int height = added.height();
    typename vigra::CachedFileImage<Level>::const_traverser a = added.upperLeft();
    typename vigra::CachedFileImage<WeightLevel>::const_traverser w = weight.upperLeft();
    typename vigra::CachedFileImage<Level>::traverser r = result.upperLeft();
    for (int y = 0; y < height; ++y, ++a.y, ++w.y, ++r.y) {
        fusion_detail::scaleRowByWeights<true>(a.rowIterator(), w.rowIterator(), r.rowIterator(), width, maxWeight);
    }
}

// level = level x (w / maxWeight), row by row in place.
template <class Level, class WeightLevel>
void scaleLevelByWeight(vigra::CachedFileImage<Level>& level, const vigra::CachedFileImage<WeightLevel>& weight,
                        double maxWeight) {
    const int width = level.width();
    const int height = level.height();
    typename vigra::CachedFileImage<WeightLevel>::const_traverser w = weight.upperLeft();
    typename vigra::CachedFileImage<Level>::traverser l = level.upperLeft();
    for (int y = 0; y < height; ++y, ++w.y, ++l.y) {
        Level* row = l.rowIterator();
        fusion_detail::scaleRowByWeights<false>(row, w.rowIterator(), row, width, maxWeight);
    }
}

#endif
