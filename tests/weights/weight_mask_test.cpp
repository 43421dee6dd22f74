// The per-image weight routine: order and conditions of the terms, masks, and the exposure and
// saturation measures against their formulas.
#include <gtest/gtest.h>

#include <cmath>

#include "weights/exposure_saturation.h"
#include "weights/weight_mask.h"
#include "weights/weight_traits.h"
#include "weights_fixture.h"

namespace {

template <class Pixel>
double grayOf(const Pixel& p) {
    if constexpr (IsRgbPixel<Pixel>::value) {
        typedef SampleOf<Pixel> C;
        // the average projector, rounded into the channel type for integers
        const double avg = (double(p.red()) + double(p.green()) + double(p.blue())) / 3.0;
        if constexpr (std::is_floating_point<C>::value) return double(C(avg));
        else return double(std::nearbyint(avg));
    } else {
        return double(p);
    }
}

template <class Pixel>
float exposureFormula(const Pixel& p, double weight, double mu, double sigma) {
    const double M = sampleMaximum<SampleOf<Pixel>>();
    const double t = (grayOf(p) - mu * M) / (sigma * M);
    return float(weight * std::exp(-0.5 * (t * t)));
}

template <class Pixel>
float saturationFormula(const Pixel& p, double weight) {
    if constexpr (IsRgbPixel<Pixel>::value) {
        const double M = sampleMaximum<SampleOf<Pixel>>();
        const double mx = std::max({double(p[0]), double(p[1]), double(p[2])});
        const double mn = std::min({double(p[0]), double(p[1]), double(p[2])});
        if (mx == mn || mx + mn <= 0) return 0.0f;
        const double L = mx + mn;
        return float(weight * ((mx - mn) / (L <= M ? L : 2 * M - L)));
    } else {
        return 0.0f;
    }
}

}  // namespace

TYPED_TEST_SUITE(WeightsTypedTest, AllPixelTypes);

// Defaults: exposure written, saturation added, only inside the mask (a mask value of 1
// counts); outside the mask the caller's zeros stay.
TYPED_TEST(WeightsTypedTest, DefaultsAreExposurePlusSaturationInsideTheMask) {
    using Pixel = TypeParam;
    const double M = sampleMaximum<SampleOf<Pixel>>();
    auto image = makeImage<Pixel>(5, 4, [&](int x, int y) {
        return makePixel<Pixel>(M * (x / 4.0), M * (y / 3.0), M * ((x + y) % 3) / 2.0);
    });
    auto mask = makeImage<vigra::UInt8>(5, 4, [](int x, int y) { return vigra::UInt8((x + y) % 3 == 0 ? 0 : (x == 1 ? 1 : 255)); });
    vigra::CachedFileImage<float> weight(5, 4);
    computeWeightMask(vigra::srcImageRange(*image), vigra::srcImage(*mask), vigra::destImage(weight));
    for (int y = 0; y < 4; ++y)
        for (int x = 0; x < 5; ++x) {
            const Pixel p = (*image)(x, y);
            const float expected =
                (*mask)(x, y) == 0 ? 0.0f : exposureFormula(p, 1.0, 0.5, 0.2) + saturationFormula(p, 0.2);
            EXPECT_EQ(weight(x, y), expected) << x << "," << y;
        }
}

TEST_F(WeightsTest, SaturationAloneAndAllFactorsZero) {
    WExposure = 0.0;
    auto rgb = makeImage<vigra::RGBValue<vigra::UInt8>>(2, 1, [](int x, int) {
        return x == 0 ? vigra::RGBValue<vigra::UInt8>(255, 0, 0) : vigra::RGBValue<vigra::UInt8>(128, 128, 128);
    });
    auto mask = makeImage<vigra::UInt8>(2, 1, [](int, int) { return vigra::UInt8(255); });
    vigra::CachedFileImage<float> weight(2, 1);
    computeWeightMask(vigra::srcImageRange(*rgb), vigra::srcImage(*mask), vigra::destImage(weight));
    EXPECT_EQ(weight(0, 0), 0.2f);
    EXPECT_EQ(weight(1, 0), 0.0f);

    WSaturation = 0.0;
    auto before = vigra::CachedFileImageDirector::instance().imageList().size();
    vigra::CachedFileImage<float> zero(2, 1);
    computeWeightMask(vigra::srcImageRange(*rgb), vigra::srcImage(*mask), vigra::destImage(zero));
    EXPECT_EQ(zero(0, 0), 0.0f);
    EXPECT_EQ(zero(1, 0), 0.0f);
    EXPECT_EQ(vigra::CachedFileImageDirector::instance().imageList().size(), before + 1);
}

