// The per-image weight routine: order and conditions of the terms, masks, and the exposure and
// saturation measures against their formulas.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <memory>
#include <vector>

#include "weights/exposure_saturation.h"
#include "weights/local_stddev.h"
#include "weights/weight_mask.h"
#include "weights/weight_normalize.h"
#include "weights/weight_traits.h"
#include "weights_fixture.h"

namespace {

// Recomputes the gray value without the accessor, and only for the average projector, so tests
// that use it must leave the projector setting at its default. Gray pixels are their own gray
// value.
template <class Pixel>
double grayOf(const Pixel& p) {
    if constexpr (IsRgbPixel<Pixel>::value) {
        typedef SampleOf<Pixel> C;
        // the average projector, rounded into the channel type for integers
        const double avg = (double(p.red()) + double(p.green()) + double(p.blue())) / 3.0;
        // The measure sees the gray value in the channel type, so the mean is narrowed here as
        // well before the exposure is formed. For integers the direction of ties does not matter:
        // a third of a whole number never ends in one half.
        if constexpr (std::is_floating_point<C>::value) return double(C(avg));
        else return double(std::nearbyint(avg));
    } else {
        return double(p);
    }
}

// A Gaussian around mu * M with the width sigma * M. For UInt8 with 0.5 and 0.2 the centre is
// 127.5 and the width 51, so a black pixel has t = -2.5 and the weight exp(-3.125). Everything
// stays in double until the final rounding to float, which the exact comparisons rely on. A sigma
// of 0 is outside what this helper can compute.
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
        // Equal channels have to leave first: for black and for white the division below would be
        // 0 / 0. Signed channels can also give a sum of zero or less, where the ratio has no
        // useful meaning and the weight is 0.
        if (mx == mn || mx + mn <= 0) return 0.0f;
        const double L = mx + mn;
        // Dark pixels divide by L and bright ones by 2 * M - L. For (200, 100, 100) L is 300,
        // above 255, so the ratio is 100 / (510 - 300) = 100 / 210.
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
    // Column 1 holds the mask value 1 where it is not masked out, so a routine that accepted only
    // 255 would fail there.
    auto mask = makeImage<vigra::UInt8>(5, 4, [](int x, int y) { return vigra::UInt8((x + y) % 3 == 0 ? 0 : (x == 1 ? 1 : 255)); });
    vigra::CachedFileImage<float> weight(5, 4);
    computeWeightMask(vigra::srcImageRange(*image), vigra::srcImage(*mask), vigra::destImage(weight));
    for (int y = 0; y < 4; ++y)
        for (int x = 0; x < 5; ++x) {
            const Pixel p = (*image)(x, y);
            // Two floats are added here, each already rounded. Adding the terms in double and
            // rounding once could give another last bit. The numbers repeat the default factors.
            const float expected =
                (*mask)(x, y) == 0 ? 0.0f : exposureFormula(p, 1.0, 0.5, 0.2) + saturationFormula(p, 0.2);
            EXPECT_EQ(weight(x, y), expected) << x << "," << y;
        }
}

