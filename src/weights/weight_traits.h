// Per-sample-type facts of the weight computation: the sample-type maximum M and the type in
// which contrast values are held.
#ifndef QUIVEN_WEIGHTS_WEIGHT_TRAITS_H
#define QUIVEN_WEIGHTS_WEIGHT_TRAITS_H

#include <cmath>
#include <limits>
#include <type_traits>

#include <vigra/rgbvalue.hxx>
#include <vigra/sized_int.hxx>

#include "io/sample_traits.h"

// M: the largest value of an integer sample type; 1.0, the nominal maximum of loaded samples,
// for the floating-point types.
template <class Sample>
inline double sampleMaximum() {
    if constexpr (std::is_floating_point<Sample>::value) {
        return 1.0;
    } else {
        return static_cast<double>(std::numeric_limits<Sample>::max());
    }
}

// The contrast value type of a sample type: 32-bit signed for every integer type but UINT32,
// which keeps 32-bit unsigned; float and double stay themselves.
template <class Sample>
struct ContrastValue {
    typedef typename std::conditional<
        std::is_floating_point<Sample>::value, Sample,
        typename std::conditional<std::is_same<Sample, vigra::UInt32>::value, vigra::UInt32, vigra::Int32>::type>::type
        type;
};

template <class Pixel>
using SampleOf = typename PixelBands<Pixel>::Sample;

template <class Pixel>
using ContrastValueOf = typename ContrastValue<SampleOf<Pixel>>::type;

template <class Pixel>
struct IsRgbPixel : std::false_type {};
template <class T>
struct IsRgbPixel<vigra::RGBValue<T>> : std::true_type {};

// Whether a sample takes part in a windowed statistic: every integer sample; floating-point
// samples only when finite, so that one NaN or infinity cannot spoil every window around it.
template <class T>
inline bool countsAsSample(T v) {
    if constexpr (std::is_floating_point<T>::value) {
        return std::isfinite(v);
    } else {
        (void)v;
        return true;
    }
}

#endif
