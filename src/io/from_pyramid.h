// Converting the collapsed result out of the pyramid number formats into working samples, only
// where the union mask is set.  Fixed-point values and the doubles of the 32-bit integer types
// are dithered: a value whose fraction lies in the middle band is rounded up or down at random,
// with a chance of rounding up that grows with the fraction.  The draws come from the
// process-wide RandomGenerator in a fixed order (masked pixels only, rows top to bottom, each
// row left to right, within an RGB pixel blue, green, red), so two runs give identical bytes.
#ifndef QUIVEN_IO_FROM_PYRAMID_H
#define QUIVEN_IO_FROM_PYRAMID_H

#include <cmath>
#include <cstdint>
#include <limits>
#include <type_traits>

#include <vigra/rgbvalue.hxx>
#include <vigra/sized_int.hxx>
#include <vigra/utilities.hxx>

#include "cli/settings.h"
#include "io/clamped_round.h"
#include "io/pyramid_format.h"

// A 7-fraction-bit fixed-point value (16-bit for the 8-bit targets, 32-bit for the 16-bit ones)
// into a sample of Target.
template <class Target, class Fixed>
inline Target ditherFixedPoint(Fixed c) {
    static_assert(std::is_integral<Target>::value && std::is_integral<Fixed>::value, "integer types expected");
    const int64_t value = static_cast<int64_t>(c);
    int64_t q = value >> 7;  // floor(c / 128), also for negative c
    const int64_t f = value & 127;
    // One test for the middle band 32 <= f < 96; outside it the rounding needs no branch.
    if (static_cast<uint64_t>(f - 32) < 64u) {
        const uint32_t r = static_cast<uint32_t>(RandomGenerator());
        const int64_t t = 32 + static_cast<int64_t>(r & 63u);
        q += f >= t;
    } else {
        q += f >= 96;
    }
    const int64_t lower = std::numeric_limits<Target>::min();
    const int64_t upper = std::numeric_limits<Target>::max();
    return static_cast<Target>(q < lower ? lower : (q > upper ? upper : q));
}

// v unchanged, floor(v) or ceil(v); the caller rounds the result to nearest and clamps it.
inline double ditherReal(double v) {
    const double fl = std::floor(v);
    const double frac = v - fl;
    if (0.25 < frac && frac <= 0.75) {
        const uint32_t r = static_cast<uint32_t>(RandomGenerator());
        const double u = 0.5 * static_cast<double>(r) / 4294967295.0;
        return frac - 0.25 >= u ? std::ceil(v) : fl;
    }
    return v;
}

// One pyramid value into a working sample of type Sample.
template <class Sample>
struct FromPyramidSample;

template <>
struct FromPyramidSample<vigra::UInt8> {
    static vigra::UInt8 convert(vigra::Int16 c) { return ditherFixedPoint<vigra::UInt8>(c); }
};
template <>
struct FromPyramidSample<vigra::Int8> {
    static vigra::Int8 convert(vigra::Int16 c) { return ditherFixedPoint<vigra::Int8>(c); }
};
template <>
struct FromPyramidSample<vigra::UInt16> {
    static vigra::UInt16 convert(vigra::Int32 c) { return ditherFixedPoint<vigra::UInt16>(c); }
};
template <>
struct FromPyramidSample<vigra::Int16> {
    static vigra::Int16 convert(vigra::Int32 c) { return ditherFixedPoint<vigra::Int16>(c); }
};
template <>
struct FromPyramidSample<vigra::UInt32> {
    static vigra::UInt32 convert(double c) { return clampedRound<vigra::UInt32>(ditherReal(c)); }
};
template <>
struct FromPyramidSample<vigra::Int32> {
    static vigra::Int32 convert(double c) { return clampedRound<vigra::Int32>(ditherReal(c)); }
};
template <>
struct FromPyramidSample<float> {
    static float convert(double c) { return static_cast<float>(std::exp(c)); }
};
template <>
struct FromPyramidSample<double> {
    static double convert(double c) { return std::exp(c); }
};

// A pyramid pixel into a working pixel; RGB converts blue, then green, then red.
template <class Pixel>
struct FromPyramidFunctor {
    template <class Value>
    Pixel operator()(const Value& c) const {
        return FromPyramidSample<Pixel>::convert(c);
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
};

// For every pixel of the source range whose mask value is non-zero, writes the converted value
// into the destination at the same offset; other destination pixels are left untouched and
// draw no random number.
template <class SrcIterator, class SrcAccessor, class MaskIterator, class MaskAccessor, class DestIterator,
          class DestAccessor>
void convertFromPyramidIf(SrcIterator sul, SrcIterator slr, SrcAccessor sa, MaskIterator mul, MaskAccessor ma,
                          DestIterator dul, DestAccessor da) {
    typedef typename DestAccessor::value_type Pixel;
    const FromPyramidFunctor<Pixel> convert;
    const int width = slr.x - sul.x;
    for (; sul.y < slr.y; ++sul.y, ++mul.y, ++dul.y) {
        typename SrcIterator::row_iterator s = sul.rowIterator();
        typename MaskIterator::row_iterator m = mul.rowIterator();
        typename DestIterator::row_iterator d = dul.rowIterator();
        for (int x = 0; x < width; ++x, ++s, ++m, ++d) {
            if (ma(m)) da.set(convert(sa(s)), d);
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
