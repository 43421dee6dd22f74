// Converting the collapsed result out of the pyramid number formats into working samples, only
// where the union mask is set.  Fixed-point values and the doubles of the 32-bit integer types
// are dithered: a value whose fraction lies in the middle band is rounded up or down at random,
// with a chance of rounding up that grows with the fraction.  The draws come from the
// process-wide RandomGenerator in a fixed order (masked pixels only, rows top to bottom, each
// row left to right, within an RGB pixel blue, green, red), so two runs give identical bytes.
#ifndef QUIVEN_IO_FROM_PYRAMID_H
#define QUIVEN_IO_FROM_PYRAMID_H

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>
#include <type_traits>

#include <vigra/rgbvalue.hxx>
#include <vigra/sized_int.hxx>
#include <vigra/utilities.hxx>

#include "cli/settings.h"
#include "io/clamped_round.h"
#include "io/dither_rows.h"
#include "io/pyramid_format.h"
#include "io/sample_traits.h"

// Whether a 7-fraction-bit fixed-point value lies in the middle band 32 <= f < 96 of its
// fraction, where it is rounded at random.
template <class Fixed>
inline bool fixedPointDraws(Fixed c) {
    const int64_t f = static_cast<int64_t>(c) & 127;
    return static_cast<uint64_t>(f - 32) < 64u;
}

// A 7-fraction-bit fixed-point value (16-bit for the 8-bit targets, 32-bit for the 16-bit ones)
// into a sample of Target, with r the draw that a value in the middle band takes (ignored
// outside it).  Without branches, so that the fractions of the data cost no mispredictions.
template <class Target, class Fixed>
inline Target ditherFixedPoint(Fixed c, uint32_t r) {
    static_assert(std::is_integral<Target>::value && std::is_integral<Fixed>::value, "integer types expected");
    const int64_t value = static_cast<int64_t>(c);
    int64_t q = value >> 7;  // floor(c / 128), also for negative c
    const int64_t f = value & 127;
    const int64_t t = fixedPointDraws(c) ? 32 + static_cast<int64_t>(r & 63u) : 96;
    q += f >= t;
    const int64_t lower = std::numeric_limits<Target>::min();
    const int64_t upper = std::numeric_limits<Target>::max();
    return static_cast<Target>(q < lower ? lower : (q > upper ? upper : q));
}

// The same, drawing from RandomGenerator when the value needs it.
template <class Target, class Fixed>
inline Target ditherFixedPoint(Fixed c) {
    const uint32_t r = fixedPointDraws(c) ? static_cast<uint32_t>(RandomGenerator()) : 0u;
    return ditherFixedPoint<Target>(c, r);
}

// Whether a double lies in the band 0.25 < frac <= 0.75 that is rounded at random.
inline bool realDraws(double v) {
    const double frac = v - std::floor(v);
    return 0.25 < frac && frac <= 0.75;
}

// v unchanged, floor(v) or ceil(v), with r the draw of a value in the band; the caller rounds
// the result to nearest and clamps it.
inline double ditherReal(double v, uint32_t r) {
    const double fl = std::floor(v);
    const double frac = v - fl;
    if (0.25 < frac && frac <= 0.75) {
        const double u = 0.5 * static_cast<double>(r) / 4294967295.0;
        return frac - 0.25 >= u ? std::ceil(v) : fl;
    }
    return v;
}

inline double ditherReal(double v) {
    const uint32_t r = realDraws(v) ? static_cast<uint32_t>(RandomGenerator()) : 0u;
    return ditherReal(v, r);
}

// One pyramid value into a working sample of type Sample: draws(c) tells whether the value
// takes a random draw, convert(c, r) converts it with that draw, convert(c) draws itself.
template <class Sample>
struct FromPyramidSample;

