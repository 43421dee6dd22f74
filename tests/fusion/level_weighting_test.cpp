// The per-level steps of the blending on small cached levels.
#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <random>
#include <vector>

#include <gtest/gtest.h>
#include <vigra/rgbvalue.hxx>

#include "cache/cached_file_image.h"
#include "fusion/level_weighting.h"
#include "io/sample_traits.h"
#include "pyramid/gaussian_pyramid.h"
#include "support/vector_paths.h"

namespace {

// Checks the steps that weight, add and normalise levels, on images one row high. The helper row
// builds such an image from a vector and values reads it back, so tests can compare whole vectors.
// The earlier tests use figures worked out by hand; the later ones hold a combined or vector form
// against a simpler one, either two separate calls or a functor applied per pixel. The scaling,
// accumulating and normalising calls write into their first argument, so a test keeps a copy or
// builds a fresh image where it needs the old values again.
template <class T>
std::unique_ptr<vigra::CachedFileImage<T>> row(const std::vector<T>& values) {
    std::unique_ptr<vigra::CachedFileImage<T>> image(new vigra::CachedFileImage<T>(static_cast<int>(values.size()), 1));
    for (size_t x = 0; x < values.size(); ++x) (*image)(static_cast<int>(x), 0) = values[x];
    return image;
}

template <class T>
std::vector<T> values(const vigra::CachedFileImage<T>& image) {
    std::vector<T> v;
    for (int x = 0; x < image.width(); ++x) v.push_back(image(x, 0));
    return v;
}

TEST(ScaleLevelByWeight, QuotientFirstThenRoundedToNearestEven) {
    // A weight of 16320 is half of 32640, so 5, 3, -5 and 7 land on the ties 2.5, 1.5, -2.5 and
    // 3.5, which go to the even 2, 2, -2 and 4. A weight above the full one enlarges: 20000 *
    // 32767 / 32640 is about 20077.8, hence 20078.
    auto level16 = row<vigra::Int16>({5, 3, -5, 7, 20000, -20000});
    auto weight16 = row<vigra::Int16>({16320, 16320, 16320, 16320, 32767, 32767});
    scaleLevelByWeight(*level16, *weight16, 32640.0);
    EXPECT_EQ(values(*level16), (std::vector<vigra::Int16>{2, 2, -2, 4, 20078, -20078}));

    auto level32 = row<vigra::Int32>({5, 7, 2000000000, 1});
    auto weight32 = row<vigra::Int32>({4177920, 4177920, 16711680, 8355840});
    scaleLevelByWeight(*level32, *weight32, 8355840.0);
    // Twice the full weight clamps to the 32-bit range.
    EXPECT_EQ(values(*level32), (std::vector<vigra::Int32>{2, 4, 2147483647, 1}));

    // Floating-point levels are not rounded: 1.5 at half weight stays 0.75.
    auto levelD = row<double>({1.5, -3.0});
    auto weightD = row<vigra::Int32>({4177920, 0});
    scaleLevelByWeight(*levelD, *weightD, 8355840.0);
    EXPECT_EQ(values(*levelD), (std::vector<double>{0.75, 0.0}));

    typedef vigra::RGBValue<vigra::Int16> Rgb;
    // One weight serves all three bands of a pixel, and each band is rounded on its own.
    auto levelRgb = row<Rgb>({Rgb(5, 3, -5)});
    auto weightRgb = row<vigra::Int16>({16320});
    scaleLevelByWeight(*levelRgb, *weightRgb, 32640.0);
    EXPECT_EQ(values(*levelRgb)[0], Rgb(2, 2, -2));
}

TEST(AccumulateLevel, IntegersSaturateDoublesArePlain) {
    // The first two sums would leave the 16-bit range and stop at its ends; 32000 + 767 reaches
    // 32767 exactly, without clamping.
    auto result16 = row<vigra::Int16>({32767, -32768, 100, 32000});
    auto added16 = row<vigra::Int16>({1, -1, -300, 767});
    accumulateLevel(*result16, *added16);
    EXPECT_EQ(values(*result16), (std::vector<vigra::Int16>{32767, -32768, -200, 32767}));
    EXPECT_EQ(values(*added16), (std::vector<vigra::Int16>{1, -1, -300, 767}));

    // The minimum is written as a difference because the literal 2147483648 does not fit a 32-bit
    // int.
    auto result32 = row<vigra::Int32>({2147483647, -2147483647 - 1, 5});
    auto added32 = row<vigra::Int32>({1, -1, 7});
    accumulateLevel(*result32, *added32);
    EXPECT_EQ(values(*result32), (std::vector<vigra::Int32>{2147483647, -2147483647 - 1, 12}));

    auto resultD = row<double>({1e300, 0.25});
    auto addedD = row<double>({1e300, 0.5});
    accumulateLevel(*resultD, *addedD);
    EXPECT_EQ(values(*resultD), (std::vector<double>{2e300, 0.75}));

    typedef vigra::RGBValue<vigra::Int16> Rgb;
    auto resultRgb = row<Rgb>({Rgb(32767, 0, -32768)});
    auto addedRgb = row<Rgb>({Rgb(10, 10, -10)});
    accumulateLevel(*resultRgb, *addedRgb);
    EXPECT_EQ(values(*resultRgb)[0], Rgb(32767, 10, -32768));
}

TEST(WeightPyramid, NotANumberWeightsEnterAsZero) {
    const float nan = std::numeric_limits<float>::quiet_NaN();
    // Converting NaN to an integer is undefined in C++, so it has to be replaced before that step.
    // With a single level, level 0 shows the converted weights directly: 255 becomes 255 * 128 =
    // 32640 in 16 bits and 255 * 32768 = 8355840 in 32 bits.
    auto weight = row<float>({nan, 255.0f, nan});
    auto mask = row<vigra::UInt8>({255, 255, 255});
    auto pyramid16 = buildWeightPyramid<vigra::Int16>(1, false, vigra::srcImageRange(*weight), vigra::srcImage(*mask));
    EXPECT_EQ(values(*(*pyramid16)[0]), (std::vector<vigra::Int16>{0, 32640, 0}));
    auto pyramid32 = buildWeightPyramid<vigra::Int32>(1, false, vigra::srcImageRange(*weight), vigra::srcImage(*mask));
    EXPECT_EQ(values(*(*pyramid32)[0]), (std::vector<vigra::Int32>{0, 8355840, 0}));
}

TEST(NormalizeWeights, SharesOfTheSumAndAnEqualShareWhereItIsZero) {
    const float nan = std::numeric_limits<float>::quiet_NaN();
    // Where the sum is 1, the weights 0.75 and 0.25 become 191.25 and 63.75. A NaN sum is treated
    // like a zero one: the weight 0.5 is ignored there and both inputs get 127.5.
    auto sum = row<float>({1.0f, 0.0f, nan, 2.0f});
    auto first = row<float>({0.75f, 0.0f, 0.5f, 2.0f});
    auto second = row<float>({0.25f, 0.0f, nan, 0.0f});
    normalizeWeights(*first, *sum, 2);
    // The same sum serves both inputs, so normalising the first must leave it unchanged.
    normalizeWeights(*second, *sum, 2);
    // 255 / 2 in floating point: the two shares add up to 255, not 254.
    EXPECT_EQ(values(*first), (std::vector<float>{191.25f, 127.5f, 127.5f, 255.0f}));
    EXPECT_EQ(values(*second), (std::vector<float>{63.75f, 127.5f, 127.5f, 0.0f}));

    auto third = row<float>({0.0f});
    auto zero = row<float>({0.0f});
    normalizeWeights(*third, *zero, 3);
    EXPECT_EQ(values(*third)[0], 85.0f);
    // The image now holds 85 from the call before, but under a zero sum the old weight has no
    // effect: the share is 255 / 64 = 3.984375.
    normalizeWeights(*third, *zero, 64);
    EXPECT_EQ(values(*third)[0], static_cast<float>(255.0 / 64));
}

// The one-pass form gives what weighting the added level and then accumulating it gives, and
// leaves the added level as it was.
TEST(AccumulateScaledLevel, EqualsScalingThenAccumulating) {
    const std::vector<vigra::Int16> level = {5, 3, -5, 7, 32767, -32768, 20000, 1};
    const std::vector<vigra::Int16> weights = {16320, 16320, 16320, 16320, 32640, 32640, 32767, 0};
    // The second pixel tells rounding before the addition from rounding after it: 3 at half weight
    // is 1.5, rounded to 2, and plus 1 gives 3, whereas 1.5 + 1 = 2.5 would round to 2. The
    // seventh saturates only in the addition, 20078 + 20000.
    const std::vector<vigra::Int16> start = {0, 1, -1, 100, 10, -10, 20000, 5};
    auto added = row<vigra::Int16>(level);
    auto weight = row<vigra::Int16>(weights);
    auto result = row<vigra::Int16>(start);
    accumulateScaledLevel(*result, *added, *weight, 32640.0);
    EXPECT_EQ(values(*added), level);

    auto scaled = row<vigra::Int16>(level);
    scaleLevelByWeight(*scaled, *weight, 32640.0);
    auto expected = row<vigra::Int16>(start);
    accumulateLevel(*expected, *scaled);
    EXPECT_EQ(values(*result), values(*expected));
    // Literal values as well, since the comparison above would also pass if both forms shared an
    // error.
    EXPECT_EQ(values(*result), (std::vector<vigra::Int16>{2, 3, -3, 104, 32767, -32768, 32767, 5}));

    typedef vigra::RGBValue<double> Rgb;
    auto addedRgb = row<Rgb>({Rgb(1.5, -3.0, 0.25)});
    auto weightRgb = row<vigra::Int32>({4177920});
    auto resultRgb = row<Rgb>({Rgb(1.0, 1.0, 1.0)});
    accumulateScaledLevel(*resultRgb, *addedRgb, *weightRgb, 8355840.0);
    EXPECT_EQ(values(*resultRgb)[0], Rgb(1.75, -0.5, 1.125));
}

// The vector lanes of the normalisation against the functor, on a row of odd width with sums
// that are positive, zero, negative, tiny and not a number.
TEST(NormalizeWeights, EveryLaneGivesTheFunctorsValue) {
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float specials[] = {0.0f, -0.0f, nan, -1.0f, 1e-40f, 1e-30f, 3.0f, 1e30f};
    std::mt19937 random(3);
    const int width = 37;
    std::vector<float> sums(width), weights(width);
    for (int x = 0; x < width; ++x) {
        // As 3 and 8 have no common factor, the multiples of 3 from 0 to 21 reach all eight
        // specials. Spacing them out also puts ordinary sums beside them in a vector.
        sums[x] = x % 3 == 0 ? specials[x % 8] : static_cast<float>(random() % 1000) / 7.0f;
        weights[x] = static_cast<float>(random() % 1000) / 9.0f;
    }
    auto sum = row<float>(sums);
    auto weight = row<float>(weights);
    normalizeWeights(*weight, *sum, 3);
    const WeightNormalizeFunctor normalize(0.0, 255, static_cast<float>(255.0 / 3));
    const std::vector<float> got = values(*weight);
    for (int x = 0; x < width; ++x) {
        const float expected = normalize(weights[x], sums[x]);
        // Compares bits, because == takes 0 and -0 as equal and fails on two identical NaNs. The
        // vector weights still holds the inputs, as only the image was normalised.
        EXPECT_EQ(std::memcmp(&got[x], &expected, sizeof(float)), 0) << x << ": " << got[x] << " " << expected;
    }
}

// The vector rows against the per-pixel functors, for every level type of a run, on rows of
// odd and even widths with values and weights across their whole ranges (also past the full
// weight, where the products clamp, and ties of the rounding).
template <class Level, class Weight>
void expectRowsEqualFunctors() {
    typedef typename PixelBands<Level>::Sample C;
    const double maxWeight = std::is_same<Weight, vigra::Int16>::value ? 32640.0 : 8355840.0;
    std::mt19937 random(7);
    // Doubles fall between -20 and 20. For integers every fifth index picks a limit of the type, 0
    // or a number from -3 to 3. The other values are offset in 64 bits, since r can exceed Int32:
    // for that type r = 0 gives the minimum and r = 4294967295 the maximum.
    const auto sample = [&](int i) -> C {
        const std::uint32_t r = static_cast<std::uint32_t>(random());
        if constexpr (std::is_floating_point<C>::value) {
            return (static_cast<double>(r) / 4294967296.0 - 0.5) * 40.0;
        } else {
            const C extremes[4] = {std::numeric_limits<C>::min(), std::numeric_limits<C>::max(), C(0), C(i % 7 - 3)};
            if (i % 5 == 0) return extremes[r % 4];
            return static_cast<C>(static_cast<std::int64_t>(r) + std::numeric_limits<C>::min());
        }
    };
    // The short widths may not fill a vector, and 64 to 67 leave remainders of 0 to 3 after groups
    // of four, so the pixels left at the end of a row are tested too.
    for (int width : {1, 2, 3, 4, 5, 6, 7, 9, 64, 65, 66, 67}) {
        std::vector<Level> added(width), result(width), scaled(width), sum(width);
        std::vector<Weight> weight(width);
        for (int x = 0; x < width; ++x) {
            added[x] = PixelBands<Level>::make([&](int) { return sample(x); });
            // The shifted index puts the forced extremes of result at x = 4, 9, ... and those of
            // added at x = 0, 5, ..., so they do not fall on the same pixel.
            result[x] = PixelBands<Level>::make([&](int) { return sample(x + 1); });
            const std::uint32_t r = static_cast<std::uint32_t>(random());
            // Exactly half the full weight turns each odd integer sample into a rounding tie. The
            // other Int32 weights go up to 16711679, just short of twice the full 8355840.
            weight[x] = x % 4 == 0 ? static_cast<Weight>(maxWeight / 2) : static_cast<Weight>(r % (2 * static_cast<std::uint32_t>(maxWeight)));
        }
        const WeightScaleFunctor scale(maxWeight);
        const LevelAddFunctor add;
        scaled = added;
        // Source and destination are the same row here, so this also covers scaling in place;
        // added itself stays intact for the next call and for the functors.
        fusion_detail::scaleRowByWeights<false>(scaled.data(), weight.data(), scaled.data(), width, maxWeight);
        sum = result;
        // With true the products are added to what the destination holds, so sum starts as a copy
        // of result, which the functors still need below.
        fusion_detail::scaleRowByWeights<true>(added.data(), weight.data(), sum.data(), width, maxWeight);
        for (int x = 0; x < width; ++x) {
            ASSERT_EQ(scaled[x], scale(added[x], weight[x])) << "width " << width << " at " << x;
            ASSERT_EQ(sum[x], add(scale(added[x], weight[x]), result[x])) << "width " << width << " at " << x;
        }
    }
}

// On every vector path that the processor supports.
TEST(ScaleRowByWeights, VectorLanesGiveTheFunctorsValues) {
    // The generator is seeded anew inside each call, so every path gets the same values and
    // weights for a given pair of types.
    forEachVectorPath([](platform::VectorPath) {
        expectRowsEqualFunctors<vigra::Int16, vigra::Int16>();
        expectRowsEqualFunctors<vigra::RGBValue<vigra::Int16>, vigra::Int16>();
        expectRowsEqualFunctors<vigra::Int32, vigra::Int32>();
        expectRowsEqualFunctors<vigra::RGBValue<vigra::Int32>, vigra::Int32>();
        expectRowsEqualFunctors<double, vigra::Int32>();
        expectRowsEqualFunctors<vigra::RGBValue<double>, vigra::Int32>();
    });
}

}  // namespace