TEST_F(WeightsTest, SaturationAloneAndAllFactorsZero) {
    WExposure = 0.0;
    // Pure red has L = 255, not above M, so its ratio is 255 / 255 and the weight is the bare
    // factor 0.2. Equal channels give 0.
    auto rgb = makeImage<vigra::RGBValue<vigra::UInt8>>(2, 1, [](int x, int) {
        return x == 0 ? vigra::RGBValue<vigra::UInt8>(255, 0, 0) : vigra::RGBValue<vigra::UInt8>(128, 128, 128);
    });
    auto mask = makeImage<vigra::UInt8>(2, 1, [](int, int) { return vigra::UInt8(255); });
    vigra::CachedFileImage<float> weight(2, 1);
    computeWeightMask(vigra::srcImageRange(*rgb), vigra::srcImage(*mask), vigra::destImage(weight));
    EXPECT_EQ(weight(0, 0), 0.2f);
    EXPECT_EQ(weight(1, 0), 0.0f);

    WSaturation = 0.0;
    // Taken before the next image is created, so that image itself accounts for the one extra
    // entry at the end. A temporary left behind by the run would raise the count further.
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
    // The centre 127.5 lies between two integers, so both neighbours are equally far away and
    // neither reaches 1: t is 0.5 / 51.
    EXPECT_EQ(e8(127), e8(128));
    EXPECT_NEAR(e8(127), 0.99995, 1e-5);
    EXPECT_EQ(e8(0), float(std::exp(-3.125)));
    EXPECT_EQ(e8(255), e8(0));
    GrayscaleAccessor<float> gf;
    ExposureWeightFunctor<float> ef(gf);
    EXPECT_EQ(ef(0.5f), 1.0f);
    // One sigma above the centre, exp(-0.5). The comparison allows a tolerance because 0.7f is not
    // exactly 0.7.
    EXPECT_NEAR(ef(0.7f), 0.606531, 1e-6);
    GrayscaleAccessor<vigra::Int8> gi;
    ExposureWeightFunctor<vigra::Int8> ei(gi);
    // For Int8 the maximum is 127, so the centre is 63.5 and 0 is again 2.5 sigmas away; negative
    // samples lie still further out.
    EXPECT_NEAR(ei(64), 0.99981, 1e-5);
    EXPECT_EQ(ei(0), float(std::exp(-3.125)));
    GrayscaleAccessor<vigra::RGBValue<vigra::UInt8>> grgb;
    ExposureWeightFunctor<vigra::RGBValue<vigra::UInt8>> ergb(grgb);
    // The RGB pixel is first projected to a whole gray value, 70 / 3 rounded to 23, and only then
    // weighted.
    EXPECT_EQ(ergb(vigra::RGBValue<vigra::UInt8>(10, 20, 40)), e8(23));
    WExposure = 0.5;
    ExposureWeightFunctor<vigra::UInt8> half(g8);
    EXPECT_EQ(half(0), float(0.5 * std::exp(-3.125)));
    // A zero sigma: the weight at the centre, 0 everywhere else; never NaN.
    WSigma = 0.0;
    WExposure = 1.0;
    WMu = 0.0;
    ExposureWeightFunctor<vigra::UInt8> narrow(g8);
    // The plain formula would be 0 / 0 at the centre, hence the special case. One step away the
    // distance over sigma is infinite and the Gaussian falls to 0.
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
    // The sum of the extremes is 6442450942 and 2 * M is 8589934590, both too large for 32 bits.
    // The difference and the divisor are both 2147483648, so the ratio is exactly 1.
    EXPECT_EQ(s32(vigra::RGBValue<vigra::UInt32>(4294967295u, 2147483647u, 2147483647u)), 1.0f);
    SaturationWeightFunctor<vigra::RGBValue<vigra::Int8>> si;
    EXPECT_EQ(si(vigra::RGBValue<vigra::Int8>(-100, 20, 50)), 0.0f);  // L = -50
    EXPECT_EQ(si(vigra::RGBValue<vigra::Int8>(-20, 0, 20)), 0.0f);    // L = 0
    WSaturation = 0.2;
    SaturationWeightFunctor<vigra::RGBValue<float>> sf;
    EXPECT_EQ(sf(vigra::RGBValue<float>(1.0f, 0.5f, 0.5f)), 0.2f);
    EXPECT_EQ(sf(vigra::RGBValue<float>(0.5f, 0.25f, 0.25f)), float(0.2 * 0.25 / 0.75));
    // Brighter than the nominal range (high-dynamic-range inputs): finite and not negative.
    EXPECT_EQ(sf(vigra::RGBValue<float>(1.5f, 0.5f, 0.5f)), 0.0f);
    // L = 4 makes the divisor 2 - 4 = -2, which would give a negative weight; the line before has
    // L = 2 and a divisor of 0. Both count as 0.
    EXPECT_EQ(sf(vigra::RGBValue<float>(3.0f, 1.0f, 1.0f)), 0.0f);
    // L = 1.75 still leaves a positive divisor of 0.25. The ratio is 3 and the weight 0.6, more
    // than the factor 0.2: the ratio is not limited to 1.
    EXPECT_EQ(sf(vigra::RGBValue<float>(1.25f, 0.5f, 0.5f)), float(0.2 * (0.75 / 0.25)));
    SaturationWeightFunctor<vigra::UInt8> gray;
    EXPECT_EQ(gray(200), 0.0f);
}

