// The number formats in which images and weights live on the pyramids, and the conversions of
// level 0 into them.
//
// Working sample type   image pyramid value        weight pyramid value
//   UInt8, Int8          Int16, v * 128             Int16, w * 128
//   UInt16, Int16        Int32, v * 128             Int32, w * 32768
//   UInt32, Int32        double, v                  Int32, w * 32768
//   float, double        double, ln v (ln 1e-5      Int32, w * 32768
//                        for v <= 0)
// RGB images use vigra::RGBValue of the scalar value type, channel by channel.
#ifndef QUIVEN_IO_PYRAMID_FORMAT_H
#define QUIVEN_IO_PYRAMID_FORMAT_H

#include <cmath>
#include <type_traits>

#include <vigra/rgbvalue.hxx>
#include <vigra/sized_int.hxx>
#include <vigra/transformimage.hxx>
#include <vigra/utilities.hxx>

#include "io/clamped_round.h"
#include "io/sample_traits.h"

// ln 0.00001: the floor of the logarithmic format.
constexpr double LogFloor = -11.512925464970229;

// The pyramid value types of a working sample type.
template <class Sample>
struct PyramidFormat;

template <>
struct PyramidFormat<vigra::UInt8> {
    typedef vigra::Int16 ValueType;
    typedef vigra::Int16 WeightType;
};
template <>
struct PyramidFormat<vigra::Int8> {
    typedef vigra::Int16 ValueType;
    typedef vigra::Int16 WeightType;
};
template <>
struct PyramidFormat<vigra::UInt16> {
    typedef vigra::Int32 ValueType;
    typedef vigra::Int32 WeightType;
};
template <>
struct PyramidFormat<vigra::Int16> {
    typedef vigra::Int32 ValueType;
    typedef vigra::Int32 WeightType;
};
template <>
struct PyramidFormat<vigra::UInt32> {
    typedef double ValueType;
    typedef vigra::Int32 WeightType;
};
template <>
struct PyramidFormat<vigra::Int32> {
    typedef double ValueType;
    typedef vigra::Int32 WeightType;
};
template <>
struct PyramidFormat<float> {
    typedef double ValueType;
    typedef vigra::Int32 WeightType;
};
template <>
struct PyramidFormat<double> {
    typedef double ValueType;
    typedef vigra::Int32 WeightType;
};

// The image pyramid's pixel type for a working pixel type: scalar stays scalar, RGB stays RGB.
template <class Pixel>
struct PyramidPixel {
    typedef typename PyramidFormat<Pixel>::ValueType type;
};
template <class T>
struct PyramidPixel<vigra::RGBValue<T>> {
    typedef vigra::RGBValue<typename PyramidFormat<T>::ValueType> type;
};

// The weight pyramid's value type for a working pixel type (RGB and gray alike).
template <class Pixel>
struct WeightPyramidValue {
    typedef typename PyramidFormat<typename PixelBands<Pixel>::Sample>::WeightType type;
};

// clampedRound(x * 128) into a 16- or 32-bit fixed-point value.
template <class Fixed>
inline Fixed toFixedPoint(double x) {
    static_assert(std::is_same<Fixed, vigra::Int16>::value || std::is_same<Fixed, vigra::Int32>::value,
                  "fixed point is 16 or 32 bits");
    return clampedRound<Fixed>(x * 128.0);
}

// One working sample into its pyramid value.
inline vigra::Int16 sampleToPyramid(vigra::UInt8 v) { return static_cast<vigra::Int16>(v << 7); }
inline vigra::Int16 sampleToPyramid(vigra::Int8 v) { return static_cast<vigra::Int16>(v * 128); }
inline vigra::Int32 sampleToPyramid(vigra::UInt16 v) { return static_cast<vigra::Int32>(v) << 7; }
inline vigra::Int32 sampleToPyramid(vigra::Int16 v) { return static_cast<vigra::Int32>(v) * 128; }
inline double sampleToPyramid(vigra::UInt32 v) { return static_cast<double>(v); }
inline double sampleToPyramid(vigra::Int32 v) { return static_cast<double>(v); }
inline double sampleToPyramid(float v) {
    // The logarithm rounded to single precision, widened; the floor stays in double precision.
    // Taken in double and rounded once: the single-precision logarithm of the C library is not
    // correctly rounded and lands on the other neighbour for about one sample in a thousand.
    return v > 0.0f ? static_cast<double>(static_cast<float>(std::log(static_cast<double>(v)))) : LogFloor;
}
inline double sampleToPyramid(double v) { return v > 0.0 ? std::log(v) : LogFloor; }

template <class Pixel>
struct ToPyramidFunctor {
    typedef typename PyramidPixel<Pixel>::type result_type;
    result_type operator()(const Pixel& v) const { return sampleToPyramid(v); }
};
template <class T>
struct ToPyramidFunctor<vigra::RGBValue<T>> {
    typedef typename PyramidPixel<vigra::RGBValue<T>>::type result_type;
    result_type operator()(const vigra::RGBValue<T>& v) const {
        return result_type(sampleToPyramid(v.red()), sampleToPyramid(v.green()), sampleToPyramid(v.blue()));
    }
};

// Every pixel of the source range (transparent ones too) into the pyramid format, written at the
// same offset from the destination's upper-left corner.
template <class SrcIterator, class SrcAccessor, class DestIterator, class DestAccessor>
void convertToPyramid(SrcIterator sul, SrcIterator slr, SrcAccessor sa, DestIterator dul, DestAccessor da) {
    typedef typename SrcAccessor::value_type Pixel;
    vigra::transformImage(sul, slr, sa, dul, da, ToPyramidFunctor<Pixel>());
}

template <class SrcIterator, class SrcAccessor, class DestIterator, class DestAccessor>
void convertToPyramid(vigra::triple<SrcIterator, SrcIterator, SrcAccessor> src,
                      vigra::pair<DestIterator, DestAccessor> dest) {
    convertToPyramid(src.first, src.second, src.third, dest.first, dest.second);
}

template <class Weight>
struct WeightToPyramidFunctor;
template <>
struct WeightToPyramidFunctor<vigra::Int16> {
    typedef vigra::Int16 result_type;
    vigra::Int16 operator()(float w) const { return clampedRound<vigra::Int16>(static_cast<double>(w) * 128.0); }
};
template <>
struct WeightToPyramidFunctor<vigra::Int32> {
    typedef vigra::Int32 result_type;
    vigra::Int32 operator()(float w) const {
        return clampedRound<vigra::Int32>(static_cast<double>(w) * 32768.0);
    }
};

// A single-precision weight image into a 16-bit (w * 128) or 32-bit (w * 32768) weight pyramid
// level, chosen by the destination's value type.  NaN weights give 0.
template <class SrcIterator, class SrcAccessor, class DestIterator, class DestAccessor>
void weightToPyramid(SrcIterator sul, SrcIterator slr, SrcAccessor sa, DestIterator dul, DestAccessor da) {
    typedef typename DestAccessor::value_type Weight;
    vigra::transformImage(sul, slr, sa, dul, da, WeightToPyramidFunctor<Weight>());
}

template <class SrcIterator, class SrcAccessor, class DestIterator, class DestAccessor>
void weightToPyramid(vigra::triple<SrcIterator, SrcIterator, SrcAccessor> src,
                     vigra::pair<DestIterator, DestAccessor> dest) {
    weightToPyramid(src.first, src.second, src.third, dest.first, dest.second);
}

#endif
