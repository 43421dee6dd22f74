#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <string>

#include <vigra/basicimage.hxx>
#include <vigra/rgbvalue.hxx>

#include "pyramid/reduce.h"
#include "pyramid_test_util.h"

namespace {

using Alpha = vigra::BasicImage<unsigned char>;
using pyramid_test::levelsMatch;

template <class Level>
void runReduce(bool wrap, const vigra::BasicImage<Level>& src, const Alpha& alpha, vigra::BasicImage<Level>& dest,
               Alpha& destAlpha)
{
    dest.resize((src.width() + 1) / 2, (src.height() + 1) / 2);
    destAlpha.resize(dest.size());
    reduce(wrap, vigra::srcImageRange(src), vigra::destImageRange(dest), vigra::destImageRange(destAlpha),
           vigra::srcImage(alpha));
}

template <class Level>
class ReduceTypedTest : public ::testing::Test {};
using LevelTypes = ::testing::Types<vigra::Int16, vigra::Int32, double, vigra::RGBValue<vigra::Int16>,
                                    vigra::RGBValue<vigra::Int32>, vigra::RGBValue<double>>;
TYPED_TEST_SUITE(ReduceTypedTest, LevelTypes);

// Every size from 2 x 2 up, both wrap settings, random values and masks (sparse, dense, full).
TYPED_TEST(ReduceTypedTest, MatchesDefinition)
{
    using Level = TypeParam;
    std::mt19937 rng(7);
    const double range = std::is_same<pyramid_test::ChannelOf<Level>, vigra::Int16>::value ? 32640 : 8388480;
    for (int w = 2; w <= 11; ++w) {
        for (int h = 2; h <= 9; ++h) {
            for (double opaque : {0.2, 0.8, 1.0}) {
                vigra::BasicImage<Level> src(w, h);
                Alpha alpha(w, h);
                pyramid_test::fillRandom(src, rng, -range, range);
                pyramid_test::fillAlpha(alpha, rng, opaque);
                for (bool wrap : {false, true}) {
                    vigra::BasicImage<Level> expected, actual;
                    Alpha expectedAlpha, actualAlpha;
                    pyramid_test::referenceReduce(wrap, src, alpha, expected, expectedAlpha);
                    runReduce(wrap, src, alpha, actual, actualAlpha);
                    ASSERT_TRUE(levelsMatch(expected, actual)) << w << "x" << h << " wrap " << wrap;
                    ASSERT_TRUE(levelsMatch(expectedAlpha, actualAlpha)) << w << "x" << h << " wrap " << wrap;
                }
            }
        }
    }
}

// A constant, fully opaque source gives the constant everywhere, exactly; also for level values
// whose sums overflow 32 bits.
TYPED_TEST(ReduceTypedTest, ConstantStaysConstant)
{
    using Level = TypeParam;
    using C = pyramid_test::ChannelOf<Level>;
    const C value = sizeof(C) == 2 ? C(-32768) : C(2000000000);
    for (bool wrap : {false, true}) {
        vigra::BasicImage<Level> src(13, 6, Level(value)), dest;
        Alpha alpha(13, 6, 255), destAlpha;
        runReduce(wrap, src, alpha, dest, destAlpha);
        for (auto it = dest.begin(); it != dest.end(); ++it) ASSERT_EQ(*it, Level(value));
        for (auto it = destAlpha.begin(); it != destAlpha.end(); ++it) ASSERT_EQ(*it, 255);
    }
}

TEST(ReduceTest, TooSmallSourceIsRefusedBeforeWriting)
{
    for (vigra::Size2D size : {vigra::Size2D(1, 5), vigra::Size2D(5, 1), vigra::Size2D(1, 1)}) {
        vigra::BasicImage<vigra::Int16> src(size, 100), dest(3, 3, 17);
        Alpha alpha(size, 255), destAlpha(3, 3, 9);
        try {
            reduce(false, vigra::srcImageRange(src), vigra::destIterRange(dest.upperLeft(), dest.upperLeft() + vigra::Diff2D((size.x + 1) / 2, (size.y + 1) / 2)),
                   vigra::destIterRange(destAlpha.upperLeft(), destAlpha.upperLeft() + vigra::Diff2D((size.x + 1) / 2, (size.y + 1) / 2)),
                   vigra::srcImage(alpha));
            FAIL() << "no exception";
        } catch (const vigra::PreconditionViolation& e) {
            EXPECT_EQ(std::string(e.what()), "\nPrecondition violation!\nsrc image too small in reduce\n");
        }
        for (auto it = dest.begin(); it != dest.end(); ++it) EXPECT_EQ(*it, 17);
        for (auto it = destAlpha.begin(); it != destAlpha.end(); ++it) EXPECT_EQ(*it, 9);
    }
}

TEST(ReduceTest, DestinationOfAnotherSizeIsRefused)
{
    vigra::BasicImage<vigra::Int16> src(6, 6), dest(2, 3);
    Alpha alpha(6, 6, 255), destAlpha(3, 3);
    EXPECT_THROW(reduce(false, vigra::srcImageRange(src), vigra::destImageRange(dest), vigra::destImageRange(destAlpha),
                        vigra::srcImage(alpha)),
                 vigra::PreconditionViolation);
}

// The 2 x 2 example: one destination pixel, weights 36 24 24 16 (100) without wrap-around,
// 48 48 32 32 (160) with it.
TEST(ReduceTest, TwoByTwo)
{
    vigra::BasicImage<double> src(2, 2), dest;
    src(0, 0) = 1;
    src(1, 0) = 10;
    src(0, 1) = 100;
    src(1, 1) = 1000;
    Alpha alpha(2, 2, 255), destAlpha;
    runReduce(false, src, alpha, dest, destAlpha);
    ASSERT_EQ(dest.size(), vigra::Size2D(1, 1));
    EXPECT_DOUBLE_EQ(dest(0, 0), (36 * 1 + 24 * 10 + 24 * 100 + 16 * 1000) / 100.0);
    EXPECT_EQ(destAlpha(0, 0), 255);
    runReduce(true, src, alpha, dest, destAlpha);
    EXPECT_DOUBLE_EQ(dest(0, 0), (48 * 1 + 48 * 10 + 32 * 100 + 32 * 1000) / 160.0);
}

struct ColumnCase {
    int width;
    bool wrap;
    double expected;  // mean at the last destination column of a row holding 1, 2, 3, ...
};

TEST(ReduceTest, LastColumnWindow)
{
    // Width 5, centre 4: columns 2 3 4 weigh 1 4 6 (11); with wrap-around also 0 (4) and 1 (1),
    // 16.  Width 4, centre 2: columns 0 1 2 3 weigh 1 4 6 4 (15); with wrap-around column 0 once
    // more (1), 16.
    const ColumnCase cases[] = {
        {5, false, (1 * 3 + 4 * 4 + 6 * 5) / 11.0},
        {5, true, (1 * 3 + 4 * 4 + 6 * 5 + 4 * 1 + 1 * 2) / 16.0},
        {4, false, (1 * 1 + 4 * 2 + 6 * 3 + 4 * 4) / 15.0},
        {4, true, (1 * 1 + 4 * 2 + 6 * 3 + 4 * 4 + 1 * 1) / 16.0},
    };
    for (const ColumnCase& c : cases) {
        vigra::BasicImage<double> src(c.width, 2), dest;
        for (int x = 0; x < c.width; ++x) src(x, 0) = src(x, 1) = x + 1;
        Alpha alpha(c.width, 2, 255), destAlpha;
        runReduce(c.wrap, src, alpha, dest, destAlpha);
        EXPECT_DOUBLE_EQ(dest(dest.width() - 1, 0), c.expected) << c.width << " " << c.wrap;
    }
}

// Destination weights in a full source: (1, 1) weighs 256, (0, 0) 121 (11 x 11); the first row
// takes source rows 0, 1 and 2 with 6, 4 and 1, also with wrap-around.
TEST(ReduceTest, WindowWeights)
{
    vigra::BasicImage<vigra::Int32> src(7, 7, vigra::Int32(0)), dest;
    Alpha alpha(7, 7, 255), destAlpha;
    // A single 25600 at (2, 2): destination (1, 1) gets 25600 * 36 / 256, (0, 0) 25600 * 1 / 121.
    src(2, 2) = 25600;
    runReduce(false, src, alpha, dest, destAlpha);
    EXPECT_EQ(dest(1, 1), 25600 * 36 / 256);
    EXPECT_EQ(dest(0, 0), 25600 / 121);
    // Rows 0..2 with 6 4 1: a column of values 1000, 100, 10 (and 0 below) weighs
    // (6000 + 400 + 10) / 11 in the first row whatever the wrap setting.
    for (bool wrap : {false, true}) {
        vigra::BasicImage<vigra::Int32> col(4, 5, vigra::Int32(0));
        for (int x = 0; x < 4; ++x) {
            col(x, 0) = 1100;
            col(x, 1) = 110;
            col(x, 2) = 11;
        }
        Alpha full(4, 5, 255);
        runReduce(wrap, col, full, dest, destAlpha);
        EXPECT_EQ(dest(0, 0), (6 * 1100 + 4 * 110 + 11) / 11) << wrap;
    }
}

TEST(ReduceTest, MaskRules)
{
    // No present pixel: 0 and alpha 0 whatever lies under the transparent pixels; a single
    // present pixel gives exactly its value; alpha 1..254 counts as present.
    vigra::BasicImage<vigra::RGBValue<vigra::Int16>> src(6, 6, vigra::RGBValue<vigra::Int16>(999, -999, 5)), dest;
    Alpha alpha(6, 6, static_cast<unsigned char>(0)), destAlpha;
    alpha(4, 4) = 1;
    src(4, 4) = vigra::RGBValue<vigra::Int16>(-5, 7, 12345);
    runReduce(false, src, alpha, dest, destAlpha);
    EXPECT_EQ(dest(0, 0), vigra::RGBValue<vigra::Int16>(0, 0, 0));
    EXPECT_EQ(destAlpha(0, 0), 0);
    EXPECT_EQ(dest(2, 2), vigra::RGBValue<vigra::Int16>(-5, 7, 12345));
    EXPECT_EQ(dest(1, 1), vigra::RGBValue<vigra::Int16>(-5, 7, 12345));
    EXPECT_EQ(destAlpha(2, 2), 255);
    EXPECT_EQ(destAlpha(1, 2), 255);
}

TEST(ReduceTest, NegativeMeanTruncatesTowardZero)
{
    // Two present pixels of weight 1 each (the corners (0, 0) and (4, 0) of the window of
    // destination (1, 1)): -7 / 2 gives -3.
    vigra::BasicImage<vigra::Int16> src(5, 5, vigra::Int16(0)), dest;
    Alpha alpha(5, 5, static_cast<unsigned char>(0)), destAlpha;
    alpha(0, 0) = alpha(4, 0) = 255;
    src(0, 0) = -3;
    src(4, 0) = -4;
    runReduce(false, src, alpha, dest, destAlpha);
    EXPECT_EQ(dest(1, 1), -3);
}

}  // namespace