// A NaN or an infinity in any one channel of an RGB pixel: exposure (by every projector) and
// saturation are 0, and the deviation windows leave the pixel out, whichever channel it is.
TEST_F(WeightsTest, NonFiniteChannelsCountForNothingInEveryPosition) {
    const auto check = [](auto sample) {
        typedef decltype(sample) S;
        typedef vigra::RGBValue<S> P;
        const S bads[] = {std::numeric_limits<S>::quiet_NaN(), std::numeric_limits<S>::infinity(),
                          -std::numeric_limits<S>::infinity()};
        // Puts the bad value at the given position and fills the other two channels, in order,
        // with the first two of the surrounding pixel. Position 1 with (0.5, 0.2, 0) gives (0.5,
        // bad, 0.2).
        const auto withBad = [](S bad, int position, const P& around) {
            P p;
            for (int c = 0, other = 0; c < 3; ++c) p[c] = c == position ? bad : around[other++];
            return p;
        };
        WSaturation = 1.0;
        const SaturationWeightFunctor<P> saturation;
        // Some projectors can hide a bad channel: "value" takes the largest, so a negative
        // infinity beside 0.5 still gives the gray value 0.5. A finite gray value is therefore no
        // proof that all channels are finite, and the exposure must be 0 here as well.
        for (const char* projector : {"average", "l-star", "lightness", "value", "luminance", "channel-mixer:1:0:0"}) {
            GrayscaleProjector = projector;
            const GrayscaleAccessor<P> gray;
            const ExposureWeightFunctor<P> exposure(gray);
            for (const S bad : bads)
                for (int position = 0; position < 3; ++position) {
                    const P p = withBad(bad, position, P(S(0.5), S(0.2), S(0)));
                    EXPECT_EQ(saturation(p), 0.0f) << projector << " " << bad << " at " << position;
                    EXPECT_EQ(exposure(p), 0.0f) << projector << " " << bad << " at " << position;
                }
        }

        // Chosen for the windows for the same reason: the largest channel does not show a negative
        // infinity in another one.
        GrayscaleProjector = "value";
        const int w = 5, h = 5;
        const auto texture = [](int x, int y) { return P(S(0.1 * x), S(0.05 * y + 0.3), S(0.2)); };
        auto opaque = makeImage<vigra::UInt8>(w, h, [](int, int) { return vigra::UInt8(255); });
        auto holed = makeImage<vigra::UInt8>(w, h, [](int x, int y) { return vigra::UInt8(x == 2 && y == 1 ? 0 : 255); });
        const auto deviation = [&](const vigra::CachedFileImage<P>& src, const vigra::CachedFileImage<vigra::UInt8>& mask) {
            auto dest = std::make_unique<vigra::CachedFileImage<S>>(w, h);
            localStdDevIf(src.upperLeft(), src.lowerRight(), mask.upperLeft(), mask.accessor(), dest->upperLeft(),
                          dest->accessor(), GrayscaleAccessor<P>(), vigra::Size2D(3, 3));
            return dest;
        };
        auto plain = makeImage<P>(w, h, texture);
        // The reference has a finite pixel at (2, 1) but masks it out. The runs below put the bad
        // pixel there under a full mask, and every other pixel must get the same deviation, bit
        // for bit.
        const auto expected = deviation(*plain, *holed);
        for (const S bad : bads)
            for (int position = 0; position < 3; ++position) {
                auto src = makeImage<P>(w, h, [&](int x, int y) {
                    return x == 2 && y == 1 ? withBad(bad, position, texture(x, y)) : texture(x, y);
                });
                const auto result = deviation(*src, *opaque);
                for (int y = 0; y < h; ++y)
                    for (int x = 0; x < w; ++x) {
                        // The pixel itself is inside the mask in one run and outside it in the
                        // other, so its own result is not compared.
                        if (x == 2 && y == 1) continue;
                        EXPECT_TRUE(sameBits((*result)(x, y), (*expected)(x, y)))
                            << x << "," << y << " " << bad << " at " << position;
                    }
            }
    };
    check(float());
    check(double());
}

