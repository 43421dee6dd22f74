// Blending in CIECAM02 space: RGB pixels enter their pyramids as the lightness J and the two
// chroma components C sin h and C cos h, and the collapsed result goes back to RGB.
//
// RGB -> XYZ (input profile) -> CIECAM02 J, C, h -> encoded pyramid channels, by pyramid value:
//   Int16 (8-bit working types)    toFixedPoint(2 J),   toFixedPoint(2 C sin h),   ...(2 C cos h)
//   Int32 (16-bit working types)   toFixedPoint(512 J), toFixedPoint(512 C sin h), ...
//   double (all others)            ln J (ln 1e-5 for J <= 0), C sin h, C cos h
//
// The colour transforms and the model are process-wide objects that the entry point creates
// for a run with -c; the conversions only read them.  The transform is applied to a whole row
// at a time (the same numbers as pixel by pixel, far less call overhead); the model per pixel,
// except for a colour whose result is still remembered from an earlier pixel.
// No value that is not a number reaches an integer conversion, a pyramid or the transform.
#ifndef QUIVEN_IO_CIECAM_H
#define QUIVEN_IO_CIECAM_H

#include <cmath>
#include <cstdint>
#include <cstring>
#include <vector>

#include <lcms2.h>
#include <vigra/rgbvalue.hxx>
#include <vigra/sized_int.hxx>
#include <vigra/utilities.hxx>

#include "cli/settings.h"
#include "io/clamped_round.h"
#include "io/from_pyramid.h"
#include "io/pyramid_format.h"
#include "io/sample_traits.h"

// Built-in XYZ identity profile.
extern cmsHPROFILE XYZProfile;
// Input profile (TYPE_RGB_DBL) to XYZProfile (TYPE_XYZ_DBL), and back.
extern cmsHTRANSFORM InputToXYZTransform;
extern cmsHTRANSFORM XYZToInputTransform;
// The CIECAM02 model of the run's viewing conditions.
extern cmsHANDLE CIECAMTransform;

// The transforms of a run with -c: double-precision RGB of an RGB profile to double-precision
// XYZ of an XYZ profile and back, perceptual, computed through the profiles for every pixel
// (no precalculated table).  Null when the colour library refuses the profile.
cmsHTRANSFORM createRgbToXYZTransform(cmsHPROFILE rgb, cmsHPROFILE xyz);
cmsHTRANSFORM createXYZToRgbTransform(cmsHPROFILE xyz, cmsHPROFILE rgb);
// The CIECAM02 model of the fixed viewing conditions; null when it cannot be created.
cmsHANDLE createCiecamModel();

// The progress line of one conversion on standard output at verbosity 3 and more: a title,
// then " k/5" before rows 0, step, 2 step, ... (step = rows / 5 + 1), then the line end.
class CiecamProgress {
public:
    explicit CiecamProgress(int rows);
    void beforeRow(int row);
    void finish();

private:
    bool shown_;
    int step_;
    int mark_;
};

namespace ciecam_detail {

// How one pyramid channel value carries a component, by pyramid value type.
template <class Value>
struct Channels;

template <>
struct Channels<vigra::Int16> {
    static vigra::Int16 lightness(double j) { return toFixedPoint<vigra::Int16>(2.0 * j); }
    static vigra::Int16 chroma(double c) { return toFixedPoint<vigra::Int16>(2.0 * c); }
    static double lightnessOf(vigra::Int16 c) { return static_cast<double>(c) * 0.0078125 * 0.5; }
    static double chromaOf(vigra::Int16 c) { return static_cast<double>(c) * 0.0078125 * 0.5; }
};
template <>
struct Channels<vigra::Int32> {
    static vigra::Int32 lightness(double j) { return toFixedPoint<vigra::Int32>(512.0 * j); }
    static vigra::Int32 chroma(double c) { return toFixedPoint<vigra::Int32>(512.0 * c); }
    static double lightnessOf(vigra::Int32 c) { return static_cast<double>(c) * 0.0078125 * 0.001953125; }
    static double chromaOf(vigra::Int32 c) { return static_cast<double>(c) * 0.0078125 * 0.001953125; }
};
template <>
struct Channels<double> {
    static double lightness(double j) { return j > 0.0 ? std::log(j) : LogFloor; }
    static double chroma(double c) { return c; }
    static double lightnessOf(double c) { return std::exp(c); }
    static double chromaOf(double c) { return c; }
};

inline bool allFinite(const double* v) { return std::isfinite(v[0]) && std::isfinite(v[1]) && std::isfinite(v[2]); }

// The hue angle of the two chroma components in degrees, 0 to 360.
inline double hueDegrees(double sine, double cosine) {
    const double h = std::atan2(sine, cosine) * 57.29577951308232;
    return h < 0.0 ? h + 360.0 : h;
}

// One pixel through a conversion (RgbToCiecamFunctor or CiecamToRgbFunctor) and its transform.
template <class Convert>
typename Convert::result_type convertOne(const Convert& convert, const typename Convert::argument_type& p) {
    double in[3];
    if (!convert.toTransformInput(p, in)) {
        return convert.withoutTransform();
    }
    double out[3];
    cmsDoTransform(convert.transform(), in, out, 1);
    return convert.fromTransformOutput(out);
}

// The exponent of the largest power of two of entries that fits in `bytes`.
constexpr unsigned memoSlotBits(std::size_t entrySize, std::size_t bytes) {
    unsigned bits = 0;
    while ((std::size_t(2) << bits) * entrySize <= bytes) {
        ++bits;
    }
    return bits;
}

// The results of the colours converted lately, by colour, so that a colour that comes again
// (pictures repeat their colours a lot) is not taken through the transform and the model
// again.  The numbers are the same either way.  Direct-mapped: a colour replaces the one in
// its slot.
template <class Key, class Value>
class ConversionMemo {
public:
    static_assert(sizeof(Key) == 3 * sizeof(typename Key::value_type), "keys are three packed channels");

