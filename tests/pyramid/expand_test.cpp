/*
 * Checks the step that enlarges a w x h pyramid level to 2w-1 or 2w columns and 2h-1 or 2h rows
 * and adds it to, or subtracts it from, a destination in place. The tests reach expand through
 * runExpand, and the helper expansion adds to a zero image to show the enlarged level by itself.
 * Typed tests compare against a reference implementation and check constants for scalar and RGB
 * levels of three channel types. The others pin hand-computable values, overflow behaviour,
 * channel independence and the refusal of wrong sizes.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <vector>

#include <vigra/basicimage.hxx>
#include <vigra/error.hxx>
#include <vigra/rgbvalue.hxx>

#include "pyramid/expand.h"
#include "pyramid_test_util.h"

namespace {

using pyramid_test::levelsMatch;
using Rgb16 = vigra::RGBValue<vigra::Int16>;
using Rgb32 = vigra::RGBValue<vigra::Int32>;

// Turns the run-time flag add into the template argument of expand, so tests can loop over both
// forms. dest is input and output: it holds the image to combine with and receives the sum, or
// dest minus the expansion.
template <class Level>
void runExpand(bool add, bool wrap, const vigra::BasicImage<Level>& src, vigra::BasicImage<Level>& dest)
{
    if (add) {
        expand<true>(wrap, vigra::srcImageRange(src), vigra::destImageRange(dest));
    } else {
        expand<false>(wrap, vigra::srcImageRange(src), vigra::destImageRange(dest));
    }
}

// Expansion alone: the adding form onto a destination of zeros.
template <class Level>
vigra::BasicImage<Level> expansion(bool wrap, const vigra::BasicImage<Level>& src, int W, int H)
{
    // Zeros leave the expansion unchanged when it is added; the subtracting form would negate it.
    // W and H must be sizes that expand accepts for src.
    vigra::BasicImage<Level> dest(W, H, vigra::NumericTraits<Level>::zero());
    runExpand(true, wrap, src, dest);
    return dest;
}

// Fills the image row by row. values must hold exactly w * h entries: the copy does not check the
// count, and extra ones would be written past the end.
template <class Level>
vigra::BasicImage<Level> image(int w, int h, std::vector<Level> values)
{
    vigra::BasicImage<Level> img(w, h);
    std::copy(values.begin(), values.end(), img.begin());
    return img;
}

template <class Level>
class ExpandTypedTest : public ::testing::Test {};
using LevelTypes = ::testing::Types<vigra::Int16, vigra::Int32, double, Rgb16, Rgb32, vigra::RGBValue<double>>;
// Runs each typed test once per listed type, so a new level type needs only an entry in the list.
TYPED_TEST_SUITE(ExpandTypedTest, LevelTypes);

// Every source size up to 7 x 5, both destination parities, both forms and wrap settings, on
// random sources and destinations.
TYPED_TEST(ExpandTypedTest, MatchesDefinition)
{
    using Level = TypeParam;
    // A fixed seed repeats the same images on every run, so a reported failure can be reproduced.
    std::mt19937 rng(11);
    // The channel size picks the range: 16-bit channels stay within 32640, while 32-bit and double
    // channels use the larger one.
    const double range = sizeof(pyramid_test::ChannelOf<Level>) == 2 ? 32640 : 8388480;
    for (int w = 1; w <= 7; ++w) {
        for (int h = 1; h <= 5; ++h) {
            vigra::BasicImage<Level> src(w, h);
            pyramid_test::fillRandom(src, rng, -range, range);
            // A source of width w fits exactly two destination widths, 2w - 1 and 2w; for w = 1
            // these are 1 and 2. Heights follow the same rule.
            for (int W : {2 * w - 1, 2 * w}) {
                for (int H : {2 * h - 1, 2 * h}) {
                    vigra::BasicImage<Level> dest(W, H);
                    pyramid_test::fillRandom(dest, rng, -range, range);
                    for (bool add : {true, false}) {
                        for (bool wrap : {false, true}) {
                            // Both runs change their destination, so each starts from its own copy
                            // and dest stays intact for the next combination.
                            vigra::BasicImage<Level> expected(dest), actual(dest);
                            pyramid_test::referenceExpand(add, wrap, src, expected);
                            runExpand(add, wrap, src, actual);
                            ASSERT_TRUE(levelsMatch(expected, actual))
                                << w << "x" << h << " -> " << W << "x" << H << " add " << add << " wrap " << wrap;
                        }
                    }
                }
            }
        }
    }
}

// A constant expands to itself at every size, borders included; also for 32-bit values whose
// sums need more than 32 bits.
TYPED_TEST(ExpandTypedTest, ConstantStaysConstant)
{
    using Level = TypeParam;
    using C = pyramid_test::ChannelOf<Level>;
    // Adding just two values of 1500000000 gives 3000000000, beyond a signed 32-bit integer, so
    // the intermediate sums must be wider than the level. Doubles take this branch too.
    const C value = sizeof(C) == 2 ? C(-32000) : C(1500000000);
    for (int w = 1; w <= 5; ++w) {
        for (int h = 1; h <= 3; ++h) {
            const vigra::BasicImage<Level> src(w, h, Level(value));
            for (int W : {2 * w - 1, 2 * w}) {
                for (int H : {2 * h - 1, 2 * h}) {
                    for (bool wrap : {false, true}) {
                        const vigra::BasicImage<Level> out = expansion(wrap, src, W, H);
                        for (auto it = out.begin(); it != out.end(); ++it) {
                            ASSERT_EQ(*it, Level(value)) << w << "x" << h << " -> " << W << "x" << H << " " << wrap;
                        }
                    }
                }
            }
        }
    }
}

TEST(ExpandTest, OneRowExamples)
{
    // Even columns weigh the sources 1, 6, 1 and odd ones 4, 4, divided by the sum of the weights
    // actually used. Without wrap-around, column 0 has no left neighbour: (6 * 0 + 110) / 7 =
    // 15.7, cut to 15. With it, width 4 gives (110 + 6 * 0 + 110) / 8 = 27.5, cut to 27.
    const auto src = image<vigra::Int16>(2, 1, {0, 110});
    struct Case {
        int W;
        bool wrap;
        std::vector<vigra::Int16> expected;
    };
    const Case cases[] = {
        {4, false, {15, 55, 94, 110}},
        {4, true, {27, 55, 82, 55}},
        {3, true, {50, 55, 60}},
        {3, false, {15, 55, 94}},
    };
    for (const Case& c : cases) {
        const auto out = expansion(c.wrap, src, c.W, 1);
        EXPECT_EQ(std::vector<vigra::Int16>(out.begin(), out.end()), c.expected) << c.W << " " << c.wrap;
        // A one-row source gives both destination rows the same values.
        const auto two = expansion(c.wrap, src, c.W, 2);
        EXPECT_EQ(std::vector<vigra::Int16>(two.begin(), two.begin() + c.W), c.expected);
        EXPECT_EQ(std::vector<vigra::Int16>(two.begin() + c.W, two.end()), c.expected);
    }
    // Doubles keep the fractions, so the quotients 110/7 and 660/7 appear uncut where integers
    // give 15 and 94.
    const auto real = expansion(false, image<double>(2, 1, {0, 110}), 4, 1);
    EXPECT_EQ(std::vector<double>(real.begin(), real.end()), (std::vector<double>{110.0 / 7, 55, 660.0 / 7, 110}));
}

TEST(ExpandTest, TwoByTwo)
{
    const auto src = image<vigra::Int16>(2, 2, {100, 200, 300, 400});
    // The weights of both directions multiply and the total is divided once. The first pixel is
    // (36 * 100 + 6 * 200 + 6 * 300 + 400) / 49 = 142.86, cut to 142.
    const std::vector<vigra::Int16> even = {142, 178, 214, 228, 214, 250, 285, 300,
                                            285, 321, 357, 371, 314, 350, 385, 400};
    const auto out = expansion(false, src, 4, 4);
    EXPECT_EQ(std::vector<vigra::Int16>(out.begin(), out.end()), even);
    // Without wrap-around an odd size is the upper-left part of the even one.
    const auto odd = expansion(false, src, 3, 3);
    for (int y = 0; y < 3; ++y)
        for (int x = 0; x < 3; ++x) EXPECT_EQ(odd(x, y), even[y * 4 + x]);
}

TEST(ExpandTest, TruncatesTowardZeroAndSpreadsSinglePixel)
{
    // The exact values are -6/7, -1/2, -1/7 and 0. Cutting toward zero makes all of them 0;
    // rounding down would leave -1 in three columns.
    const auto zero = expansion(false, image<vigra::Int16>(2, 1, {-1, 0}), 4, 2);
    for (auto v : zero) EXPECT_EQ(v, 0);
    for (int W : {1, 2})
        for (int H : {1, 2})
            for (bool wrap : {false, true}) {
                // A single source pixel has no neighbours to blend with, so every destination
                // pixel gets 3 + 10, with or without wrap-around.
                vigra::BasicImage<vigra::Int32> dest(W, H, vigra::Int32(3));
                runExpand(true, wrap, image<vigra::Int32>(1, 1, {10}), dest);
                for (auto v : dest) EXPECT_EQ(v, 13);
            }
}

// Combining: 16-bit levels saturate in both forms, 32-bit levels keep the low 32 bits.
TEST(ExpandTest, Combining)
{
    // 30000 + 30000 = 60000 exceeds the Int16 range and stops at 32767 instead of wrapping to a
    // negative number.
    vigra::BasicImage<vigra::Int16> d16(4, 4, vigra::Int16(30000));
    runExpand(true, false, vigra::BasicImage<vigra::Int16>(2, 2, vigra::Int16(30000)), d16);
    for (auto v : d16) EXPECT_EQ(v, 32767);

    // The middle channel stays at 5 while the outer two hit opposite limits, so saturation works
    // per channel.
    vigra::BasicImage<Rgb16> rgb(4, 4, Rgb16(30000, 5, -30000));
    runExpand(true, false, vigra::BasicImage<Rgb16>(2, 2, Rgb16(30000, 0, -30000)), rgb);
    for (auto v : rgb) EXPECT_EQ(v, Rgb16(32767, 5, -32768));

    // The destination is filled anew because the previous run left saturated values in it.
    rgb = vigra::BasicImage<Rgb16>(4, 4, Rgb16(30000, 7, -30000));
    // Subtracting a negative expansion overflows upward: 30000 - (-10000) = 40000, held at 32767.
    runExpand(false, true, vigra::BasicImage<Rgb16>(2, 2, Rgb16(-10000, 0, 10000)), rgb);
    for (auto v : rgb) EXPECT_EQ(v, Rgb16(32767, 7, -32768));

    // The same numbers with 32-bit channels fit, so 40000 and -40000 come out unclamped.
    vigra::BasicImage<Rgb32> rgb32(4, 4, Rgb32(30000, 7, -30000));
    runExpand(false, false, vigra::BasicImage<Rgb32>(2, 2, Rgb32(-10000, 0, 10000)), rgb32);
    for (auto v : rgb32) EXPECT_EQ(v, Rgb32(40000, 7, -40000));

    vigra::BasicImage<vigra::Int32> d32(3, 3, vigra::Int32(INT32_MAX));
    runExpand(true, false, vigra::BasicImage<vigra::Int32>(2, 2, vigra::Int32(2)), d32);
    // INT32_MAX + 2 wraps to INT32_MIN + 1. The subtraction that follows wraps back to INT32_MAX,
    // so the 32-bit form can be undone exactly, which saturation would prevent.
    for (auto v : d32) EXPECT_EQ(v, INT32_MIN + 1);
    runExpand(false, false, vigra::BasicImage<vigra::Int32>(2, 2, vigra::Int32(2)), d32);
    for (auto v : d32) EXPECT_EQ(v, INT32_MAX);
}

TEST(ExpandTest, RgbExamples)
{
    // The third channel mixes signs: (6 * -110 + 220) / 7 = -62.9 becomes -62, and with
    // wrap-around (220 - 660 + 220) / 8 = -27.5 becomes -27. Negative results are cut toward zero
    // as well.
    const auto src = image<Rgb16>(2, 1, {Rgb16(0, 110, -110), Rgb16(110, 0, 220)});
    const auto plain = expansion(false, src, 4, 1);
    EXPECT_EQ(std::vector<Rgb16>(plain.begin(), plain.end()),
              (std::vector<Rgb16>{Rgb16(15, 94, -62), Rgb16(55, 55, 55), Rgb16(94, 15, 172), Rgb16(110, 0, 220)}));
    const auto wrapped = expansion(true, src, 4, 1);
    EXPECT_EQ(std::vector<Rgb16>(wrapped.begin(), wrapped.end()),
              (std::vector<Rgb16>{Rgb16(27, 82, -27), Rgb16(55, 55, 55), Rgb16(82, 27, 137), Rgb16(55, 55, 55)}));

    // Combines an odd width with an even height. Subtracting a constant from zeros must give its
    // negative everywhere, whatever the border weights are.
    vigra::BasicImage<Rgb32> dest(5, 6, Rgb32(0, 0, 0));
    runExpand(false, true, vigra::BasicImage<Rgb32>(3, 3, Rgb32(100, -7, 3)), dest);
    for (auto v : dest) EXPECT_EQ(v, Rgb32(-100, 7, -3));
}

// Every channel of an RGB level gets, to the last bit, what the scalar form gives for that
// channel alone; doubles included.
TEST(ExpandTest, RgbChannelsAreIndependentImages)
{
    using RgbD = vigra::RGBValue<double>;
    std::mt19937 rng(3);
    for (int w : {1, 2, 5}) {
        for (int h : {1, 3}) {
            vigra::BasicImage<RgbD> src(w, h);
            vigra::BasicImage<RgbD> dest(2 * w - 1, 2 * h);
            pyramid_test::fillRandom(src, rng, -20, 20);
            pyramid_test::fillRandom(dest, rng, -20, 20);
            for (bool add : {true, false}) {
                for (bool wrap : {false, true}) {
                    // A fresh copy per combination keeps dest unchanged, so the scalar runs below
                    // start from the same values.
                    vigra::BasicImage<RgbD> rgb(dest);
                    runExpand(add, wrap, src, rgb);
                    for (int k = 0; k < 3; ++k) {
                        // Channel k of both source and destination is copied into scalar images,
                        // because the destination takes part in the result.
                        vigra::BasicImage<double> s(src.size()), d(dest.size());
                        for (int i = 0; i < src.width() * src.height(); ++i) s.begin()[i] = src.begin()[i][k];
                        for (int i = 0; i < dest.width() * dest.height(); ++i) d.begin()[i] = dest.begin()[i][k];
                        runExpand(add, wrap, s, d);
                        // Equality is exact, so the RGB and scalar paths must carry out their
                        // floating-point operations in an equivalent order; regrouping sums in
                        // only one of them can break this test.
                        for (int i = 0; i < dest.width() * dest.height(); ++i) ASSERT_EQ(d.begin()[i], rgb.begin()[i][k]);
                    }
                }
            }
        }
    }
}

TEST(ExpandTest, WrongDestinationSizeIsRefused)
{
    // A 4 x 4 source allows widths 7 and 8. Widths 6 and 9 lie just outside on either side, while
    // the height 8 is valid, so the width alone causes the refusal.
    vigra::BasicImage<vigra::Int16> src(4, 4), small(6, 8), large(9, 8);
    EXPECT_THROW(runExpand(true, false, src, small), vigra::PreconditionViolation);
    EXPECT_THROW(runExpand(true, false, src, large), vigra::PreconditionViolation);
}

}  // namespace