template <class Target, class Fixed>
struct FromFixedPoint {
    static bool draws(Fixed c) { return fixedPointDraws(c); }
    static Target convert(Fixed c, uint32_t r) { return ditherFixedPoint<Target>(c, r); }
    static Target convert(Fixed c) { return ditherFixedPoint<Target>(c); }
};
template <class Target>
struct FromReal {
    static bool draws(double c) { return realDraws(c); }
    static Target convert(double c, uint32_t r) { return clampedRound<Target>(ditherReal(c, r)); }
    static Target convert(double c) { return clampedRound<Target>(ditherReal(c)); }
};
template <class Target>
struct FromLogarithm {
    static bool draws(double) { return false; }
    static Target convert(double c, uint32_t) { return convert(c); }
    static Target convert(double c) { return static_cast<Target>(std::exp(c)); }
};

template <>
struct FromPyramidSample<vigra::UInt8> : FromFixedPoint<vigra::UInt8, vigra::Int16> {};
template <>
struct FromPyramidSample<vigra::Int8> : FromFixedPoint<vigra::Int8, vigra::Int16> {};
template <>
struct FromPyramidSample<vigra::UInt16> : FromFixedPoint<vigra::UInt16, vigra::Int32> {};
template <>
struct FromPyramidSample<vigra::Int16> : FromFixedPoint<vigra::Int16, vigra::Int32> {};
template <>
struct FromPyramidSample<vigra::UInt32> : FromReal<vigra::UInt32> {};
template <>
struct FromPyramidSample<vigra::Int32> : FromReal<vigra::Int32> {};
template <>
struct FromPyramidSample<float> : FromLogarithm<float> {};
template <>
struct FromPyramidSample<double> : FromLogarithm<double> {};

// A pyramid pixel into a working pixel; RGB converts blue, then green, then red.  draws counts
// the draws the pixel takes; convert takes them from next in that order.
template <class Pixel>
struct FromPyramidFunctor {
    template <class Value>
    Pixel operator()(const Value& c) const {
        return FromPyramidSample<Pixel>::convert(c);
    }
    template <class Value>
    static unsigned draws(const Value& c) {
        return FromPyramidSample<Pixel>::draws(c) ? 1u : 0u;
    }
    template <class Value>
    static Pixel convert(const Value& c, const uint32_t*& next) {
        const bool draws = FromPyramidSample<Pixel>::draws(c);
        const Pixel v = FromPyramidSample<Pixel>::convert(c, *next);
        next += draws;
        return v;
    }
};
template <class T>
struct FromPyramidFunctor<vigra::RGBValue<T>> {
    template <class Value>
    vigra::RGBValue<T> operator()(const vigra::RGBValue<Value>& c) const {
        const T blue = FromPyramidSample<T>::convert(c.blue());
        const T green = FromPyramidSample<T>::convert(c.green());
        const T red = FromPyramidSample<T>::convert(c.red());
        return vigra::RGBValue<T>(red, green, blue);
    }
    template <class Value>
    static unsigned draws(const vigra::RGBValue<Value>& c) {
        return static_cast<unsigned>(FromPyramidSample<T>::draws(c.blue())) +
               static_cast<unsigned>(FromPyramidSample<T>::draws(c.green())) +
               static_cast<unsigned>(FromPyramidSample<T>::draws(c.red()));
    }
    template <class Value>
    static vigra::RGBValue<T> convert(const vigra::RGBValue<Value>& c, const uint32_t*& next) {
        const T blue = FromPyramidFunctor<T>::convert(c.blue(), next);
        const T green = FromPyramidFunctor<T>::convert(c.green(), next);
        const T red = FromPyramidFunctor<T>::convert(c.red(), next);
        return vigra::RGBValue<T>(red, green, blue);
    }
};

// Whether the rows of a conversion are plain arrays of the types that the vector rows of
// io/dither_rows.h convert: fixed-point levels into 8-bit or 16-bit unsigned samples, gray or
// RGB, with a mask of bytes.
template <class SrcIterator, class SrcAccessor, class MaskIterator, class MaskAccessor, class DestIterator,
          class DestAccessor>