namespace {

// Every channel sum of the integer types up to 16 bits, in every order of the channels: the
// exposure of the RGB pixel equals that of its projected gray value (the projection rounds
// the third of the sum); and every pair of largest and smallest 8-bit channel, with the middle
// channel anywhere between them: the saturation equals the formula.
template <class C>
void expectTermsOfEverySum() {
    // Relies on the average projector, whose gray value depends on the channel sum alone, so one
    // triple for each sum is enough. A failed assertion leaves this helper only, and the caller
    // goes on with the next type.
    typedef vigra::RGBValue<C> P;
    const GrayscaleAccessor<P> accessor;
    const ExposureWeightFunctor<P> rgb(accessor);
    const ExposureWeightFunctor<C> gray{GrayscaleAccessor<C>()};
    const long lo = std::numeric_limits<C>::min();
    const long hi = std::numeric_limits<C>::max();
    for (long sum = 3 * lo; sum <= 3 * hi; ++sum) {
        // Splits the sum greedily: the first channel takes as much as it can while leaving at
        // least the lowest value for each of the other two, and the second does the same for the
        // third. For UInt8 the sum 300 becomes 255, 45, 0; for Int8 the sum 0 becomes 127, 1,
        // -128.
        const long a = std::max(lo, std::min(hi, sum - 2 * lo));
        const long rest = sum - a;
        const long b = std::max(lo, std::min(hi, rest - lo));
        const P p(C(a), C(b), C(rest - b));
        ASSERT_EQ(long(p.red()) + long(p.green()) + long(p.blue()), sum);
        const C y = accessor.template project<C>(p);
        ASSERT_EQ(rgb(p), gray(y)) << "sum " << sum;
        // The same sum with the channels rotated must not change the weight.
        ASSERT_EQ(rgb(P(p.blue(), p.red(), p.green())), gray(y)) << "sum " << sum;
    }
}

}  // namespace

TEST_F(WeightsTest, TabulatedTermsEqualTheirFormulas) {
    expectTermsOfEverySum<vigra::UInt8>();
    expectTermsOfEverySum<vigra::Int8>();
    expectTermsOfEverySum<vigra::UInt16>();
    expectTermsOfEverySum<vigra::Int16>();

    WSaturation = 0.7;
    const SaturationWeightFunctor<vigra::RGBValue<vigra::UInt8>> s8;
    const SaturationWeightFunctor<vigra::RGBValue<vigra::Int8>> si8;
    for (int mx = 0; mx < 256; ++mx) {
        for (int mn = 0; mn <= mx; ++mn) {
            // The formula uses only the largest and the smallest channel, so the middle one may
            // lie anywhere between them, and one expected value serves both channel orders below.
            const int mid = (mx + mn) / 2;
            const vigra::RGBValue<vigra::UInt8> p(mid, mx, mn);
            ASSERT_EQ(s8(p), saturationFormula(p, 0.7)) << mx << " " << mn;
            ASSERT_EQ(s8(vigra::RGBValue<vigra::UInt8>(mn, mid, mx)), saturationFormula(p, 0.7));
            // Subtracting 128 moves the pair into the Int8 range. Many pairs then have a sum of
            // zero or less, such as 127 and -128 with L = -1, and must give 0.
            const vigra::RGBValue<vigra::Int8> q(mx - 128, mn - 128, mid - 128);
            ASSERT_EQ(si8(q), saturationFormula(q, 0.7)) << mx << " " << mn;
        }
    }
}