    ConversionMemo() : entries_(std::size_t(1) << SlotBits) {}

    // The slot of a key; looking it up soon after prefetch() hides the memory latency.
    static std::size_t slot(const Key& key) {
        // Bitwise, so that keys that compare equal but differ in their bits (0 and -0) stay apart.
        std::uint64_t h = 0;
        for (int i = 0; i < 3; ++i) {
            std::uint64_t bits = 0;
            std::memcpy(&bits, &key[i], sizeof(key[i]));
            h = (h ^ bits) * 0x9E3779B97F4A7C15ull;
        }
        return static_cast<std::size_t>(h >> (64 - SlotBits));
    }
    void prefetch(std::size_t slot) const { __builtin_prefetch(&entries_[slot]); }

    const Value* find(const Key& key, std::size_t slot) const {
        const Entry& e = entries_[slot];
        return e.filled && std::memcmp(&e.key, &key, sizeof(Key)) == 0 ? &e.value : nullptr;
    }
    void store(const Key& key, std::size_t slot, const Value& value) {
        Entry& e = entries_[slot];
        e.key = key;
        e.value = value;
        e.filled = true;
    }

private:
    struct Entry {
        Key key;
        Value value;
        bool filled = false;
    };
    // As many slots as fit in 16 MiB, a power of two: 2^20 for 8-bit pixels, 2^18 for doubles.
    static constexpr unsigned SlotBits = memoSlotBits(sizeof(Entry), std::size_t(16) << 20);

