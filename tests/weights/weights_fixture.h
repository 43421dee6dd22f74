// Shared helpers of the weight tests: settings restored around every test, small cached
// images filled from functions, and the sixteen pixel types as a typed-test list.
#ifndef QUIVEN_TESTS_WEIGHTS_WEIGHTS_FIXTURE_H
#define QUIVEN_TESTS_WEIGHTS_WEIGHTS_FIXTURE_H

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <functional>
#include <memory>

#include <vigra/rgbvalue.hxx>
#include <vigra/sized_int.hxx>

#include "cache/cached_file_image.h"
#include "cache/cached_file_image_director.h"
#include "cli/settings.h"
#include "io/sample_traits.h"

class WeightsTest : public ::testing::Test {
protected:
    void SetUp() override {
        resetGlobalSettings();
        setBudget(vigra::CachedFileImageDirector::defaultBlockSize, vigra::CachedFileImageDirector::defaultAllocation);
    }
    void TearDown() override {
        resetGlobalSettings();
        EXPECT_TRUE(vigra::CachedFileImageDirector::instance().imageList().empty()) << "a test left an image behind";
        setBudget(vigra::CachedFileImageDirector::defaultBlockSize, vigra::CachedFileImageDirector::defaultAllocation);
    }
    // A budget of one block that holds one row of every pixel type of the given width: rows are
    // evicted and fetched back all the time.  Only while no image exists.
    static void setOneBlockBudget(int width) { setBudget(width * 24, 1); }
    // Only while no image exists.
    static void setBudget(std::int32_t blockSize, std::int64_t allocation) {
        auto& director = vigra::CachedFileImageDirector::instance();
        director.setBlockSize(blockSize);
        director.setAllocation(allocation);
    }
};

template <class TypeParam>
class WeightsTypedTest : public WeightsTest {};

typedef ::testing::Types<vigra::UInt8, vigra::Int8, vigra::UInt16, vigra::Int16, vigra::UInt32, vigra::Int32, float, double,
                         vigra::RGBValue<vigra::UInt8>, vigra::RGBValue<vigra::Int8>, vigra::RGBValue<vigra::UInt16>,
                         vigra::RGBValue<vigra::Int16>, vigra::RGBValue<vigra::UInt32>, vigra::RGBValue<vigra::Int32>,
                         vigra::RGBValue<float>, vigra::RGBValue<double>>
    AllPixelTypes;

// A pixel with the given channel values (gray pixels take the first).
template <class Pixel>
Pixel makePixel(double r, double g, double b) {
    typedef typename PixelBands<Pixel>::Sample S;
    const double v[3] = {r, g, b};
    return PixelBands<Pixel>::make([&](int band) { return static_cast<S>(v[band]); });
}

template <class Pixel>
std::unique_ptr<vigra::CachedFileImage<Pixel>> makeImage(int w, int h, const std::function<Pixel(int, int)>& f) {
    auto image = std::make_unique<vigra::CachedFileImage<Pixel>>(w, h);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) (*image)(x, y) = f(x, y);
    return image;
}

// Bitwise equality, so that NaN equals NaN and -0 differs from +0.
template <class T>
bool sameBits(T a, T b) {
    return std::memcmp(&a, &b, sizeof(T)) == 0;
}

#endif
