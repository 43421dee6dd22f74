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
            if constexpr (IsRgbPixel<Pixel>::value && sizeof(Channel) == 1) {
                if (average) {
                    // The same values again by channel sum, for the row kernels, which then
                    // need no division per pixel; the index rule is that of operator().
                    bySum.resize(static_cast<std::size_t>(3 * (highest - lowest) + 1));
                    for (std::size_t s = 0; s < bySum.size(); ++s) {
                        bySum[s] = table[(s + 1) / 3];
                    }
                }
            }
        }
    }

    // The weight of an average-projected 8-bit RGB pixel by r + g + b − 3 × the channel minimum;
    // null for every other pixel type and projector.
    const float* weightBySum() const { return bySum.empty() ? nullptr : bySum.data(); }

    float operator()(const Pixel& p) const {
        if constexpr (Tabulated && IsRgbPixel<Pixel>::value) {
            if (average) {
                // The average projection rounds (r + g + b) / 3 to nearest.  The exact quotient
                // has the fraction 0, 1/3 or 2/3, never a tie, and the double division is far
                // too accurate to cross a half, so the rounded gray value is
                // floor((r + g + b + 1) / 3), here offset by the channel minimum into the index.
                const long lowest = std::numeric_limits<Channel>::min();
                const long sum = static_cast<long>(p.red()) + static_cast<long>(p.green()) + static_cast<long>(p.blue());
                return table[static_cast<std::size_t>(sum - 3 * lowest + 1) / 3];
            }
        }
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
    bool average = accessor.projectorKind() == GrayscaleProjection::Average;
    std::vector<float> table;
    std::vector<float> bySum;
};

// weight × the HSL saturation of an RGB pixel; 0 for gray pixels.
template <class Pixel>
class SaturationWeightFunctor {
public:
    typedef float result_type;
    typedef SampleOf<Pixel> Channel;

    SaturationWeightFunctor() : weight(WSaturation) {
        if constexpr (Tabulated) {
            // Every pair of largest and smallest channel, by the same formula, once per image.
            const int lowest = std::numeric_limits<Channel>::min();
            table.resize(256 * 256);
            for (int max = 0; max < 256; ++max) {
                for (int min = 0; min < 256; ++min) {
                    table[static_cast<std::size_t>(max * 256 + min)] =
                        weigh(static_cast<double>(max + lowest), static_cast<double>(min + lowest));
                }
            }
        }
    }

    double factor() const { return weight; }

    float operator()(const Pixel& p) const {
        if constexpr (IsRgbPixel<Pixel>::value) {
            if constexpr (std::is_integral<Channel>::value) {
                // The extremes of the integers convert to the same doubles as the extremes of
                // the converted channels.  Selections on wide integers, so that the compiler
                // picks them without branches on the pixel data.
                typedef typename std::conditional<sizeof(Channel) <= 2, int, long long>::type Wide;
                const Wide r = p.red();
                const Wide g = p.green();
                const Wide b = p.blue();
                const Wide rg = r > g ? r : g;
                const Wide max = rg > b ? rg : b;
                const Wide lg = r < g ? r : g;
                const Wide min = lg < b ? lg : b;
                if constexpr (Tabulated) {
                    const Wide lowest = std::numeric_limits<Channel>::min();
                    return table[static_cast<std::size_t>((max - lowest) * 256 + (min - lowest))];
                } else {
                    return weigh(static_cast<double>(max), static_cast<double>(min));
                }
            } else {
                if (!countsAsSample(p)) {
                    return 0.0f;
                }
                const double r = static_cast<double>(p.red());
                const double g = static_cast<double>(p.green());
                const double b = static_cast<double>(p.blue());
                return weigh(std::max(r, std::max(g, b)), std::min(r, std::min(g, b)));
            }
        } else {
            (void)p;
            return 0.0f;
        }
    }

private:
    static constexpr bool Tabulated =
        IsRgbPixel<Pixel>::value && std::is_integral<Channel>::value && sizeof(Channel) == 1;

    float weigh(double max, double min) const {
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
    }

    double weight;
    std::vector<float> table;
};

#endif