    std::vector<Entry> entries_;
};

// Stands in for a mask under which every pixel is converted.
struct EveryPixel {
    struct Row {
        Row& operator++() { return *this; }
    };
    struct Rows {
        Rows& operator++() { return *this; }
    } y;
    typedef Row row_iterator;
    Row rowIterator() const { return Row(); }
};
struct EveryPixelAccessor {
    bool operator()(const EveryPixel::Row&) const { return true; }
};

// The rows of the source range, top to bottom, through the conversion where the mask is
// non-zero, into the destination at the same offsets; other destination pixels are left
// untouched.  A row's pixels that need the transform go through it in one call.
template <class SrcIterator, class SrcAccessor, class MaskIterator, class MaskAccessor, class DestIterator,
          class DestAccessor, class Convert>
void convertRows(SrcIterator sul, SrcIterator slr, SrcAccessor sa, MaskIterator mul, MaskAccessor ma,
                 DestIterator dul, DestAccessor da, const Convert& convert) {
    typedef typename Convert::argument_type Key;
    typedef typename Convert::result_type Result;
    enum Status : unsigned char { Done, FromTransform };
    const int width = slr.x - sul.x;
    const std::size_t pixels = static_cast<std::size_t>(width > 0 ? width : 0);
    // The pixels of a row that need the transform, packed.
    std::vector<double> in(3 * pixels);
    std::vector<double> out(3 * pixels);
    std::vector<unsigned char> status(pixels);
    std::vector<std::size_t> slots(pixels);
    ConversionMemo<Key, Result> memo;
    CiecamProgress progress(slr.y - sul.y);
    for (int row = 0; sul.y < slr.y; ++sul.y, ++mul.y, ++dul.y, ++row) {
        progress.beforeRow(row);
        if (width <= 0) {
            continue;
        }
        typename SrcIterator::row_iterator s = sul.rowIterator();
        for (int x = 0; x < width; ++x, ++s) {
            slots[x] = memo.slot(sa(s));
            memo.prefetch(slots[x]);
        }
        s = sul.rowIterator();
        typename MaskIterator::row_iterator m = mul.rowIterator();
        typename DestIterator::row_iterator d = dul.rowIterator();
        int packed = 0;
        for (int x = 0; x < width; ++x, ++s, ++m, ++d) {
            status[x] = Done;
            if (!ma(m)) {
                continue;
            }
            const Key key = sa(s);
            if (const Result* known = memo.find(key, slots[x])) {
                da.set(*known, d);
            } else if (convert.toTransformInput(key, &in[3 * packed])) {
                status[x] = FromTransform;
                ++packed;
            } else {
                const Result result = convert.withoutTransform();
                memo.store(key, slots[x], result);
                da.set(result, d);
            }
        }
        if (packed == 0) {
            continue;
        }
        cmsDoTransform(convert.transform(), in.data(), out.data(), static_cast<cmsUInt32Number>(packed));
        s = sul.rowIterator();
        d = dul.rowIterator();
        int k = 0;
        for (int x = 0; x < width; ++x, ++s, ++d) {
            if (status[x] == FromTransform) {
                const Result result = convert.fromTransformOutput(&out[3 * k]);
                ++k;
                memo.store(sa(s), slots[x], result);
                da.set(result, d);
            }
        }
    }
    progress.finish();
}

}  // namespace ciecam_detail

template <class Pixel>
class RgbToCiecamFunctor;

// One RGB pixel of the working type into its encoded pyramid pixel.  The steps around the
// colour transform are separate, so that a row can go through the transform in one call.
template <class T>
class RgbToCiecamFunctor<vigra::RGBValue<T>> {
public:
    typedef vigra::RGBValue<T> argument_type;
    typedef typename PyramidPixel<argument_type>::type result_type;

    RgbToCiecamFunctor() : scale_(1.0 / SampleRange<T>::max()) {}

    // The input scale 1 / M of the working range's maximum M.
    double scale() const { return scale_; }

    cmsHTRANSFORM transform() const { return InputToXYZTransform; }

    // The transform's input: the samples times the scale.  Every pixel needs the transform.
    bool toTransformInput(const argument_type& p, double* rgb) const {
        rgb[0] = static_cast<double>(p.red()) * scale_;
        rgb[1] = static_cast<double>(p.green()) * scale_;
        rgb[2] = static_cast<double>(p.blue()) * scale_;
        return true;
    }
    result_type withoutTransform() const { return result_type(); }

    // The transform's XYZ output (white at Y = 1) through the model into the pyramid pixel.
    result_type fromTransformOutput(const double* xyz) const {
        const cmsCIEXYZ scaled = {xyz[0] * 100.0, xyz[1] * 100.0, xyz[2] * 100.0};
        cmsJCh jch;
        cmsCIECAM02Forward(CIECAMTransform, &scaled, &jch);
        double components[3] = {jch.J, jch.C, jch.h};
        if (!ciecam_detail::allFinite(components)) {
            // The model has no answer for XYZ below zero (dark values of signed working types).
            components[0] = components[1] = components[2] = 0.0;
        }
        const double j = components[0];
        const double c = components[1];
        const double hue = components[2] * 3.141592653589793 / 180.0;
        const double cosine = c * std::cos(hue);
        const double sine = c * std::sin(hue);
        typedef ciecam_detail::Channels<typename result_type::value_type> Channels;
        return result_type(Channels::lightness(j), Channels::chroma(sine), Channels::chroma(cosine));
    }

    result_type operator()(const argument_type& p) const { return ciecam_detail::convertOne(*this, p); }

private:
    double scale_;
};

template <class Pixel>
class CiecamToRgbFunctor;

// One collapsed pyramid pixel back into an RGB pixel of the working type, with the steps
// around the colour transform separate as above.
template <class T>
class CiecamToRgbFunctor<vigra::RGBValue<T>> {
public:
    typedef vigra::RGBValue<T> result_type;
    typedef typename PyramidPixel<result_type>::type argument_type;

    CiecamToRgbFunctor() : maximum_(SampleRange<T>::max()) {}