TEST_F(WeightsTest, ExposureEdgeCases) {
    GrayscaleAccessor<vigra::UInt8> g8;
    ExposureWeightFunctor<vigra::UInt8> e8(g8);
    EXPECT_EQ(e8(127), e8(128));
    EXPECT_NEAR(e8(127), 0.99995, 1e-5);
    EXPECT_EQ(e8(0), float(std::exp(-3.125)));
    EXPECT_EQ(e8(255), e8(0));
    GrayscaleAccessor<float> gf;
    ExposureWeightFunctor<float> ef(gf);
    EXPECT_EQ(ef(0.5f), 1.0f);
    EXPECT_NEAR(ef(0.7f), 0.606531, 1e-6);
    GrayscaleAccessor<vigra::Int8> gi;
    ExposureWeightFunctor<vigra::Int8> ei(gi);
    EXPECT_NEAR(ei(64), 0.99981, 1e-5);
    EXPECT_EQ(ei(0), float(std::exp(-3.125)));
    GrayscaleAccessor<vigra::RGBValue<vigra::UInt8>> grgb;
    ExposureWeightFunctor<vigra::RGBValue<vigra::UInt8>> ergb(grgb);
    EXPECT_EQ(ergb(vigra::RGBValue<vigra::UInt8>(10, 20, 40)), e8(23));
    WExposure = 0.5;
    ExposureWeightFunctor<vigra::UInt8> half(g8);
    EXPECT_EQ(half(0), float(0.5 * std::exp(-3.125)));
    // A zero sigma: the weight at the centre, 0 everywhere else; never NaN.
    WSigma = 0.0;
    WExposure = 1.0;
    WMu = 0.0;
    ExposureWeightFunctor<vigra::UInt8> narrow(g8);
    EXPECT_EQ(narrow(0), 1.0f);
    EXPECT_EQ(narrow(1), 0.0f);
}

TEST_F(WeightsTest, SaturationEdgeCases) {
    WSaturation = 1.0;
    SaturationWeightFunctor<vigra::RGBValue<vigra::UInt8>> s8;
    typedef vigra::RGBValue<vigra::UInt8> P8;
    EXPECT_EQ(s8(P8(255, 0, 0)), 1.0f);
    EXPECT_EQ(s8(P8(200, 100, 100)), float(100.0 / 210.0));
    EXPECT_EQ(s8(P8(100, 50, 50)), float(50.0 / 150.0));
    EXPECT_EQ(s8(P8(128, 128, 128)), 0.0f);
    EXPECT_EQ(s8(P8(255, 255, 0)), 1.0f);
    SaturationWeightFunctor<vigra::RGBValue<vigra::UInt32>> s32;
    EXPECT_EQ(s32(vigra::RGBValue<vigra::UInt32>(4294967295u, 2147483647u, 2147483647u)), 1.0f);
    SaturationWeightFunctor<vigra::RGBValue<vigra::Int8>> si;
    EXPECT_EQ(si(vigra::RGBValue<vigra::Int8>(-100, 20, 50)), 0.0f);  // L = -50
    EXPECT_EQ(si(vigra::RGBValue<vigra::Int8>(-20, 0, 20)), 0.0f);    // L = 0
    WSaturation = 0.2;
    SaturationWeightFunctor<vigra::RGBValue<float>> sf;
    EXPECT_EQ(sf(vigra::RGBValue<float>(1.0f, 0.5f, 0.5f)), 0.2f);
    EXPECT_EQ(sf(vigra::RGBValue<float>(0.5f, 0.25f, 0.25f)), float(0.2 * 0.25 / 0.75));
    SaturationWeightFunctor<vigra::UInt8> gray;
    EXPECT_EQ(gray(200), 0.0f);
}
