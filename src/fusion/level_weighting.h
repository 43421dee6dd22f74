// The per-level steps of the blending: normalising the soft weights against their sum, scaling a
// Laplacian level by its weight level, and adding a weighted level into the result.
#ifndef QUIVEN_FUSION_LEVEL_WEIGHTING_H
#define QUIVEN_FUSION_LEVEL_WEIGHTING_H

#include <cstdint>
#include <limits>
#include <type_traits>

#include <vigra/combineimages.hxx>
#include <vigra/rgbvalue.hxx>

#include "cache/cached_file_image.h"
#include "io/clamped_round.h"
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
    vigra::combineTwoImages(vigra::srcImageRange(weight), vigra::srcImage(normImage), vigra::destImage(weight),
                            normalize);
}

template <class Level, class WeightLevel>
void scaleLevelByWeight(vigra::CachedFileImage<Level>& level, const vigra::CachedFileImage<WeightLevel>& weight,
                        double maxWeight) {
    vigra::combineTwoImages(vigra::srcImageRange(level), vigra::srcImage(weight), vigra::destImage(level),
                            WeightScaleFunctor(maxWeight));
}

// result = added + result.
template <class Level>
void accumulateLevel(vigra::CachedFileImage<Level>& result, const vigra::CachedFileImage<Level>& added) {
    vigra::combineTwoImages(vigra::srcImageRange(added), vigra::srcImage(result), vigra::destImage(result),
                            LevelAddFunctor());
}

// result = added x (w / maxWeight) + result: scaleLevelByWeight of added followed by
// accumulateLevel into result, in one pass that leaves added as it is.  Saves writing the
// weighted level and reading it back, and leaves its blocks clean, so that an eviction need not
// write them to the swap file.
template <class Level, class WeightLevel>
void accumulateScaledLevel(vigra::CachedFileImage<Level>& result, const vigra::CachedFileImage<Level>& added,
                           const vigra::CachedFileImage<WeightLevel>& weight, double maxWeight) {
    const WeightScaleFunctor scale(maxWeight);
    const LevelAddFunctor add;
    const int width = added.width();
    const int height = added.height();
    typename vigra::CachedFileImage<Level>::const_traverser a = added.upperLeft();
    typename vigra::CachedFileImage<WeightLevel>::const_traverser w = weight.upperLeft();
    typename vigra::CachedFileImage<Level>::traverser r = result.upperLeft();
    for (int y = 0; y < height; ++y, ++a.y, ++w.y, ++r.y) {
        const Level* __restrict ar = a.rowIterator();
        const WeightLevel* __restrict wr = w.rowIterator();
        Level* __restrict rr = r.rowIterator();
        for (int x = 0; x < width; ++x) {
            rr[x] = add(scale(ar[x], wr[x]), rr[x]);
        }
    }
}

#endif