    cmsHTRANSFORM transform() const { return XYZToInputTransform; }

    // Decodes J, C and h and takes them through the model to the transform's input (XYZ with
    // white at Y = 1).  Returns false when the model gives no finite XYZ: such a pixel's result
    // is withoutTransform().
    bool toTransformInput(const argument_type& p, double* xyz) const {
        typedef ciecam_detail::Channels<typename argument_type::value_type> Channels;
        double j = Channels::lightnessOf(p.red());
        const double sine = Channels::chromaOf(p.green());
        const double cosine = Channels::chromaOf(p.blue());
        if (!(j >= 0.0)) {
            // The collapse overshoots below zero at dark edges; the model takes no negative J.
            j = 0.0;
        }
        const double c = std::sqrt(sine * sine + cosine * cosine);
        const cmsJCh jch = {j, c, ciecam_detail::hueDegrees(sine, cosine)};
        cmsCIEXYZ out;
        cmsCIECAM02Reverse(CIECAMTransform, &jch, &out);
        xyz[0] = out.X / 100.0;
        xyz[1] = out.Y / 100.0;
        xyz[2] = out.Z / 100.0;
        // Not handed to the transform, which would make -1e22 of a value that is not a number.
        return ciecam_detail::allFinite(xyz);
    }
    result_type withoutTransform() const { return result_type(T(0), T(0), T(0)); }

    // The transform's RGB output (0 to 1 over the working range) into the working type.
    result_type fromTransformOutput(const double* rgb) const {
        const T red = sample(rgb[0]);
        const T green = sample(rgb[1]);
        const T blue = sample(rgb[2]);
        return result_type(red, green, blue);
    }

    result_type operator()(const argument_type& p) const { return ciecam_detail::convertOne(*this, p); }

private:
    T sample(double v) const { return toSample<T>(std::isfinite(v) ? v * maximum_ : 0.0); }

    double maximum_;
};

// Level 0 of an RGB image's pyramid: with UseCIECAM every pixel of the source range
// (transparent ones too) in CIECAM02 space, written at the same offset from the destination's
// upper-left corner; without it the plain conversion.
template <class SrcIterator, class SrcAccessor, class DestIterator, class DestAccessor>
void rgbToCiecam(SrcIterator sul, SrcIterator slr, SrcAccessor sa, DestIterator dul, DestAccessor da) {
    if (!UseCIECAM) {
        convertToPyramid(sul, slr, sa, dul, da);
        return;
    }
    typedef typename SrcAccessor::value_type Pixel;
    ciecam_detail::convertRows(sul, slr, sa, ciecam_detail::EveryPixel(), ciecam_detail::EveryPixelAccessor(), dul,
                               da, RgbToCiecamFunctor<Pixel>());
}

template <class SrcIterator, class SrcAccessor, class DestIterator, class DestAccessor>
void rgbToCiecam(vigra::triple<SrcIterator, SrcIterator, SrcAccessor> src,
                 vigra::pair<DestIterator, DestAccessor> dest) {
    rgbToCiecam(src.first, src.second, src.third, dest.first, dest.second);
}

// The collapsed level 0 of an RGB result back into working pixels where the mask is non-zero;
// other destination pixels keep their values.  Without UseCIECAM the plain conversion, with
// its dithering; this path draws no random number.
template <class SrcIterator, class SrcAccessor, class MaskIterator, class MaskAccessor, class DestIterator,
          class DestAccessor>
void ciecamToRgbIf(SrcIterator sul, SrcIterator slr, SrcAccessor sa, MaskIterator mul, MaskAccessor ma,
                   DestIterator dul, DestAccessor da) {
    if (!UseCIECAM) {
        convertFromPyramidIf(sul, slr, sa, mul, ma, dul, da);
        return;
    }
    typedef typename DestAccessor::value_type Pixel;
    ciecam_detail::convertRows(sul, slr, sa, mul, ma, dul, da, CiecamToRgbFunctor<Pixel>());
}

template <class SrcIterator, class SrcAccessor, class MaskIterator, class MaskAccessor, class DestIterator,
          class DestAccessor>
void ciecamToRgbIf(vigra::triple<SrcIterator, SrcIterator, SrcAccessor> src,
                   vigra::pair<MaskIterator, MaskAccessor> mask, vigra::pair<DestIterator, DestAccessor> dest) {
    ciecamToRgbIf(src.first, src.second, src.third, mask.first, mask.second, dest.first, dest.second);
}

#endif