namespace {

template <class Pixel>
Pixel texturedPixel(int x, int y) {
    typedef SampleOf<Pixel> S;
    const double M = sampleMaximum<S>();
    const double lo = std::is_signed<S>::value && !std::is_floating_point<S>::value ? -M : 0.0;
    // The sine is scaled by 0.45 around the middle, so values stay between 5 and 95 percent of the
    // range and convert without overflow. Each channel has its own phase, which keeps the pixels
    // coloured.
    const auto wave = [&](double phase) { return lo + (M - lo) * (0.5 + 0.45 * std::sin(x * 0.9 + y * 0.4 + phase)); };
    return makePixel<Pixel>(wave(0.0), wave(1.3), wave(2.1));
}

template <class Pixel>
struct WeightRun {
    std::unique_ptr<vigra::CachedFileImage<Pixel>> image;
    std::unique_ptr<vigra::CachedFileImage<vigra::UInt8>> mask;
    std::unique_ptr<vigra::CachedFileImage<float>> weight;

    // The constructor does the whole run with the global settings of that moment, so a test must
    // set its factors first. The three images live as long as the object, which the image counts
    // in the tests rely on.
    WeightRun(int w, int h) {
        image = makeImage<Pixel>(w, h, texturedPixel<Pixel>);
        // Masks out one pixel in seven along each row, at a position that shifts from row to row,
        // so windows meet holes in different places.
        mask = makeImage<vigra::UInt8>(w, h, [](int x, int y) { return vigra::UInt8((x * 3 + y) % 7 == 2 ? 0 : 255); });
        weight = std::make_unique<vigra::CachedFileImage<float>>(w, h);
        computeWeightMask(vigra::srcImageRange(*image), vigra::srcImage(*mask), vigra::destImage(*weight));
    }
};

}  // namespace

// The terms in every combination: exposure, then contrast / M, saturation and the smallest entropy channel
// added in that order, each term rounded to single precision.
TYPED_TEST(WeightsTypedTest, TermsInOrderInEveryCombination) {
    using Pixel = TypeParam;
    typedef SampleOf<Pixel> S;
    typedef ContrastValueOf<Pixel> C;
    const int w = 9, h = 8;
    for (int combination = 0; combination < 8; ++combination) {
        // Bit 0 switches contrast on and bit 1 entropy, while bit 2 switches exposure off.
        // Combination 5 is therefore contrast and saturation without exposure or entropy.
        WContrast = combination & 1 ? 0.7 : 0.0;
        WEntropy = combination & 2 ? 0.3 : 0.0;
        WExposure = combination & 4 ? 0.0 : 1.0;
        WSaturation = 0.4;
        const std::size_t images = vigra::CachedFileImageDirector::instance().imageList().size();
        WeightRun<Pixel> run(w, h);
        EXPECT_EQ(vigra::CachedFileImageDirector::instance().imageList().size(), images + 3);  // temporaries released

        const vigra::CachedFileImage<Pixel>& image = *run.image;
        const vigra::CachedFileImage<vigra::UInt8>& mask = *run.mask;
        const GrayscaleAccessor<Pixel> gray;
        vigra::CachedFileImage<C> contrast(w, h);
        localStdDevIf(image.upperLeft(), image.lowerRight(), mask.upperLeft(), mask.accessor(), contrast.upperLeft(),
                      contrast.accessor(), gray, vigra::Size2D(ContrastWindowSize, ContrastWindowSize));
        vigra::CachedFileImage<Pixel> entropy(w, h);
        localEntropyIf(image.upperLeft(), image.lowerRight(), image.accessor(), mask.upperLeft(), mask.accessor(),
                       entropy.upperLeft(), entropy.accessor(), vigra::Size2D(EntropyWindowSize, EntropyWindowSize));
        // Built anew in every round, after the factors of that round have been set.
        const ExposureWeightFunctor<Pixel> exposure(gray);
        const SaturationWeightFunctor<Pixel> saturation;
        const double M = sampleMaximum<S>();
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x) {
                float expected = 0.0f;
                if (mask(x, y) != 0) {
                    const Pixel p = image(x, y);
                    const Pixel e = entropy(x, y);
                    S smallest = PixelBands<Pixel>::get(e, 0);
                    for (int c = 1; c < PixelBands<Pixel>::count; ++c) smallest = std::min(smallest, PixelBands<Pixel>::get(e, c));
                    double ev = double(smallest);
                    // Entropy goes through single precision before it is multiplied by its factor,
                    // which shows only for double samples.
                    if (std::is_same<S, double>::value) ev = double(float(ev));
                    const double c = double(contrast(x, y));
                    if (WExposure > 0) expected = exposure(p);
                    // Integer deviations are in sample units and are divided by the maximum;
                    // floating-point ones are used as they are. The product comes before the
                    // division, since the other order could round differently.
                    if (WContrast > 0) expected = expected + float(std::is_floating_point<S>::value ? 0.7 * c : 0.7 * c / M);
                    expected = expected + saturation(p);
                    if (WEntropy > 0) expected = expected + float(0.3 * ev);
                }
                ASSERT_EQ((*run.weight)(x, y), expected) << x << "," << y << " combination " << combination;
            }
    }
}

