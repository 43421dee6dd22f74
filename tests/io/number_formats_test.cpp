// Clamped rounding and the conversions into the pyramid number formats.
#include <cmath>
#include <limits>

#include <gtest/gtest.h>
#include <vigra/basicimage.hxx>
#include <vigra/rgbvalue.hxx>

#include "io/clamped_round.h"
#include "io/pyramid_format.h"

namespace {

// One argument and its expected result; T is the target type of the rounding under test.
template <class T>
struct RoundCase {
    double x;
    T expected;
};

TEST(ClampedRound, UInt8) {
    // Ties go to the even neighbour, so 254.5 and 253.5 both give 254. A tie at the upper end,
    // 255.5, would round to 256 and is held at 255.
    const RoundCase<vigra::UInt8> cases[] = {{254.5, 254}, {253.5, 254}, {255.0, 255}, {300.0, 255},
                                             {-0.4, 0},    {-7.0, 0},    {255.4, 255}, {255.5, 255}};
    for (const auto& c : cases) EXPECT_EQ(clampedRound<vigra::UInt8>(c.x), c.expected) << c.x;
}

TEST(ClampedRound, Int8) {
    // Ties to even hold for negative values too: -127.5 gives -128 and -2.5 gives -2. At the lower
    // end -128.5 stays at -128.
    const RoundCase<vigra::Int8> cases[] = {{-0.4, 0},     {0.4, 0},     {-127.5, -128}, {126.5, 126},
                                            {127.4, 127},  {1000.0, 127}, {-128.5, -128}, {2.5, 2},
                                            {3.5, 4},      {-2.5, -2}};
    for (const auto& c : cases) EXPECT_EQ(clampedRound<vigra::Int8>(c.x), c.expected) << c.x;
}

TEST(ClampedRound, Int16UInt16) {
    // The tie 32767.5 would go to the even 32768, one past the maximum, so the clamp has to catch
    // it.
    EXPECT_EQ(clampedRound<vigra::Int16>(32767.5), 32767);
    EXPECT_EQ(clampedRound<vigra::Int16>(-32768.6), -32768);
    EXPECT_EQ(clampedRound<vigra::Int16>(0.5), 0);
    EXPECT_EQ(clampedRound<vigra::Int16>(1.5), 2);
    EXPECT_EQ(clampedRound<vigra::UInt16>(65535.5), 65535);
    EXPECT_EQ(clampedRound<vigra::UInt16>(-1.0), 0);
}

TEST(ClampedRound, ThirtyTwoBit) {
    // These arguments need double precision; a float could not tell 4294967294.5 from
    // 4294967295.4.
    EXPECT_EQ(clampedRound<vigra::UInt32>(4294967294.5), 4294967294u);
    EXPECT_EQ(clampedRound<vigra::UInt32>(4294967295.4), 4294967295u);
    EXPECT_EQ(clampedRound<vigra::UInt32>(1e12), 4294967295u);
    EXPECT_EQ(clampedRound<vigra::UInt32>(-1e12), 0u);
    EXPECT_EQ(clampedRound<vigra::Int32>(2147483646.5), 2147483646);
    EXPECT_EQ(clampedRound<vigra::Int32>(2147483647.2), 2147483647);
    EXPECT_EQ(clampedRound<vigra::Int32>(-2147483648.3), std::numeric_limits<vigra::Int32>::min());
}

TEST(ClampedRound, FloatArgumentsAndNotANumber) {
    const float values[] = {32767.5f, -32768.6f, 0.5f, 1.5f, 2.5f, -2.5f, 1e10f};
    for (float v : values) {
        // A float argument must give the same result as its exact widening to double. 1e10f lies
        // outside both targets, where a bare cast to the integer type would be undefined
        // behaviour.
        EXPECT_EQ(clampedRound<vigra::Int16>(v), clampedRound<vigra::Int16>(static_cast<double>(v))) << v;
        EXPECT_EQ(clampedRound<vigra::Int32>(v), clampedRound<vigra::Int32>(static_cast<double>(v))) << v;
    }
    const double nan = std::numeric_limits<double>::quiet_NaN();
    // NaN compares false with any bound, so a plain clamp would not settle it; the expected result
    // is 0. Infinities go to the nearest bound.
    EXPECT_EQ(clampedRound<vigra::UInt8>(nan), 0);
    EXPECT_EQ(clampedRound<vigra::Int32>(nan), 0);
    EXPECT_EQ(clampedRound<vigra::UInt32>(std::numeric_limits<double>::infinity()), 4294967295u);
    EXPECT_EQ(clampedRound<vigra::Int16>(-std::numeric_limits<float>::infinity()), -32768);
}

TEST(PyramidFormat, SamplesIntoThePyramid) {
    // Samples of 8 and 16 bits are multiplied by 128: 255 * 128 = 32640 and 65535 * 128 = 8388480.
    // Samples of 32 bits keep their value.
    EXPECT_EQ(sampleToPyramid(vigra::UInt8(255)), 32640);
    EXPECT_EQ(sampleToPyramid(vigra::UInt8(1)), 128);
    EXPECT_EQ(sampleToPyramid(vigra::UInt8(0)), 0);
    EXPECT_EQ(sampleToPyramid(vigra::Int8(-128)), -16384);
    EXPECT_EQ(sampleToPyramid(vigra::Int8(127)), 16256);
    EXPECT_EQ(sampleToPyramid(vigra::UInt16(65535)), 8388480);
    EXPECT_EQ(sampleToPyramid(vigra::Int16(-32768)), -4194304);
    EXPECT_EQ(sampleToPyramid(vigra::UInt32(4294967295u)), 4294967295.0);
    EXPECT_EQ(sampleToPyramid(std::numeric_limits<vigra::Int32>::min()), -2147483648.0);
    // Floating-point samples enter the pyramid as natural logarithms, so 1.0 becomes 0.
    EXPECT_EQ(sampleToPyramid(1.0f), 0.0);
    EXPECT_EQ(sampleToPyramid(1.0), 0.0);
    // Zero, negative zero and negative samples have no finite logarithm and get a floor instead,
    // equal to ln(0.00001).
    for (double v : {0.0, -0.0, -3.0}) {
        EXPECT_EQ(sampleToPyramid(v), -11.512925464970229);
        EXPECT_EQ(sampleToPyramid(static_cast<float>(v)), -11.512925464970229);
    }
    // A float sample gives the logarithm rounded to single precision, a double sample the full
    // one, so the two differ from the eighth decimal on.
    EXPECT_EQ(sampleToPyramid(0.5f), -0.6931471824645996);
    EXPECT_EQ(sampleToPyramid(0.5), -0.6931471805599453);
    // The logarithm rounded to single precision: its value lies just below half a step from
    // -0x1.09b7c8p+1, where a single-precision logarithm may land on the neighbour instead.
    // Volatile, so that the compiler cannot fold the call with its own exact arithmetic.
    volatile float nearHalfStep = 0x1.00e722p-3f;
    EXPECT_EQ(sampleToPyramid(static_cast<float>(nearHalfStep)), -0x1.09b7c8p+1);
}

TEST(PyramidFormat, ConvertImageRgbAndGray) {
    vigra::BasicImage<vigra::RGBValue<vigra::UInt8>> rgb(2, 1);
    rgb(0, 0) = vigra::RGBValue<vigra::UInt8>(255, 1, 0);
    rgb(1, 0) = vigra::RGBValue<vigra::UInt8>(2, 3, 4);
    vigra::BasicImage<vigra::RGBValue<vigra::Int16>> rgbOut(2, 1);
    // Each channel is converted on its own with the factor 128, for example 3 * 128 = 384.
    convertToPyramid(srcImageRange(rgb), destImage(rgbOut));
    EXPECT_EQ(rgbOut(0, 0), vigra::RGBValue<vigra::Int16>(32640, 128, 0));
    EXPECT_EQ(rgbOut(1, 0), vigra::RGBValue<vigra::Int16>(256, 384, 512));

    vigra::BasicImage<float> gray(3, 1);
    gray(0, 0) = 1.0f;
    gray(1, 0) = 0.0f;
    gray(2, 0) = 0.5f;
    vigra::BasicImage<double> grayOut(3, 1);
    convertToPyramid(srcImageRange(gray), destImage(grayOut));
    EXPECT_EQ(grayOut(0, 0), 0.0);
    EXPECT_EQ(grayOut(1, 0), LogFloor);
    // The source type decides the precision: the output image is double, but the float input still
    // gives the single-precision logarithm.
    EXPECT_EQ(grayOut(2, 0), -0.6931471824645996);
}

TEST(PyramidFormat, Weights) {
    vigra::BasicImage<float> w(6, 1);
    const float weights[] = {255.0f, 0.0f, 1.0f / 256, 3.0f / 256, 256.0f, std::numeric_limits<float>::quiet_NaN()};
    for (int i = 0; i < 6; ++i) w(i, 0) = weights[i];
    vigra::BasicImage<vigra::Int16> w16(6, 1);
    vigra::BasicImage<vigra::Int32> w32(6, 1);
    weightToPyramid(srcImageRange(w), destImage(w16));
    weightToPyramid(srcImageRange(w), destImage(w32));
    // The Int16 scale is 128. A weight of 1/256 becomes 0.5 and rounds to the even 0, 3/256
    // becomes 1.5 and rounds to 2, and 256 becomes 32768 and is clamped to 32767. NaN turns into
    // weight 0.
    const vigra::Int16 expected16[] = {32640, 0, 0, 2, 32767, 0};
    // The Int32 scale is 32768, so small weights survive: 1/256 becomes 128 where Int16 has lost
    // it, and 256 fits without clamping.
    const vigra::Int32 expected32[] = {8355840, 0, 128, 384, 8388608, 0};
    for (int i = 0; i < 6; ++i) {
        EXPECT_EQ(w16(i, 0), expected16[i]) << i;
        EXPECT_EQ(w32(i, 0), expected32[i]) << i;
    }
}

TEST(PyramidFormat, ToFixedPoint) {
    // 255.999 * 128 is about 32767.87, which rounds to 32768 and is clamped to 32767.
    EXPECT_EQ(toFixedPoint<vigra::Int16>(255.999), 32767);
    EXPECT_EQ(toFixedPoint<vigra::Int16>(-300.0), -32768);
    EXPECT_EQ(toFixedPoint<vigra::Int16>(0.01), 1);
    EXPECT_EQ(toFixedPoint<vigra::Int16>(0.00390625), 0);
    // Unlike the weights, the scale stays 128 for Int32; the wider type just removes the clamping,
    // so -300 gives -38400.
    EXPECT_EQ(toFixedPoint<vigra::Int32>(255.999), 32768);
    EXPECT_EQ(toFixedPoint<vigra::Int32>(-300.0), -38400);
}

}  // namespace
