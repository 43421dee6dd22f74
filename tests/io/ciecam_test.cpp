// Blending in CIECAM02 space: the encodings of the pyramid channels and their clamps, the
// decoding and the hue angle, the guards against values the model cannot take, the progress
// line, and round trips of sRGB colours through the forward and the inverse conversion.
#include <cmath>
#include <limits>
#include <random>
#include <string>

#include <gtest/gtest.h>
#include <lcms2.h>
#include <vigra/basicimage.hxx>
#include <vigra/rgbvalue.hxx>

#include "cli/settings.h"
#include "io/ciecam.h"
#include "io/from_pyramid.h"
#include "io/pyramid_format.h"

namespace {

using vigra::RGBValue;

// The colour objects of a run with -c on the built-in sRGB profile.
class CiecamTest : public ::testing::Test {
protected:
    void SetUp() override {
        resetGlobalSettings();
        UseCIECAM = true;
        srgb_ = cmsCreate_sRGBProfile();
        XYZProfile = cmsCreateXYZProfile();
        InputToXYZTransform = createRgbToXYZTransform(srgb_, XYZProfile);
        XYZToInputTransform = createXYZToRgbTransform(XYZProfile, srgb_);
        CIECAMTransform = createCiecamModel();
        ASSERT_NE(InputToXYZTransform, nullptr);
        ASSERT_NE(XYZToInputTransform, nullptr);
        ASSERT_NE(CIECAMTransform, nullptr);
    }
    void TearDown() override {
        cmsCIECAM02Done(CIECAMTransform);
        cmsDeleteTransform(InputToXYZTransform);
        cmsDeleteTransform(XYZToInputTransform);
        cmsCloseProfile(XYZProfile);
        cmsCloseProfile(srgb_);
        CIECAMTransform = InputToXYZTransform = XYZToInputTransform = XYZProfile = nullptr;
        resetGlobalSettings();
    }

