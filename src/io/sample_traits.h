// What the loading and export code needs to know of a pixel type: its sample type, the number
// of colour bands, and how to build a pixel from samples or take one apart.
#ifndef QUIVEN_IO_SAMPLE_TRAITS_H
#define QUIVEN_IO_SAMPLE_TRAITS_H

#include <limits>
#include <string>
#include <type_traits>

#include <vigra/accessor.hxx>
#include <vigra/codec.hxx>
#include <vigra/rgbvalue.hxx>
#include <vigra/sized_int.hxx>

template <class Pixel>
struct PixelBands {
    typedef Pixel Sample;
    static constexpr int count = 1;
    static Sample get(const Pixel& p, int) { return p; }
    template <class F>
    static Pixel make(F f) {
        return f(0);
    }
};

template <class T>
struct PixelBands<vigra::RGBValue<T>> {
    typedef T Sample;
    static constexpr int count = 3;
    static Sample get(const vigra::RGBValue<T>& p, int band) { return p[band]; }
    template <class F>
    static vigra::RGBValue<T> make(F f) {
        const T r = f(0);
        const T g = f(1);
        const T b = f(2);
        return vigra::RGBValue<T>(r, g, b);
    }
};

// Whether rows of an image reached through Iterator and Accessor are plain arrays of the
// pixel's samples, so that loops may run over the samples themselves.
template <class Iterator, class Accessor>
struct HasPlainRows {
    typedef typename Accessor::value_type Pixel;
    static constexpr bool value =
        std::is_pointer<typename Iterator::row_iterator>::value &&
        (std::is_same<Accessor, typename vigra::AccessorTraits<Pixel>::default_accessor>::value ||
         std::is_same<Accessor, typename vigra::AccessorTraits<Pixel>::default_const_accessor>::value) &&
        sizeof(Pixel) == PixelBands<Pixel>::count * sizeof(typename PixelBands<Pixel>::Sample);
};

// The name of a sample type ("UINT8", ..., "DOUBLE").
template <class Sample>
inline std::string sampleTypeName() {
    return vigra::TypeAsString<Sample>::result();
}

// The value range of a sample type as the loading and output mappings use it.
template <class Sample>
struct SampleRange {
    static constexpr bool floating = std::is_floating_point<Sample>::value;
    static double min() { return floating ? 0.0 : static_cast<double>(std::numeric_limits<Sample>::min()); }
    static double max() { return floating ? 1.0 : static_cast<double>(std::numeric_limits<Sample>::max()); }
};

#endif