// Every path at once (edge response on the sharpened copy, minimum curvature, entropy
// cut-offs) gives the same weights through a budget of one block as through the default one.
TYPED_TEST(WeightsTypedTest, OneBlockBudgetGivesTheSameWeights) {
    using Pixel = TypeParam;
    WContrast = 1.0;
    WEntropy = 1.0;
    FilterConfig = FilterConfigType{0.8, 1.5, 0.6};
    MinCurvature = PercentValue{2.0, true};
    EntropyLowerCutoff = PercentValue{3.0, true};
    EntropyUpperCutoff = PercentValue{95.0, true};
    const int w = 14, h = 40;
    std::vector<float> reference;
    {
        // The inner scope frees the images of the reference run before the budget is reduced, so
        // the second run allocates its own images under the small budget.
        WeightRun<Pixel> run(w, h);
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x) reference.push_back((*run.weight)(x, y));
    }
    this->setOneBlockBudget(w);
    WeightRun<Pixel> run(w, h);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) ASSERT_TRUE(sameBits((*run.weight)(x, y), reference[y * w + x])) << x << "," << y;
}

TEST_F(WeightsTest, AccumulationEdgeCases) {
    // UINT16 contrast 65535 adds 1.0, 6553 adds 6553 / 65535.
    weight_detail::ContrastWeightFunctor<vigra::Int32> c16{1.0, 65535.0, true};
    EXPECT_EQ(c16(0.0f, 65535), 1.0f);
    EXPECT_EQ(c16(0.0f, 6553), float(6553.0 / 65535.0));
    weight_detail::ContrastWeightFunctor<float> cf{0.5, 1.0, false};
    EXPECT_EQ(cf(0.0f, 0.25f), 0.125f);
    weight_detail::EntropyWeightFunctor<vigra::RGBValue<vigra::UInt8>> e8{1.0};
    // The smallest channel counts, 180 of (200, 180, 255), and it is not divided by the sample
    // maximum.
    EXPECT_EQ(e8(0.0f, vigra::RGBValue<vigra::UInt8>(200, 180, 255)), 180.0f);
    weight_detail::EntropyWeightFunctor<vigra::UInt8> g8{1.0};
    EXPECT_EQ(g8(0.0f, 37), 37.0f);
    weight_detail::EntropyWeightFunctor<double> ed{3.0};
    EXPECT_EQ(ed(0.0f, 0.1), float(3.0 * double(float(0.1))));
}

TEST_F(WeightsTest, GrayRunValidatesTheProjectorOnlyWhenItIsUsed) {
    GrayscaleProjector = "nonsense";
    WExposure = 0.0;
    WSaturation = 0.0;
    WEntropy = 1.0;
    {
        WeightRun<vigra::UInt8> run(4, 4);  // neither exposure nor contrast: never validated
    }
    WExposure = 1.0;
    // Exposure needs the gray value, so now the projector is validated and the run exits. Building
    // the run inside the exit test keeps that in the child process.
    EXPECT_EXIT(WeightRun<vigra::UInt8>(4, 4), testing::ExitedWithCode(1), "unknown grayscale projector \"nonsense\"");
}

