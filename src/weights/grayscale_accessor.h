// Grayscale projection of RGB pixels, selected by GrayscaleProjector ("--gray-projector").
//
// GrayscaleAccessor<Pixel> projects one pixel to a gray value in the type the caller asks for;
// GrayValueAccessor<Pixel, Result> wraps it in the shape of an image accessor, so that any
// image algorithm can read an input as gray values.  Gray pixel types are never projected:
// their accessor is built all the same (it validates the setting) and yields the sample.
#ifndef QUIVEN_WEIGHTS_GRAYSCALE_ACCESSOR_H
#define QUIVEN_WEIGHTS_GRAYSCALE_ACCESSOR_H

#include <algorithm>
#include <limits>
#include <map>
#include <string>
#include <type_traits>

#include <vigra/colorconversions.hxx>
#include <vigra/rgbvalue.hxx>

#include "io/clamped_round.h"
#include "weights/weight_traits.h"

// The projector that an empty GrayscaleProjector selects: "average".
std::string defaultGrayProjectorName();

// Returns when all three weights are finite and not negative and their sum is not zero;
// otherwise reports the first offending channel (red, green, blue) or the zero sum and ends
// the program with status 1.
void checkChannelWeights(double red, double green, double blue);

// The part of the accessor that does not depend on the pixel type.
class GrayscaleProjection {
public:
    enum Kind { Average = 0, LStar = 1, Lightness = 2, Value = 3, Luminance = 4, ChannelMixer = 5 };

    int projectorKind() const { return kind; }
    double redChannelWeight() const { return redWeight; }
    double greenChannelWeight() const { return greenWeight; }
    double blueChannelWeight() const { return blueWeight; }

protected:
    // Reads GrayscaleProjector; an invalid value is reported and ends the program with status 1.
    GrayscaleProjection() { selectProjector(); }

    void selectProjector();
    void fillNameTable();

    std::map<std::string, int> nameTable;
    int kind = Average;
    double redWeight = 0.0;
    double greenWeight = 0.0;
    double blueWeight = 0.0;
};

template <class Pixel>
class GrayscaleAccessor : public GrayscaleProjection {
public:
    typedef SampleOf<Pixel> Channel;

    // M of the channel type for RGB pixels; 255 for the default accessor of gray pixels.
    GrayscaleAccessor() : labFunctor(IsRgbPixel<Pixel>::value ? sampleMaximum<Channel>() : 255.0) {}

    // The gray value of p by the selected projector, converted into Result: integers by
    // clampedRound, float rounded to single precision, double as computed.
    // A pixel with a channel that does not count (countsAsSample) has the gray value NaN, whichever
    // channel it is and whichever projector (the maximum and minimum of "value" and "lightness"
    // would otherwise pass over a NaN in some channel positions and not in others).
    template <class Result>
    Result project(const vigra::RGBValue<Channel>& p) const {
        if constexpr (std::is_floating_point<Channel>::value && std::is_floating_point<Result>::value) {
            if (!countsAsSample(p)) {
                return std::numeric_limits<Result>::quiet_NaN();
            }
        }
        const double r = static_cast<double>(p.red());
        const double g = static_cast<double>(p.green());
        const double b = static_cast<double>(p.blue());
        switch (kind) {
            case LStar: {
                const double lStar = labFunctor(p)[0];
                return toSample<Result>(lStar / 100.0 * sampleMaximum<Channel>());
            }
            case Lightness:
                return toSample<Result>((std::max(r, std::max(g, b)) + std::min(r, std::min(g, b))) * 0.5);
            case Value:
                return toSample<Result>(std::max(r, std::max(g, b)));
            case Luminance:
                // Integer channels take the pixel's own luminance as the image library gives
                // it: rounded into the channel type by the library's conversion (halves away
                // from zero, clamped), unlike every other integer result here.
                if constexpr (std::is_floating_point<Channel>::value) {
                    return toSample<Result>(0.3 * r + 0.59 * g + 0.11 * b);
                } else {
                    return toSample<Result>(static_cast<double>(p.luminance()));
                }
            case ChannelMixer:
                return toSample<Result>(redWeight * r + greenWeight * g + blueWeight * b);
            default:
                return toSample<Result>((r + g + b) / 3.0);
        }
    }

private:
    vigra::RGB2LabFunctor<double> labFunctor;
};

// An image accessor that reads a pixel as its gray value of type Result: RGB pixels through
// the projector, gray pixels as the sample itself.
template <class Pixel, class Result>
class GrayValueAccessor {
public:
    typedef Result value_type;

    explicit GrayValueAccessor(const GrayscaleAccessor<Pixel>& projector) : projector_(projector) {}

    Result gray(const Pixel& p) const {
        if constexpr (IsRgbPixel<Pixel>::value) {
            return projector_.template project<Result>(p);
        } else {
            return static_cast<Result>(p);
        }
    }

    template <class Iterator>
    Result operator()(const Iterator& i) const {
        return gray(*i);
    }
    template <class Iterator, class Difference>
    Result operator()(const Iterator& i, const Difference& d) const {
        return gray(i[d]);
    }

private:
    GrayscaleAccessor<Pixel> projector_;
};

#endif
