// Conversion out of the pyramid formats: dithering rules, draw order, masking.
#include <cmath>
#include <random>

#include <gtest/gtest.h>
#include <vigra/basicimage.hxx>
#include <vigra/rgbvalue.hxx>

#include "cli/settings.h"
#include "io/from_pyramid.h"

namespace {

// The conversions draw from the global RandomGenerator, so the number of draws is part of the
// behaviour under test: one draw too many or too few would change the dithering of all later
// pixels.
class FromPyramidTest : public ::testing::Test {
protected:
    void SetUp() override { resetGlobalSettings(); }
    void TearDown() override { resetGlobalSettings(); }

    // Expects conversion by f to draw exactly `draws` numbers.
    template <class F>
    void expectDraws(F f, int draws) {
        // The copy is taken before f runs and moved ahead by the expected count. Comparing whole
        // generator states afterwards catches missing draws as well as extra ones.
        boost::random::mt19937 expected = RandomGenerator;
        expected.discard(draws);
        f();
        EXPECT_TRUE(RandomGenerator == expected) << "draws differ from " << draws;
    }
};

TEST_F(FromPyramidTest, FixedPointWithoutDraws) {
    struct Case {
        int c;
        int expected;
    };
    // There are 7 fractional bits, 128 steps per unit. A fraction below 32 rounds down and one
    // from 96 rounds up, without a draw: 10 * 128 + 31 gives 10, 10 * 128 + 96 gives 11. 32767 is
    // 255 + 127/128, which would round to 256 and is clamped to 255.
    const Case uint8Cases[] = {{32640, 255}, {32767, 255}, {0, 0}, {-1, 0}, {128 * 10 + 31, 10}, {128 * 10 + 96, 11}};
    for (const Case& c : uint8Cases) {
        expectDraws([&] { EXPECT_EQ(ditherFixedPoint<vigra::UInt8>(static_cast<vigra::Int16>(c.c)), c.expected) << c.c; },
                    0);
    }
    // The signed range has the same scale: -16384 is -128 * 128, and 16383 is 127 + 127/128,
    // clamped to 127.
    const Case int8Cases[] = {{-16384, -128}, {-16385, -128}, {16383, 127}};
    for (const Case& c : int8Cases) {
        expectDraws([&] { EXPECT_EQ(ditherFixedPoint<vigra::Int8>(static_cast<vigra::Int16>(c.c)), c.expected) << c.c; },
                    0);
    }
    // 65535 * 128 = 8388480, so the wider type also has 7 fractional bits.
    expectDraws([] { EXPECT_EQ(ditherFixedPoint<vigra::UInt16>(vigra::Int32(8388480)), 65535); }, 0);
    expectDraws([] { EXPECT_EQ(ditherFixedPoint<vigra::UInt16>(vigra::Int32(8388607)), 65535); }, 0);
    expectDraws([] { EXPECT_EQ(ditherFixedPoint<vigra::Int16>(vigra::Int32(-4194304)), -32768); }, 0);
}

TEST_F(FromPyramidTest, FixedPointBandDrawsOnce) {
    // -200: q = -2, f = 56, so -2 or -1, both clamped to 0.
    expectDraws([] { EXPECT_EQ(ditherFixedPoint<vigra::UInt8>(vigra::Int16(-200)), 0); }, 1);
    for (int i = 0; i < 200; ++i) {
        // The copy reveals the number that the conversion will draw next, without moving the real
        // generator.
        boost::random::mt19937 probe = RandomGenerator;
        const uint32_t r = probe();
        const int f = 32 + i % 64;
        // The threshold lies between 32 and 95. With f = 40 the value rounds up when r & 63 is at
        // most 8, 9 chances in 64; with f = 32 it is 1 in 64.
        const int expected = f >= 32 + static_cast<int>(r & 63) ? 11 : 10;
        expectDraws([&] { EXPECT_EQ(ditherFixedPoint<vigra::UInt8>(static_cast<vigra::Int16>(1280 + f)), expected); }, 1);
    }
    // f = 95 rounds up whatever is drawn.
    for (int i = 0; i < 50; ++i) {
        EXPECT_EQ(ditherFixedPoint<vigra::UInt8>(vigra::Int16(1280 + 95)), 11);
    }
}

TEST_F(FromPyramidTest, RealDithering) {
    expectDraws([] { EXPECT_EQ(clampedRound<vigra::UInt32>(ditherReal(3.25)), 3u); }, 0);
    expectDraws([] { EXPECT_EQ(clampedRound<vigra::UInt32>(ditherReal(3.8)), 4u); }, 0);
    for (int i = 0; i < 20; ++i) {
        // 3.75 still belongs to the random band: it uses up a number although the result is 4 for
        // whatever is drawn. 3.8 above does not draw.
        expectDraws([] { EXPECT_EQ(ditherReal(3.75), 4.0); }, 1);
        boost::random::mt19937 probe = RandomGenerator;
        const uint32_t r = probe();
        // At one half the lower half of the 32-bit range rounds up and the upper half rounds down.
        expectDraws([&] { EXPECT_EQ(ditherReal(3.5), r <= 2147483647u ? 4.0 : 3.0); }, 1);
        expectDraws([] { EXPECT_EQ(clampedRound<vigra::UInt32>(ditherReal(-0.5)), 0u); }, 1);
        // ditherReal may return 4294967296, one beyond the type; the clamping comes afterwards, in
        // clampedRound. The draw is made even though both outcomes end at the same value.
        expectDraws([] { EXPECT_EQ(clampedRound<vigra::UInt32>(ditherReal(4294967295.6)), 4294967295u); }, 1);
    }
}

TEST_F(FromPyramidTest, LogarithmicFormatComesBackByTheExponential) {
    // LogFloor is the logarithm of 0.00001, and the conversion is a plain exponential.
    EXPECT_DOUBLE_EQ(FromPyramidSample<double>::convert(LogFloor), 0.00001);
    EXPECT_FLOAT_EQ(FromPyramidSample<float>::convert(LogFloor), 0.00001f);
    EXPECT_EQ(FromPyramidSample<double>::convert(0.0), 1.0);
    EXPECT_EQ(FromPyramidSample<float>::convert(0.0), 1.0f);
    EXPECT_DOUBLE_EQ(FromPyramidSample<double>::convert(std::log(1.5)), 1.5);  // no clamping
}

TEST_F(FromPyramidTest, MaskedRgbDrawOrder) {
    typedef vigra::RGBValue<vigra::Int16> P;
    vigra::BasicImage<P> src(3, 2);
    vigra::BasicImage<vigra::UInt8> mask(3, 2, vigra::UInt8(1));
    mask(1, 0) = 0;
    // Every channel in the random band, with its own integer part.
    for (int y = 0; y < 2; ++y)
        for (int x = 0; x < 3; ++x) {
            // Steps of 30 keep the integer parts of pixels and channels distinct. The largest
            // value, 153 * 128 + 64 = 19648, still fits into Int16.
            const int base = (y * 3 + x) * 30;
            src(x, y) = P((base + 1) * 128 + 64, (base + 2) * 128 + 64, (base + 3) * 128 + 64);
        }
    typedef vigra::RGBValue<vigra::UInt8> D;
    vigra::BasicImage<D> dest(3, 2, D(7, 7, 7));
    RandomGenerator.discard(17);
    // This copy must follow the discard and precede the conversion, so that both generators start
    // from the same state.
    boost::random::mt19937 reference = RandomGenerator;
    convertFromPyramidIf(srcImageRange(src), maskImage(mask), destImage(dest));
    for (int y = 0; y < 2; ++y)
        for (int x = 0; x < 3; ++x) {
            // The masked pixel keeps its old colour and takes no number from the reference, so it
            // must not draw either.
            if (x == 1 && y == 0) {
                EXPECT_EQ(dest(x, y), D(7, 7, 7));
                continue;
            }
            int channel[3];
            // Channels draw in the order blue, green, red. With f = 64 a channel rounds up when r
            // & 63 is at most 32.
            for (int c = 2; c >= 0; --c) {
                const uint32_t r = reference();
                const int q = (y * 3 + x) * 30 + c + 1;
                channel[c] = 64 >= 32 + static_cast<int>(r & 63) ? q + 1 : q;
            }
            EXPECT_EQ(dest(x, y), D(channel[0], channel[1], channel[2])) << x << "," << y;
        }
    // Equal states mean 15 draws in total, three for each of the five unmasked pixels.
    EXPECT_TRUE(RandomGenerator == reference);
}

TEST_F(FromPyramidTest, GrayThirtyTwoBitAndFloat) {
    vigra::BasicImage<double> src(4, 1);
    src(0, 0) = -5.0;
    src(1, 0) = 2147483647.9;
    src(2, 0) = 10.1;
    src(3, 0) = 12.5;
    vigra::BasicImage<vigra::UInt8> mask(4, 1, vigra::UInt8(255));
    vigra::BasicImage<vigra::Int32> dest(4, 1);
    boost::random::mt19937 reference = RandomGenerator;
    convertFromPyramidIf(srcImageRange(src), maskImage(mask), destImage(dest));
    EXPECT_EQ(dest(0, 0), -5);
    EXPECT_EQ(dest(1, 0), 2147483647);
    EXPECT_EQ(dest(2, 0), 10);
    // The reference's first number decides this last pixel, which shows that the three before it
    // drew nothing: -5.0 is whole, and .9 and .1 lie outside the random band.
    EXPECT_EQ(dest(3, 0), reference() <= 2147483647u ? 13 : 12);

    vigra::BasicImage<float> fdest(4, 1);
    // For a floating-point destination the source is taken as a logarithm, so 0 becomes exp(0) =
    // 1. The other pixels keep their values from above and are not checked.
    src(0, 0) = 0.0;
    convertFromPyramidIf(srcImageRange(src), maskImage(mask), destImage(fdest));
    EXPECT_EQ(fdest(0, 0), 1.0f);
}

}  // namespace
