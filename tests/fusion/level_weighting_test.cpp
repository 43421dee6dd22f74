// The per-level steps of the blending on small cached levels.
#include <cmath>
#include <limits>
#include <vector>

#include <gtest/gtest.h>
#include <vigra/rgbvalue.hxx>

#include "cache/cached_file_image.h"
#include "fusion/level_weighting.h"
#include "pyramid/gaussian_pyramid.h"

namespace {

// Checks the arithmetic of blending one level: weights are normalized to shares of 255, turned
// into fixed point by the weight pyramid, multiplied into a level and added to a running result.
// Each step works on images one pixel high, built by row and read back by values, so a test reads
// as lists of numbers. Integer levels round and saturate, double levels do neither, and RGB pixels
// follow the same rules band by band.
template <class T>
std::unique_ptr<vigra::CachedFileImage<T>> row(const std::vector<T>& values) {
    std::unique_ptr<vigra::CachedFileImage<T>> image(new vigra::CachedFileImage<T>(static_cast<int>(values.size()), 1));
    for (size_t x = 0; x < values.size(); ++x) (*image)(static_cast<int>(x), 0) = values[x];
    return image;
}

// Reads row 0 only, which is the whole image for those built by row.
template <class T>
std::vector<T> values(const vigra::CachedFileImage<T>& image) {
    std::vector<T> v;
    for (int x = 0; x < image.width(); ++x) v.push_back(image(x, 0));
    return v;
}

TEST(ScaleLevelByWeight, QuotientFirstThenRoundedToNearestEven) {
    // The last argument is the full weight, so 16320 / 32640 halves a value: 5 gives 2.5 and then
    // 2, 3 gives 1.5 and then 2, 7 gives 3.5 and then 4. A weight slightly above full enlarges:
    // 20000 * 32767 / 32640 is about 20077.8, hence 20078.
    auto level16 = row<vigra::Int16>({5, 3, -5, 7, 20000, -20000});
    auto weight16 = row<vigra::Int16>({16320, 16320, 16320, 16320, 32767, 32767});
    scaleLevelByWeight(*level16, *weight16, 32640.0);
    EXPECT_EQ(values(*level16), (std::vector<vigra::Int16>{2, 2, -2, 4, 20078, -20078}));

    auto level32 = row<vigra::Int32>({5, 7, 2000000000, 1});
    auto weight32 = row<vigra::Int32>({4177920, 4177920, 16711680, 8355840});
    scaleLevelByWeight(*level32, *weight32, 8355840.0);
    // Twice the full weight clamps to the 32-bit range.
    EXPECT_EQ(values(*level32), (std::vector<vigra::Int32>{2, 4, 2147483647, 1}));

    // Double levels keep their fractions: half of 1.5 stays 0.75. The weights are still integers.
    auto levelD = row<double>({1.5, -3.0});
    auto weightD = row<vigra::Int32>({4177920, 0});
    scaleLevelByWeight(*levelD, *weightD, 8355840.0);
    EXPECT_EQ(values(*levelD), (std::vector<double>{0.75, 0.0}));

    // One weight per pixel applies to all three bands.
    typedef vigra::RGBValue<vigra::Int16> Rgb;
    auto levelRgb = row<Rgb>({Rgb(5, 3, -5)});
    auto weightRgb = row<vigra::Int16>({16320});
    scaleLevelByWeight(*levelRgb, *weightRgb, 32640.0);
    EXPECT_EQ(values(*levelRgb)[0], Rgb(2, 2, -2));
}

TEST(AccumulateLevel, IntegersSaturateDoublesArePlain) {
    // 32767 + 1 stays at 32767 instead of wrapping to a negative value, while 32000 + 767 reaches
    // the limit exactly without being clamped.
    auto result16 = row<vigra::Int16>({32767, -32768, 100, 32000});
    auto added16 = row<vigra::Int16>({1, -1, -300, 767});
    accumulateLevel(*result16, *added16);
    EXPECT_EQ(values(*result16), (std::vector<vigra::Int16>{32767, -32768, -200, 32767}));
    EXPECT_EQ(values(*added16), (std::vector<vigra::Int16>{1, -1, -300, 767}));

    // The lowest 32-bit value is written as -2147483647 - 1 because 2147483648 by itself does not
    // fit an int.
    auto result32 = row<vigra::Int32>({2147483647, -2147483647 - 1, 5});
    auto added32 = row<vigra::Int32>({1, -1, 7});
    accumulateLevel(*result32, *added32);
    EXPECT_EQ(values(*result32), (std::vector<vigra::Int32>{2147483647, -2147483647 - 1, 12}));

    auto resultD = row<double>({1e300, 0.25});
    auto addedD = row<double>({1e300, 0.5});
    accumulateLevel(*resultD, *addedD);
    EXPECT_EQ(values(*resultD), (std::vector<double>{2e300, 0.75}));

    typedef vigra::RGBValue<vigra::Int16> Rgb;
    // Bands saturate independently: the first and last stop at their limits while the middle one
    // becomes 10.
    auto resultRgb = row<Rgb>({Rgb(32767, 0, -32768)});
    auto addedRgb = row<Rgb>({Rgb(10, 10, -10)});
    accumulateLevel(*resultRgb, *addedRgb);
    EXPECT_EQ(values(*resultRgb)[0], Rgb(32767, 10, -32768));
}

TEST(WeightPyramid, NotANumberWeightsEnterAsZero) {
    const float nan = std::numeric_limits<float>::quiet_NaN();
    // Converting NaN to an integer is undefined in C++, so it has to be replaced before the
    // fixed-point step. The mask is 255 everywhere, so the zeros in the result come from the
    // weights alone.
    auto weight = row<float>({nan, 255.0f, nan});
    auto mask = row<vigra::UInt8>({255, 255, 255});
    auto pyramid16 = buildWeightPyramid<vigra::Int16>(1, false, vigra::srcImageRange(*weight), vigra::srcImage(*mask));
    // A weight of 255 becomes 255 * 128 = 32640 in 16 bits and 255 * 32768 = 8355840 in 32 bits,
    // the same full weights the scaling tests divide by.
    EXPECT_EQ(values(*(*pyramid16)[0]), (std::vector<vigra::Int16>{0, 32640, 0}));
    auto pyramid32 = buildWeightPyramid<vigra::Int32>(1, false, vigra::srcImageRange(*weight), vigra::srcImage(*mask));
    EXPECT_EQ(values(*(*pyramid32)[0]), (std::vector<vigra::Int32>{0, 8355840, 0}));
}

TEST(NormalizeWeights, SharesOfTheSumAndAnEqualShareWhereItIsZero) {
    const float nan = std::numeric_limits<float>::quiet_NaN();
    // Column by column: a sum of 1 gives 0.75 * 255 = 191.25 and 63.75; a sum of 0 or NaN gives
    // both inputs 127.5, whatever their own weights; a sum of 2 held by one input gives 255 and 0.
    auto sum = row<float>({1.0f, 0.0f, nan, 2.0f});
    auto first = row<float>({0.75f, 0.0f, 0.5f, 2.0f});
    auto second = row<float>({0.25f, 0.0f, nan, 0.0f});
    normalizeWeights(*first, *sum, 2);
    normalizeWeights(*second, *sum, 2);
    // 255 / 2 in floating point: the two shares add up to 255, not 254.
    EXPECT_EQ(values(*first), (std::vector<float>{191.25f, 127.5f, 127.5f, 255.0f}));
    EXPECT_EQ(values(*second), (std::vector<float>{63.75f, 127.5f, 127.5f, 0.0f}));

    auto third = row<float>({0.0f});
    auto zero = row<float>({0.0f});
    normalizeWeights(*third, *zero, 3);
    EXPECT_EQ(values(*third)[0], 85.0f);
    // The image now holds 85 from the call before, but with a zero sum the old value does not
    // matter and the share is 255 / 64.
    normalizeWeights(*third, *zero, 64);
    EXPECT_EQ(values(*third)[0], static_cast<float>(255.0 / 64));
}

// The one-pass form gives what weighting the added level and then accumulating it gives, and
// leaves the added level as it was.
TEST(AccumulateScaledLevel, EqualsScalingThenAccumulating) {
    const std::vector<vigra::Int16> level = {5, 3, -5, 7, 32767, -32768, 20000, 1};
    // With 32640 as full weight these are four halves, two full weights, one just above full and a
    // zero, which must leave the start value 5 as it is.
    const std::vector<vigra::Int16> weights = {16320, 16320, 16320, 16320, 32640, 32640, 32767, 0};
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
    // The literal list guards against both forms being wrong in the same way. For example 7 is
    // halved to 3.5, rounded to 4 and added to 100, and 20078 + 20000 saturates at 32767.
    EXPECT_EQ(values(*result), (std::vector<vigra::Int16>{2, 3, -3, 104, 32767, -32768, 32767, 5}));

    typedef vigra::RGBValue<double> Rgb;
    auto addedRgb = row<Rgb>({Rgb(1.5, -3.0, 0.25)});
    auto weightRgb = row<vigra::Int32>({4177920});
    auto resultRgb = row<Rgb>({Rgb(1.0, 1.0, 1.0)});
    // With doubles nothing is rounded: 1.0 + 0.5 * -3.0 = -0.5.
    accumulateScaledLevel(*resultRgb, *addedRgb, *weightRgb, 8355840.0);
    EXPECT_EQ(values(*resultRgb)[0], Rgb(1.75, -0.5, 1.125));
}

}  // namespace