// A failing step releases its temporaries; the terms are added after the statistics, so no
// weight has been written yet.
TEST_F(WeightsTest, FailingStepReleasesItsTemporaries) {
    WContrast = 1.0;
    // The window is wider than the image, which has 5 columns, so the deviation step throws.
    ContrastWindowSize = 7;
    const std::size_t images = vigra::CachedFileImageDirector::instance().imageList().size();
    auto image = makeImage<vigra::RGBValue<float>>(5, 9, [](int x, int) { return vigra::RGBValue<float>(x * 0.1f, 0.5f, 0.2f); });
    auto mask = makeImage<vigra::UInt8>(5, 9, [](int, int) { return vigra::UInt8(255); });
    vigra::CachedFileImage<float> weight(5, 9);
    EXPECT_THROW(computeWeightMask(vigra::srcImageRange(*image), vigra::srcImage(*mask), vigra::destImage(weight)),
                 vigra::PreconditionViolation);
    // The three entries are the image, the mask and the weight, all still alive in this test.
    EXPECT_EQ(vigra::CachedFileImageDirector::instance().imageList().size(), images + 3);
    EXPECT_EQ(weight(0, 0), 0.0f);
}

TEST(WeightNormalizeTest, Shares) {
    // The third argument is the share returned when the sum is not greater than the threshold,
    // here 85. Zero, negative and NaN sums all take that way, because a NaN fails every
    // comparison.
    const WeightNormalizeFunctor three(0.0, 255, float(255 / 3));
    EXPECT_EQ(three(0.7f, 0.0f), 85.0f);
    EXPECT_EQ(three(0.7f, -1.0f), 85.0f);
    EXPECT_EQ(three(0.7f, std::numeric_limits<float>::quiet_NaN()), 85.0f);
    EXPECT_EQ(three(0.0f, 2.0f), 0.0f);
    const float w = float(0.2550690174102783);
    // Rounding w * 255 to float before dividing by w ends one float step above 255, a step there
    // being 2^-16. Working in double would hide this.
    EXPECT_EQ(double(three(w, w)), 255.00001525878906);  // the product is rounded before the division
    const WeightNormalizeFunctor two(0.0, 255, 127);
    EXPECT_EQ(two(1.0f, 4.0f), 63.75f);
    EXPECT_EQ(two(3.0f, 4.0f), 191.25f);
    // 255 / 256 is an integer division, so the equal share of 256 images is 0.
    const WeightNormalizeFunctor many(0.0, 255, float(255 / 256));
    EXPECT_EQ(many(1.0f, 0.0f), 0.0f);
    const WeightNormalizeFunctor thresholded(0.5, 255, 1.0f);
    EXPECT_EQ(thresholded(0.25f, 0.5f), 1.0f);  // not greater than the threshold
}

// The single-precision threshold of the vector lanes divides exactly the sums that the functor
// divides, also for thresholds that no float holds.
TEST(WeightNormalizeTest, SingleThresholdSplitsTheSumsAsTheFunctorDoes) {
    for (const double threshold : {0.0, 0.5, 0.1, -0.1, 1e-30, 3.0000001}) {
        SCOPED_TRACE(threshold);
        const WeightNormalizeFunctor f(threshold, 255, 7.0f);
        const float t = f.singleThreshold();
        // Starts two floats below the one nearest to the threshold, so the five steps cover that
        // float and two neighbours on each side. For 0.1 the nearest float is slightly larger than
        // 0.1 and must be divided, so a threshold merely rounded to float would split wrongly.
        float s = std::nextafter(std::nextafter(static_cast<float>(threshold), -1e9f), -1e9f);
        for (int i = 0; i < 5; ++i, s = std::nextafter(s, 1e9f)) {
            // The share 7 serves as a marker for a sum that was not divided; 255 / s comes nowhere
            // near 7 for the sums tried here.
            EXPECT_EQ(s > t, f(1.0f, s) != 7.0f) << s;
        }
    }
}