struct HasVectorDithering {
    typedef typename PixelBands<typename SrcAccessor::value_type>::Sample Fixed;
    typedef typename PixelBands<typename DestAccessor::value_type>::Sample Target;
    static constexpr bool value =
        HasPlainRows<SrcIterator, SrcAccessor>::value && HasPlainRows<MaskIterator, MaskAccessor>::value &&
        HasPlainRows<DestIterator, DestAccessor>::value &&
        std::is_same<typename MaskAccessor::value_type, vigra::UInt8>::value &&
        PixelBands<typename SrcAccessor::value_type>::count == PixelBands<typename DestAccessor::value_type>::count &&
        ((std::is_same<Fixed, vigra::Int16>::value && std::is_same<Target, vigra::UInt8>::value) ||
         (std::is_same<Fixed, vigra::Int32>::value && std::is_same<Target, vigra::UInt16>::value));
};

// For every pixel of the source range whose mask value is non-zero, writes the converted value
// into the destination at the same offset; other destination pixels are left untouched and
// draw no random number.
template <class SrcIterator, class SrcAccessor, class MaskIterator, class MaskAccessor, class DestIterator,
          class DestAccessor>
void convertFromPyramidIf(SrcIterator sul, SrcIterator slr, SrcAccessor sa, MaskIterator mul, MaskAccessor ma,
                          DestIterator dul, DestAccessor da) {
    typedef typename DestAccessor::value_type Pixel;
    typedef FromPyramidFunctor<Pixel> Convert;
    constexpr bool vectorRows =
        HasVectorDithering<SrcIterator, SrcAccessor, MaskIterator, MaskAccessor, DestIterator, DestAccessor>::value;
    constexpr int bands = PixelBands<Pixel>::count;
    const int width = slr.x - sul.x;
    // Per stretch of a row: count the values that take a draw, take exactly that many from
    // the generator in order, then convert with them.  The generator advances as if each value
    // drew when converted, and the conversion needs no branch on the data.
    constexpr int stretch = 512;
    uint32_t drawn[stretch * bands + dither_detail::drawPadding];
    for (; sul.y < slr.y; ++sul.y, ++mul.y, ++dul.y) {
        const typename SrcIterator::row_iterator s = sul.rowIterator();
        const typename MaskIterator::row_iterator m = mul.rowIterator();
        const typename DestIterator::row_iterator d = dul.rowIterator();
        for (int begin = 0; begin < width; begin += stretch) {
            const int end = width - begin < stretch ? width : begin + stretch;
            unsigned count = 0;
            if constexpr (vectorRows) {
                typedef typename PixelBands<typename SrcAccessor::value_type>::Sample Fixed;
                count = dither_detail::countDraws(reinterpret_cast<const Fixed*>(s + begin), m + begin, end - begin,
                                                  bands);
            } else {
                for (int x = begin; x < end; ++x) {
                    if (ma(m + x)) count += Convert::draws(sa(s + x));
                }
            }
            for (unsigned i = 0; i < count; ++i) {
                drawn[i] = static_cast<uint32_t>(RandomGenerator());
            }
            // Read, and not used, by values without a draw after the last draw.
            std::fill(drawn + count, drawn + count + dither_detail::drawPadding, 0u);
            const uint32_t* next = drawn;
            if constexpr (vectorRows) {
                typedef typename PixelBands<typename SrcAccessor::value_type>::Sample Fixed;
                typedef typename PixelBands<Pixel>::Sample Target;
                dither_detail::convertDrawn(reinterpret_cast<const Fixed*>(s + begin), m + begin,
                                            reinterpret_cast<Target*>(d + begin), end - begin, bands, next);
            } else {
                for (int x = begin; x < end; ++x) {
                    if (ma(m + x)) da.set(Convert::convert(sa(s + x), next), d + x);
                }
            }
        }
    }
}

template <class SrcIterator, class SrcAccessor, class MaskIterator, class MaskAccessor, class DestIterator,
          class DestAccessor>
void convertFromPyramidIf(vigra::triple<SrcIterator, SrcIterator, SrcAccessor> src,
                          vigra::pair<MaskIterator, MaskAccessor> mask, vigra::pair<DestIterator, DestAccessor> dest) {
    convertFromPyramidIf(src.first, src.second, src.third, mask.first, mask.second, dest.first, dest.second);
}

#endif