    // J, C and h of the model for sRGB values (0 to 1), straight from the colour library.
    static cmsJCh appearance(double r, double g, double b) {
        const double rgb[3] = {r, g, b};
        double xyz[3];
        cmsDoTransform(InputToXYZTransform, rgb, xyz, 1);
        const cmsCIEXYZ scaled = {xyz[0] * 100.0, xyz[1] * 100.0, xyz[2] * 100.0};
        cmsJCh jch;
        cmsCIECAM02Forward(CIECAMTransform, &scaled, &jch);
        return jch;
    }

private:
    cmsHPROFILE srgb_ = nullptr;
};

template <class T>
double inputScale() {
    return RgbToCiecamFunctor<RGBValue<T>>().scale();
}

TEST_F(CiecamTest, InputScaleOfEachWorkingType) {
    EXPECT_EQ(inputScale<vigra::UInt8>(), 0.00392156862745098);
    EXPECT_EQ(inputScale<vigra::Int8>(), 0.007874015748031496);
    EXPECT_EQ(inputScale<vigra::UInt16>(), 1.5259021896696422e-05);
    EXPECT_EQ(inputScale<vigra::Int16>(), 3.051850947599719e-05);
    EXPECT_EQ(inputScale<vigra::UInt32>(), 2.3283064370807974e-10);
    EXPECT_EQ(inputScale<vigra::Int32>(), 4.656612875245797e-10);
    EXPECT_EQ(inputScale<float>(), 1.0);
    EXPECT_EQ(inputScale<double>(), 1.0);

    double rgb[3];
    RgbToCiecamFunctor<RGBValue<vigra::UInt8>>().toTransformInput(RGBValue<vigra::UInt8>(0, 0, 0), rgb);
    EXPECT_EQ(rgb[0], 0.0);
    EXPECT_EQ(rgb[2], 0.0);
    RgbToCiecamFunctor<RGBValue<vigra::UInt8>>().toTransformInput(RGBValue<vigra::UInt8>(255, 255, 255), rgb);
    EXPECT_EQ(rgb[0], 1.0);
    EXPECT_EQ(rgb[1], 1.0);
    EXPECT_EQ(rgb[2], 1.0);
    // Signed samples stay signed.
    RgbToCiecamFunctor<RGBValue<vigra::Int8>>().toTransformInput(RGBValue<vigra::Int8>(-128, 127, 0), rgb);
    EXPECT_EQ(rgb[0], -1.0078740157480315);
    EXPECT_EQ(rgb[1], 1.0);
    RgbToCiecamFunctor<RGBValue<vigra::UInt32>>().toTransformInput(RGBValue<vigra::UInt32>(4294967295u, 0, 0), rgb);
    EXPECT_EQ(rgb[0], 1.0);
}

TEST_F(CiecamTest, EncodingsAndTheirClamps) {
    using ciecam_detail::Channels;
    // 8-bit working types: 256 J in 16 bits, clamped beyond about 128.
    EXPECT_EQ(Channels<vigra::Int16>::lightness(100.0), 25600);
    EXPECT_EQ(Channels<vigra::Int16>::lightness(127.99), 32765);
    EXPECT_EQ(Channels<vigra::Int16>::lightness(128.0), 32767);
    EXPECT_EQ(Channels<vigra::Int16>::chroma(130.0), 32767);
    EXPECT_EQ(Channels<vigra::Int16>::chroma(-130.0), -32768);
    EXPECT_EQ(Channels<vigra::Int16>::chroma(-0.001), 0);
    EXPECT_EQ(Channels<vigra::Int16>::chroma(0.00390625 * 1.5), 2);  // 1.5, tie to even
    // 16-bit working types: 65536 J in 32 bits.
    EXPECT_EQ(Channels<vigra::Int32>::lightness(100.0), 6553600);
    EXPECT_EQ(Channels<vigra::Int32>::chroma(-12.5), -819200);
    EXPECT_EQ(Channels<vigra::Int32>::chroma(40000.0), 2147483647);
    EXPECT_EQ(Channels<vigra::Int32>::chroma(-40000.0), -2147483647 - 1);
    // The others: ln J with the floor of the logarithmic format, chroma unchanged.
    EXPECT_EQ(Channels<double>::lightness(1.0), 0.0);
    EXPECT_EQ(Channels<double>::lightness(50.0), std::log(50.0));
    EXPECT_EQ(Channels<double>::lightness(0.0), -11.512925464970229);
    EXPECT_EQ(Channels<double>::lightness(-3.0), -11.512925464970229);
    EXPECT_EQ(Channels<double>::chroma(-77.25), -77.25);

    // Decoding undoes the factors exactly.
    EXPECT_EQ(Channels<vigra::Int16>::lightnessOf(25600), 100.0);
    EXPECT_EQ(Channels<vigra::Int16>::chromaOf(-32768), -128.0);
    EXPECT_EQ(Channels<vigra::Int32>::lightnessOf(6553600), 100.0);
    EXPECT_EQ(Channels<vigra::Int32>::chromaOf(-819200), -12.5);
    EXPECT_EQ(Channels<double>::lightnessOf(0.0), 1.0);
    EXPECT_EQ(Channels<double>::chromaOf(-3.5), -3.5);
}

TEST_F(CiecamTest, HueQuadrants) {
    using ciecam_detail::hueDegrees;
    EXPECT_EQ(hueDegrees(1.0, 0.0), 90.0);
    EXPECT_EQ(hueDegrees(0.0, -1.0), 180.0);
    EXPECT_EQ(hueDegrees(-1.0, 0.0), 270.0);
    EXPECT_EQ(hueDegrees(0.0, 1.0), 0.0);
    EXPECT_EQ(hueDegrees(0.0, 0.0), 0.0);
    EXPECT_DOUBLE_EQ(hueDegrees(1.0, 1.0), 45.0);
    EXPECT_DOUBLE_EQ(hueDegrees(-1.0, 1.0), 315.0);
    EXPECT_DOUBLE_EQ(hueDegrees(-1.0, -1.0), 225.0);
}

// The pixel's channels as the forward conversion of the double types leaves them.
RGBValue<double> forwardDouble(double r, double g, double b) {
    return RgbToCiecamFunctor<RGBValue<double>>()(RGBValue<double>(r, g, b));
}

TEST_F(CiecamTest, ForwardChannelsAgainstTheModel) {
    struct Case {
        double r, g, b;
        bool negativeSine, negativeCosine;
    };
    // Red (hue about 32), green (137), blue (259), a purple beyond 270.
    const Case cases[] = {{1.0, 0.0, 0.0, false, false},
                          {0.0, 1.0, 0.0, false, true},
                          {0.0, 0.0, 1.0, true, true},
                          {0.8, 0.2, 0.9, true, false}};
    for (const Case& c : cases) {
        const cmsJCh jch = appearance(c.r, c.g, c.b);
        const double hue = jch.h * 3.141592653589793 / 180.0;
        const RGBValue<double> p = forwardDouble(c.r, c.g, c.b);
        EXPECT_EQ(p[0], std::log(jch.J));
        EXPECT_EQ(p[1], jch.C * std::sin(hue));
        EXPECT_EQ(p[2], jch.C * std::cos(hue));
        EXPECT_EQ(p[1] < 0.0, c.negativeSine) << jch.h;
        EXPECT_EQ(p[2] < 0.0, c.negativeCosine) << jch.h;

        const vigra::UInt8 r8 = static_cast<vigra::UInt8>(c.r * 255.0);
        const vigra::UInt8 g8 = static_cast<vigra::UInt8>(c.g * 255.0);
        const vigra::UInt8 b8 = static_cast<vigra::UInt8>(c.b * 255.0);
        const cmsJCh jch8 = appearance(r8 / 255.0, g8 / 255.0, b8 / 255.0);
        const double hue8 = jch8.h * 3.141592653589793 / 180.0;
        const RGBValue<vigra::Int16> q =
            RgbToCiecamFunctor<RGBValue<vigra::UInt8>>()(RGBValue<vigra::UInt8>(r8, g8, b8));
        EXPECT_EQ(q[0], toFixedPoint<vigra::Int16>(2.0 * jch8.J));
        EXPECT_EQ(q[1], toFixedPoint<vigra::Int16>(2.0 * (jch8.C * std::sin(hue8))));
        EXPECT_EQ(q[2], toFixedPoint<vigra::Int16>(2.0 * (jch8.C * std::cos(hue8))));
    }
}

TEST_F(CiecamTest, ForwardOfValuesTheModelCannotTake) {
    // Below-zero RGB gives XYZ below zero, where the model's J is not a number.
    EXPECT_TRUE(std::isnan(appearance(-0.5, -0.5, -0.5).J));
    const RGBValue<vigra::Int16> dark8 =
        RgbToCiecamFunctor<RGBValue<vigra::Int8>>()(RGBValue<vigra::Int8>(-128, -128, -128));
    EXPECT_EQ(dark8, RGBValue<vigra::Int16>(0, 0, 0));
    const RGBValue<vigra::Int32> dark16 =
        RgbToCiecamFunctor<RGBValue<vigra::Int16>>()(RGBValue<vigra::Int16>(-32768, -100, -5000));
    EXPECT_EQ(dark16, RGBValue<vigra::Int32>(0, 0, 0));
    const RGBValue<double> darkDouble = forwardDouble(-0.5, -0.5, -0.5);
    EXPECT_EQ(darkDouble, RGBValue<double>(LogFloor, 0.0, 0.0));
    const double nan = std::numeric_limits<double>::quiet_NaN();
    EXPECT_EQ(forwardDouble(nan, 0.5, 0.5), RGBValue<double>(LogFloor, 0.0, 0.0));
    // Black is an ordinary colour: J = 0 and no chroma.
    EXPECT_EQ(RgbToCiecamFunctor<RGBValue<vigra::UInt8>>()(RGBValue<vigra::UInt8>(0, 0, 0)),
              RGBValue<vigra::Int16>(0, 0, 0));
}

TEST_F(CiecamTest, InverseResultsIntoTheWorkingTypes) {
    const double high[3] = {1.02, -0.01, 0.5};
    EXPECT_EQ(CiecamToRgbFunctor<RGBValue<vigra::UInt8>>().fromTransformOutput(high),
              RGBValue<vigra::UInt8>(255, 0, 128));  // 260.1, -2.55, 127.5 (tie to even)
    const double low[3] = {-1.1, 1.0, 0.0};
    EXPECT_EQ(CiecamToRgbFunctor<RGBValue<vigra::Int8>>().fromTransformOutput(low),
              RGBValue<vigra::Int8>(-128, 127, 0));  // -139.7 clamps
    const double wide[3] = {1.5, -0.25, 1.0};
    EXPECT_EQ(CiecamToRgbFunctor<RGBValue<float>>().fromTransformOutput(wide), RGBValue<float>(1.5f, -0.25f, 1.0f));
    EXPECT_EQ(CiecamToRgbFunctor<RGBValue<double>>().fromTransformOutput(wide), RGBValue<double>(1.5, -0.25, 1.0));
    const double full[3] = {1.0, 2.0, -1.0};
    EXPECT_EQ(CiecamToRgbFunctor<RGBValue<vigra::UInt32>>().fromTransformOutput(full),
              RGBValue<vigra::UInt32>(4294967295u, 4294967295u, 0u));
    EXPECT_EQ(CiecamToRgbFunctor<RGBValue<vigra::Int32>>().fromTransformOutput(full),
              RGBValue<vigra::Int32>(2147483647, 2147483647, -2147483647));
    const double inf = std::numeric_limits<double>::infinity();
    const double bad[3] = {std::numeric_limits<double>::quiet_NaN(), inf, -inf};
    EXPECT_EQ(CiecamToRgbFunctor<RGBValue<vigra::UInt16>>().fromTransformOutput(bad), RGBValue<vigra::UInt16>(0, 0, 0));
    EXPECT_EQ(CiecamToRgbFunctor<RGBValue<double>>().fromTransformOutput(bad), RGBValue<double>(0, 0, 0));
}

TEST_F(CiecamTest, InverseOfDarkAndOvershootingLightness) {
    // Black: J = 0, C = 0, h = 0, for which the model gives no finite XYZ; the result is 0.
    double xyz[3];
    EXPECT_FALSE(CiecamToRgbFunctor<RGBValue<vigra::UInt8>>().toTransformInput(RGBValue<vigra::Int16>(0, 0, 0), xyz));
    EXPECT_EQ(CiecamToRgbFunctor<RGBValue<vigra::UInt8>>()(RGBValue<vigra::Int16>(0, 0, 0)),
              RGBValue<vigra::UInt8>(0, 0, 0));
    // A collapsed J below zero is taken as 0, with its chroma.
    for (const RGBValue<vigra::Int16>& chroma : {RGBValue<vigra::Int16>(0, 0, 0), RGBValue<vigra::Int16>(0, 40, -90)}) {
        RGBValue<vigra::Int16> below = chroma;
        below[0] = -300;
        EXPECT_EQ(CiecamToRgbFunctor<RGBValue<vigra::UInt8>>()(below),
                  CiecamToRgbFunctor<RGBValue<vigra::UInt8>>()(chroma));
        EXPECT_EQ(CiecamToRgbFunctor<RGBValue<vigra::Int8>>()(below), CiecamToRgbFunctor<RGBValue<vigra::Int8>>()(chroma));
    }
    // A gray of J = 50: no chroma, equal channels within the library's precision.
    const RGBValue<double> gray = CiecamToRgbFunctor<RGBValue<double>>()(RGBValue<double>(std::log(50.0), 0.0, 0.0));
    EXPECT_NEAR(gray[0], gray[1], 1e-4);
    EXPECT_NEAR(gray[1], gray[2], 1e-4);
    EXPECT_GT(gray[0], 0.1);
    EXPECT_LT(gray[0], 0.9);
}

// sRGB colours on a grid over 0 to 1, black and white included.
template <class T>
vigra::BasicImage<RGBValue<T>> colourGrid(double maximum) {
    const double levels[] = {0.0, 0.05, 0.2, 0.5, 0.8, 0.95, 1.0};
    const int n = 7;
    vigra::BasicImage<RGBValue<T>> image(n * n, n);
    for (int y = 0; y < n; ++y) {
        for (int x = 0; x < n * n; ++x) {
            image(x, y) = RGBValue<T>(static_cast<T>(std::round(levels[y] * maximum)),
                                      static_cast<T>(std::round(levels[x / n] * maximum)),
                                      static_cast<T>(std::round(levels[x % n] * maximum)));
            if (std::is_floating_point<T>::value) {
                image(x, y) = RGBValue<T>(levels[y], levels[x / n], levels[x % n]);
            }
        }
    }
    return image;
}

// Forward then inverse over a grid of sRGB colours: every channel comes back within
// `tolerance` of the working range's maximum, plus the rounding of the integer types.
template <class T>
void expectRoundTrip(double tolerance) {
    typedef RGBValue<T> Pixel;
    typedef typename PyramidPixel<Pixel>::type Value;
    const double maximum = SampleRange<T>::max();
    const vigra::BasicImage<Pixel> source = colourGrid<T>(maximum);
    vigra::BasicImage<Value> pyramid(source.size());
    rgbToCiecam(vigra::srcImageRange(source), vigra::destImage(pyramid));
    vigra::BasicImage<vigra::UInt8> mask(source.size(), vigra::UInt8(255));
    vigra::BasicImage<Pixel> back(source.size());
    const boost::random::mt19937 before = RandomGenerator;
    ciecamToRgbIf(vigra::srcImageRange(pyramid), vigra::srcImage(mask), vigra::destImage(back));
    EXPECT_TRUE(RandomGenerator == before) << "the inverse conversion draws no random number";
    const double allowed = tolerance * maximum + (std::is_integral<T>::value ? 1.0 : 0.0);
    for (int y = 0; y < source.height(); ++y) {
        for (int x = 0; x < source.width(); ++x) {
            for (int band = 0; band < 3; ++band) {
                const double error =
                    std::fabs(static_cast<double>(back(x, y)[band]) - static_cast<double>(source(x, y)[band]));
                EXPECT_LE(error, allowed) << sampleTypeName<T>() << " at " << x << "," << y << " band " << band;
            }
        }
    }
}

TEST_F(CiecamTest, RoundTripsOfSrgbColours) {
    // The colour library's single-precision pipeline and its model lose up to about 4e-4 of
    // the range over the grid; the encodings (J and chroma in 256ths at the coarsest) add
    // less than that.
    const double tolerance = 1e-3;
    expectRoundTrip<vigra::UInt8>(tolerance);
    expectRoundTrip<vigra::Int8>(tolerance);
    expectRoundTrip<vigra::UInt16>(tolerance);
    expectRoundTrip<vigra::Int16>(tolerance);
    expectRoundTrip<vigra::UInt32>(tolerance);
    expectRoundTrip<vigra::Int32>(tolerance);
    expectRoundTrip<float>(tolerance);
    expectRoundTrip<double>(tolerance);
}

// The grid with every colour twice in a row and every row twice, in a shuffled order.
template <class Pixel>
vigra::BasicImage<Pixel> withRepeats(const vigra::BasicImage<Pixel>& grid) {
    vigra::BasicImage<Pixel> image(grid.width(), 2 * grid.height());
    for (int y = 0; y < image.height(); ++y) {
        for (int x = 0; x < image.width(); ++x) {
            image(x, y) = grid((x / 2 * 5) % grid.width(), (y * 3) % grid.height());
        }
    }
    return image;
}

// Whole rows through the transform, colours remembered from earlier pixels, masked pixels
// skipped: the same numbers as pixel by pixel.
template <class T>
void expectRowsAsPixelByPixel() {
    typedef RGBValue<T> Pixel;
    typedef typename PyramidPixel<Pixel>::type Value;
    const vigra::BasicImage<Pixel> source = withRepeats(colourGrid<T>(SampleRange<T>::max()));
    vigra::BasicImage<Value> pyramid(source.size());
    rgbToCiecam(vigra::srcImageRange(source), vigra::destImage(pyramid));
    const RgbToCiecamFunctor<Pixel> forward;
    for (int y = 0; y < source.height(); ++y) {
        for (int x = 0; x < source.width(); ++x) {
            ASSERT_EQ(pyramid(x, y), forward(source(x, y))) << x << "," << y;
        }
    }

    vigra::BasicImage<vigra::UInt8> mask(source.size());
    for (int y = 0; y < source.height(); ++y) {
        for (int x = 0; x < source.width(); ++x) {
            mask(x, y) = (x * 3 + y) % 4 == 0 ? 0 : 1;
        }
    }
    const Pixel untouched(1, 2, 3);
    vigra::BasicImage<Pixel> back(source.size(), untouched);
    ciecamToRgbIf(vigra::srcImageRange(pyramid), vigra::srcImage(mask), vigra::destImage(back));
    const CiecamToRgbFunctor<Pixel> inverse;
    for (int y = 0; y < source.height(); ++y) {
        for (int x = 0; x < source.width(); ++x) {
            ASSERT_EQ(back(x, y), mask(x, y) ? inverse(pyramid(x, y)) : untouched) << x << "," << y;
        }
    }
}

TEST_F(CiecamTest, RowsGiveThePixelByPixelResultAndMaskedPixelsKeepTheirValues) {
    expectRowsAsPixelByPixel<vigra::UInt16>();
    expectRowsAsPixelByPixel<double>();
}

TEST_F(CiecamTest, WithoutTheOptionThePlainConversions) {
    UseCIECAM = false;
    Verbose = 5;
    typedef RGBValue<vigra::UInt8> Pixel;
    typedef RGBValue<vigra::Int16> Value;
    const vigra::BasicImage<Pixel> source = colourGrid<vigra::UInt8>(255.0);
    vigra::BasicImage<Value> viaCiecam(source.size());
    vigra::BasicImage<Value> plain(source.size());
    testing::internal::CaptureStdout();
    rgbToCiecam(vigra::srcImageRange(source), vigra::destImage(viaCiecam));
    convertToPyramid(vigra::srcImageRange(source), vigra::destImage(plain));
    for (int y = 0; y < source.height(); ++y) {
        for (int x = 0; x < source.width(); ++x) {
            ASSERT_EQ(viaCiecam(x, y), plain(x, y));
            // Fractions in the dithering band, so that the draws show.
            plain(x, y) = Value(plain(x, y)[0] + 64, plain(x, y)[1] + 40, plain(x, y)[2] + 90);
        }
    }
    vigra::BasicImage<vigra::UInt8> mask(source.size(), vigra::UInt8(1));
    mask.upperLeft()[vigra::Diff2D(3, 2)] = 0;
    vigra::BasicImage<Pixel> a(source.size(), Pixel(9, 9, 9));
    vigra::BasicImage<Pixel> b(source.size(), Pixel(9, 9, 9));
    const boost::random::mt19937 before = RandomGenerator;
    ciecamToRgbIf(vigra::srcImageRange(plain), vigra::srcImage(mask), vigra::destImage(a));
    const boost::random::mt19937 afterCiecam = RandomGenerator;
    RandomGenerator = before;
    convertFromPyramidIf(vigra::srcImageRange(plain), vigra::srcImage(mask), vigra::destImage(b));
    EXPECT_TRUE(RandomGenerator == afterCiecam);
    EXPECT_FALSE(RandomGenerator == before);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
    for (int y = 0; y < source.height(); ++y) {
        for (int x = 0; x < source.width(); ++x) {
            ASSERT_EQ(a(x, y), b(x, y));
        }
    }
}

// The progress line of a conversion of `rows` rows, with a "|" for every row converted.
std::string progressOf(int rows) {
    testing::internal::CaptureStdout();
    CiecamProgress progress(rows);
    for (int row = 0; row < rows; ++row) {
        progress.beforeRow(row);
        std::cout << "|";
    }
    progress.finish();
    return testing::internal::GetCapturedStdout();
}

std::string rowsOf(int n) { return std::string(n, '|'); }

TEST_F(CiecamTest, ProgressMarksAndTheirStep) {
    Verbose = 3;
    const std::string title = "CIECAM02 color conversion:";
    // Step 21 for 100 rows, 3 for 10, 1 for 4; the last mark need not be 5/5.
    EXPECT_EQ(progressOf(100), title + " 1/5" + rowsOf(21) + " 2/5" + rowsOf(21) + " 3/5" + rowsOf(21) + " 4/5" +
                                   rowsOf(21) + " 5/5" + rowsOf(16) + "\n");
    EXPECT_EQ(progressOf(10), title + " 1/5||| 2/5||| 3/5||| 4/5|\n");
    EXPECT_EQ(progressOf(4), title + " 1/5| 2/5| 3/5| 4/5|\n");
    EXPECT_EQ(progressOf(0), title + "\n");
    Verbose = 2;
    EXPECT_EQ(progressOf(10), rowsOf(10));
}

TEST_F(CiecamTest, BothConversionsWriteTheirProgress) {
    Verbose = 3;
    typedef RGBValue<float> Pixel;
    const vigra::BasicImage<Pixel> source(2, 10, Pixel(0.5f, 0.25f, 0.75f));
    vigra::BasicImage<RGBValue<double>> pyramid(source.size());
    vigra::BasicImage<vigra::UInt8> mask(source.size(), vigra::UInt8(0));
    vigra::BasicImage<Pixel> back(source.size());
    testing::internal::CaptureStdout();
    rgbToCiecam(vigra::srcImageRange(source), vigra::destImage(pyramid));
    // Rows count for the marks whether or not any of their pixels is masked.
    ciecamToRgbIf(vigra::srcImageRange(pyramid), vigra::srcImage(mask), vigra::destImage(back));
    EXPECT_EQ(testing::internal::GetCapturedStdout(),
              "CIECAM02 color conversion: 1/5 2/5 3/5 4/5\nCIECAM02 color conversion: 1/5 2/5 3/5 4/5\n");
}

}  // namespace
