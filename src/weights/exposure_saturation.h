// The two single-pixel quality measures: well-exposedness and colour saturation.
#ifndef QUIVEN_WEIGHTS_EXPOSURE_SATURATION_H
#define QUIVEN_WEIGHTS_EXPOSURE_SATURATION_H

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <limits>
#include <type_traits>
#include <vector>

#include "cli/settings.h"
#include "weights/grayscale_accessor.h"
#include "weights/weight_traits.h"

// weight × exp(−0.5 × ((y − mu·M) / (sigma·M))²) of the pixel's gray value y.
template <class Pixel>
class ExposureWeightFunctor {
public:
    typedef float result_type;
    typedef SampleOf<Pixel> Channel;

    explicit ExposureWeightFunctor(const GrayscaleAccessor<Pixel>& a)
        : weight(WExposure), mu(WMu), sigma(WSigma), accessor(a) {
        if constexpr (Tabulated) {
            // The same value for every possible gray value, computed once per image instead of
            // an exponential per pixel.
            const long lowest = std::numeric_limits<Channel>::min();
            const long highest = std::numeric_limits<Channel>::max();
            table.resize(static_cast<std::size_t>(highest - lowest + 1));
            for (long v = lowest; v <= highest; ++v) {
                table[static_cast<std::size_t>(v - lowest)] = weigh(static_cast<double>(v));
            }
        }
    }

    float operator()(const Pixel& p) const {
        Channel y;
        if constexpr (IsRgbPixel<Pixel>::value) {
            y = accessor.template project<Channel>(p);
        } else {
            y = p;
        }
        if constexpr (Tabulated) {
            return table[static_cast<std::size_t>(static_cast<long>(y) - std::numeric_limits<Channel>::min())];
        } else {
            // An RGB pixel with a non-finite channel has a NaN gray value.
            if (!countsAsSample(y)) {
                return 0.0f;
            }
            return weigh(static_cast<double>(y));
        }
    }

private:
    static constexpr bool Tabulated = std::is_integral<Channel>::value && sizeof(Channel) <= 2;

    float weigh(double y) const {
        const double M = sampleMaximum<Channel>();
        const double d = y - mu * M;
        const double t = d / (sigma * M);
        if (t != t) {
            // 0 / 0: a zero sigma at the very centre, where the narrowing Gaussian tends to its
            // peak; any other undefined quotient (infinite over infinite) lies off the centre.
            return static_cast<float>(d == 0.0 ? weight : 0.0);
        }
        return static_cast<float>(weight * std::exp(-0.5 * (t * t)));
    }

    double weight;
    double mu;
    double sigma;
    GrayscaleAccessor<Pixel> accessor;
    std::vector<float> table;
};

// weight × the HSL saturation of an RGB pixel; 0 for gray pixels.
template <class Pixel>
class SaturationWeightFunctor {
public:
    typedef float result_type;
    typedef SampleOf<Pixel> Channel;

    SaturationWeightFunctor() : weight(WSaturation) {}

    float operator()(const Pixel& p) const {
        if constexpr (IsRgbPixel<Pixel>::value) {
            if (!countsAsSample(p)) {
                return 0.0f;
            }
            const double r = static_cast<double>(p.red());
            const double g = static_cast<double>(p.green());
            const double b = static_cast<double>(p.blue());
            const double max = std::max(r, std::max(g, b));
            const double min = std::min(r, std::min(g, b));
            if (max == min) {
                return 0.0f;
            }
            const double M = sampleMaximum<Channel>();
            const double L = max + min;
            if (L <= 0.0) {
                // Only signed inputs get here; a dark pixel has no meaningful saturation.
                return 0.0f;
            }
            if (L >= 2.0 * M) {
                // Only floating-point samples above the nominal range get here: the formula's
                // divisor would be zero or negative, giving an infinite or negative weight.
                return 0.0f;
            }
            const double s = L <= M ? (max - min) / L : (max - min) / (2.0 * M - L);
            return static_cast<float>(weight * s);
        } else {
            (void)p;
            return 0.0f;
        }
    }

private:
    double weight;
};

#endif
