// The per-pixel rule that turns a raw weight into its share of the sum of all weights.
#ifndef QUIVEN_WEIGHTS_WEIGHT_NORMALIZE_H
#define QUIVEN_WEIGHTS_WEIGHT_NORMALIZE_H

#include <cmath>
#include <limits>

#include <vigra/sized_int.hxx>

struct WeightNormalizeFunctor {
    // threshold: a sum must be greater than it to be divided by; scale: the weight of an input
    // that holds the whole sum; fallback: the weight where the sum is not greater.
    WeightNormalizeFunctor(double threshold, vigra::UInt8 scale, float fallback)
        : epsilon(threshold), maximum(scale), fallbackValue(fallback) {}

    // The product is rounded to single precision before the division, the quotient again.
    float operator()(float w, float s) const {
        const float p = w * static_cast<float>(maximum);
        if (static_cast<double>(s) > epsilon) {
            return p / s;
        }
        return fallbackValue;
    }

    // The largest float not above the threshold: a float sum is greater than it exactly when the
    // sum is greater than the threshold, so that vector lanes may compare in single precision.
    float singleThreshold() const {
        float t = static_cast<float>(epsilon);
        if (static_cast<double>(t) > epsilon) t = std::nextafter(t, -std::numeric_limits<float>::infinity());
        return t;
    }

    double epsilon;
    vigra::UInt8 maximum;
    float fallbackValue;
};

#endif
