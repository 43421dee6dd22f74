// The contrast measure: the banded edge filters against VIGRA's whole-image filters, the
// functors of the minimum-curvature rule, and the paths of the contrast step.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <limits>
#include <memory>
#include <string>

#include <vigra/basicimage.hxx>
#include <vigra/convolution.hxx>

#include "weights/contrast_filters.h"
#include "weights/weight_mask.h"
#include "weights/weight_steps.h"
#include "weights_fixture.h"

namespace {

// A textured gray image, wide and tall enough for several bands.
template <class T>
T texture(int x, int y) {
    // v lies between -10 and 210. Floating-point types get it scaled to about -0.04 to 0.82;
    // integer types get it rounded, and a negative value wraps when T is unsigned.
    const double v = 100.0 + 80.0 * std::sin(x * 0.7 + y * 0.31) + 30.0 * std::cos(x * y * 0.05);
    if constexpr (std::is_floating_point<T>::value) return T(v / 255.0);
    else return T(std::lround(v));
}

// VIGRA's whole-image Laplacian of Gaussian, then the magnitude rule.
template <class T>
vigra::BasicImage<ContrastValueOf<T>> referenceLoG(const vigra::BasicImage<T>& src, double scale) {
    // The samples are converted to the contrast type before filtering, and the filter works in its
    // real-valued promotion. Conversion back happens once, in the magnitude step, so that rounding
    // takes place at a single point.
    typedef typename vigra::NumericTraits<ContrastValueOf<T>>::RealPromote Tmp;
    vigra::BasicImage<ContrastValueOf<T>> gray(src.size());
    for (int y = 0; y < src.height(); ++y)
        for (int x = 0; x < src.width(); ++x) gray(x, y) = ContrastValueOf<T>(src(x, y));
    vigra::BasicImage<Tmp> sum(src.size());
    vigra::laplacianOfGaussian(vigra::srcImageRange(gray), vigra::destImage(sum), scale);
    vigra::BasicImage<ContrastValueOf<T>> result(src.size());
    // VIGRA's filter has already added the two second-derivative responses, so the second operand
    // is 0 and only the magnitude and the conversion remain.
    for (int y = 0; y < src.height(); ++y)
        for (int x = 0; x < src.width(); ++x) result(x, y) = absoluteLaplacian<ContrastValueOf<T>>(sum(x, y), Tmp(0));
    return result;
}

}  // namespace

template <class T>
class EdgeFilterTest : public WeightsTest {};
typedef ::testing::Types<vigra::UInt8, vigra::Int16, vigra::UInt32, float, double> EdgeFilterTypes;
TYPED_TEST_SUITE(EdgeFilterTest, EdgeFilterTypes);

// Band by band, over a cached image, the filters give VIGRA's whole-image values bit for bit,
// at every scale (kernels shorter and longer than a band), also through one cache block.
TYPED_TEST(EdgeFilterTest, BandedFiltersEqualVigra) {
    typedef TypeParam T;
    typedef ContrastValueOf<T> C;
    typedef typename vigra::NumericTraits<C>::RealPromote Tmp;
    const int W = 50;
    for (int budget = 0; budget < 2; ++budget) {
        // The pass with the cache budget left alone comes first, because nothing in this test
        // undoes the one-block budget once it is set.
        if (budget == 1) this->setOneBlockBudget(W);
        // At scale 12 the smoothing kernel alone reaches 36 samples to each side. VIGRA refuses a
        // kernel longer than the line, so W cannot be made much smaller without dropping this
        // scale.
        for (double scale : {0.5, 1.5, 12.0}) {
            const int h = 100;
            vigra::BasicImage<T> plain(W, h);
            for (int y = 0; y < h; ++y)
                for (int x = 0; x < W; ++x) plain(x, y) = texture<T>(x, y);
            auto cached = makeImage<T>(W, h, [&](int x, int y) { return plain(x, y); });
            {
                vigra::CachedFileImage<C> edge(W, h);
                // The const reference selects the read-only iterators, so that the filter reads
                // the cached image without asking for write access.
                const vigra::CachedFileImage<T>& src = *cached;
                bandedAbsoluteLaplacianOfGaussian(src.upperLeft(), src.lowerRight(),
                                                  GrayValueAccessor<T, C>(GrayscaleAccessor<T>()), edge.upperLeft(),
                                                  edge.accessor(), scale);
                const auto expected = referenceLoG(plain, scale);
                for (int y = 0; y < h; ++y)
                    for (int x = 0; x < W; ++x) ASSERT_TRUE(sameBits(edge(x, y), expected(x, y))) << x << "," << y;
            }
            // Sharpening into the real-valued type: VIGRA's values exactly.
            vigra::BasicImage<C> gray(W, h);
            for (int y = 0; y < h; ++y)
                for (int x = 0; x < W; ++x) gray(x, y) = C(plain(x, y));
            vigra::BasicImage<Tmp> reference(W, h);
            vigra::gaussianSharpening(vigra::srcImageRange(gray), vigra::destImage(reference), 0.8, scale);
            vigra::CachedFileImage<Tmp> sharpened(W, h);
            const vigra::CachedFileImage<T>& src = *cached;
            bandedGaussianSharpening(src.upperLeft(), src.lowerRight(), GrayValueAccessor<T, C>(GrayscaleAccessor<T>()),
                                     sharpened.upperLeft(), sharpened.accessor(), 0.8, scale);
            for (int y = 0; y < h; ++y)
                for (int x = 0; x < W; ++x) ASSERT_TRUE(sameBits(sharpened(x, y), reference(x, y))) << x << "," << y;
        }
    }
}

TEST_F(WeightsTest, EdgeFilterFailures) {
    auto src = makeImage<vigra::Int32>(5, 40, [](int x, int y) { return x * y; });
    vigra::CachedFileImage<vigra::Int32> dest(5, 40);
    // Returns the exception's text as a string, copied before the exception object is gone. A run
    // that does not throw yields "no exception", which then shows up as a mismatch in the
    // comparison below.
    const auto message = [&](auto run) -> std::string {
        try {
            run();
        } catch (const vigra::PreconditionViolation& e) {
            return e.what();
        }
        return "no exception";
    };
    // Scale 1.0 needs a kernel radius of 3, which fits the 5 columns, so the negative amount is
    // the one thing wrong with this call.
    EXPECT_EQ(message([&] {
                  bandedGaussianSharpening(src->upperLeft(), src->lowerRight(), src->accessor(), dest.upperLeft(),
                                           dest.accessor(), -0.1, 1.0);
              }),
              "\nPrecondition violation!\ngaussianSharpening(): amount of sharpening must be >= 0\n");
    // At scale 3.0 the smoothing radius is 9, more than the 5 columns hold. Just a part of the
    // message is looked for, so the text that VIGRA puts around it does not matter.
    EXPECT_NE(message([&] {
                  bandedAbsoluteLaplacianOfGaussian(src->upperLeft(), src->lowerRight(), src->accessor(),
                                                    dest.upperLeft(), dest.accessor(), 3.0);
              }).find("separableConvolveX(): kernel longer than line"),
              std::string::npos);
}

TEST(ContrastFunctorTest, ClampAndSelect) {
    // The arguments are lower limit, its replacement, upper limit, its replacement. Both limits
    // are inclusive: 2 becomes 0 and 10 becomes 99, while 3 passes through unchanged.
    const ClampFunctor<vigra::Int32> cut(2, 0, 10, 99);
    EXPECT_EQ(cut(2), 0);
    EXPECT_EQ(cut(3), 3);
    EXPECT_EQ(cut(10), 99);
    // 120 is both at or below 153 and at or above 102. The lower test wins and gives 0; 154 fails
    // it and falls to the upper test.
    const ClampFunctor<vigra::Int32> crossed(153, 0, 102, 255);  // the lower test comes first
    EXPECT_EQ(crossed(120), 0);
    EXPECT_EQ(crossed(154), 255);
    typedef vigra::RGBValue<vigra::UInt8> P;
    // The bands are cut independently of each other: 12 goes to 0, 13 stays and 254 goes to 255
    // within the same pixel.
    const ClampFunctor<P> rgb(P(12, 12, 12), P(0, 0, 0), P(254, 254, 254), P(255, 255, 255));
    EXPECT_EQ(rgb(P(12, 13, 254)), P(0, 13, 255));

    // 1 % of UINT8: threshold 2 (truncated), factor 0.01.
    const CurvatureSelectFunctor<vigra::Int32> select(convertLimit<vigra::Int32>(2.55), 1.0, 2.55 / 255.0);
    EXPECT_EQ(select.threshold, 2);
    // An edge response equal to the threshold is kept. Were it replaced, the deviation of 1000
    // would give 10 here.
    EXPECT_EQ(select(2, 1000), 2);
    EXPECT_EQ(select(1, 180), 2);  // 1.8 rounded
    const CurvatureSelectFunctor<vigra::Int32> half(3, 1.0, 0.5);
    EXPECT_EQ(half(1, 5), 2);  // 2.5: ties to even
    EXPECT_EQ(half(1, 7), 4);
    EXPECT_EQ(half(4, 7), 4);
    const CurvatureSelectFunctor<float> selectF(convertLimit<float>(0.01), 1.0, 0.01);
    EXPECT_EQ(selectF(0.02f, 7.0f), 0.02f);
    // The product is formed in double and narrowed to float once, and the expected value is
    // written the same way so that the two can be compared exactly.
    EXPECT_EQ(selectF(0.005f, 0.5f), float(0.5f * 0.01));
    // Limits are truncated, not rounded, and saturate at the ends of the target type: 1.9 gives 1,
    // 1e12 the largest Int32, and -3 gives 0 for an unsigned type. NaN becomes 0.
    EXPECT_EQ(convertLimit<vigra::Int32>(1.9), 1);
    EXPECT_EQ(convertLimit<vigra::Int32>(0.5), 0);
    EXPECT_EQ(convertLimit<vigra::Int32>(1e12), std::numeric_limits<vigra::Int32>::max());
    EXPECT_EQ(convertLimit<vigra::UInt32>(-3.0), 0u);
    EXPECT_EQ(convertLimit<vigra::Int32>(std::nan("")), 0);

    // The two operands are added before the magnitude is taken: -1.5 and 0.25 give 1.25, not 1.75.
    // A magnitude of about 3e9 is clamped to the Int32 maximum, and 2.5 rounds to the even 2.
    EXPECT_EQ(absoluteLaplacian<vigra::Int32>(-3.0e9, -1.0), std::numeric_limits<vigra::Int32>::max());
    EXPECT_EQ(absoluteLaplacian<vigra::UInt32>(-2.5, 0.0), 2u);
    EXPECT_EQ(absoluteLaplacian<float>(-1.5f, 0.25f), 1.25f);
    EXPECT_EQ(absoluteLaplacian<double>(0.5, -2.0), 1.5);
}

// The step's paths: deviation alone; edge response cut at the minimum curvature; edge response
// replaced below it by the scaled deviation.  Masked-out pixels stay 0 on every path.
TEST_F(WeightsTest, ContrastStepPaths) {
    typedef vigra::UInt8 T;
    const int w = 12, h = 11;
    auto src = makeImage<T>(w, h, texture<T>);
    auto mask = makeImage<vigra::UInt8>(w, h, [](int x, int y) { return vigra::UInt8((x * y) % 5 == 1 ? 0 : 255); });
    const vigra::CachedFileImage<T>& csrc = *src;
    const vigra::CachedFileImage<vigra::UInt8>& cmask = *mask;
    const GrayscaleAccessor<T> gray;
    // Reads the global contrast settings at the time of the call, so each call below measures
    // whatever was assigned just before it.
    auto contrastOf = [&]() {
        auto result = std::make_unique<vigra::CachedFileImage<vigra::Int32>>(w, h);
        computeContrast(csrc.upperLeft(), csrc.lowerRight(), csrc.accessor(), cmask.upperLeft(), cmask.accessor(), gray,
                        *result);
        return result;
    };
    // The two ingredients are computed directly, with the window and scale that the step is given
    // below. The deviation takes the mask into account, the edge response does not, so the
    // expectations have to zero the masked-out pixels of the latter themselves.
    vigra::CachedFileImage<vigra::Int32> deviation(w, h), edge(w, h);
    localStdDevIf(csrc.upperLeft(), csrc.lowerRight(), cmask.upperLeft(), cmask.accessor(), deviation.upperLeft(),
                  deviation.accessor(), gray, vigra::Size2D(5, 5));
    bandedAbsoluteLaplacianOfGaussian(csrc.upperLeft(), csrc.lowerRight(), GrayValueAccessor<T, vigra::Int32>(gray),
                                      edge.upperLeft(), edge.accessor(), 0.7);

    // The settings accumulate from here on: each run keeps what the earlier ones assigned, so the
    // order of these blocks matters.
    ContrastWindowSize = 5;
    MinCurvature = PercentValue{5.0, false};  // no effect without an edge scale
    auto plain = contrastOf();
    FilterConfig.edgeScale = 0.7;
    // A negative minimum curvature selects the cutting path, with its magnitude as the limit: a
    // response of 20 becomes 0 and 21 is kept.
    MinCurvature = PercentValue{-20.0, false};
    auto cut = contrastOf();
    MinCurvature = PercentValue{10.0, true};  // 25.5: threshold 25, factor 0.1
    auto selected = contrastOf();
    FilterConfig.lceScale = 2.0;
    FilterConfig.lceFactor = 0.0;  // sharpening by 0 changes nothing
    auto unsharpened = contrastOf();
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            const bool in = cmask(x, y) != 0;
            EXPECT_EQ((*plain)(x, y), deviation(x, y));
            EXPECT_EQ((*cut)(x, y), !in || edge(x, y) <= 20 ? 0 : edge(x, y)) << x << "," << y;
            // With a response of 24 and a deviation of 60 the result is 60 * 0.1 = 6; with a
            // response of 25 it is 25, whatever the deviation.
            const double chosen = edge(x, y) >= 25 ? edge(x, y) : deviation(x, y) * (25.5 / 255.0);
            EXPECT_EQ((*selected)(x, y), in ? clampedRound<vigra::Int32>(chosen) : 0) << x << "," << y;
            EXPECT_EQ((*unsharpened)(x, y), (*selected)(x, y));
        }
    // The sharpening scale is still 2.0, so sharpening runs and rejects the negative factor.
    FilterConfig.lceFactor = -1.0;
    EXPECT_THROW(contrastOf(), vigra::PreconditionViolation);
}

// One NaN or infinity in a FLOAT image: the edge response is exactly 0 at every pixel whose
// filter window holds it (the two rectangles of the Laplacian's passes, grown by the
// sharpening's square when that runs first) and, everywhere else, what it is with a finite
// sample in its place.  The weights hold no NaN.
TEST_F(WeightsTest, EdgeResponseOfNonFiniteSamples) {
    // The bad sample lies far enough from the borders for its whole window to fit inside the
    // image, and its two coordinates differ so that swapped axes would show.
    const int w = 30, h = 30, bx = 12, by = 15;
    // VIGRA gives the left end of a kernel as a number of at most 0, hence the sign change.
    const auto radius = [](const vigra::Kernel1D<double>& k) { return std::max(k.right(), -k.left()); };
    vigra::Kernel1D<double> smooth, deriv, sharpening;
    smooth.initGaussian(1.0);
    deriv.initGaussianDerivative(1.0, 2);
    sharpening.initGaussian(0.8);
    const int rs = radius(smooth), rd = radius(deriv);
    auto reference = makeImage<float>(w, h, texture<float>);
    auto mask = makeImage<vigra::UInt8>(w, h, [](int, int) { return vigra::UInt8(255); });
    const auto contrastOf = [&](const vigra::CachedFileImage<float>& src) {
        auto result = std::make_unique<vigra::CachedFileImage<float>>(w, h);
        computeContrast(src.upperLeft(), src.lowerRight(), src.accessor(), mask->upperLeft(), mask->accessor(),
                        GrayscaleAccessor<float>(), *result);
        return result;
    };
    for (const bool sharpen : {false, true}) {
        FilterConfig = FilterConfigType{1.0, sharpen ? 0.8 : 0.0, 0.5};
        const int rl = sharpen ? radius(sharpening) : 0;
        const auto inWindow = [&](int x, int y) {
            // One pass differentiates along x and smooths along y, the other the reverse. A pixel
            // is affected when the bad sample lies in either rectangle, and sharpening widens both
            // by rl on each side.
            const int dx = std::abs(x - bx), dy = std::abs(y - by);
            return (dx <= rd + rl && dy <= rs + rl) || (dx <= rs + rl && dy <= rd + rl);
        };
        const auto expected = contrastOf(*reference);
        for (const float bad : {std::numeric_limits<float>::quiet_NaN(), std::numeric_limits<float>::infinity(),
                                -std::numeric_limits<float>::infinity()}) {
            auto src = makeImage<float>(w, h, [&](int x, int y) { return x == bx && y == by ? bad : texture<float>(x, y); });
            const auto edge = contrastOf(*src);
            int zeros = 0;
            for (int y = 0; y < h; ++y)
                for (int x = 0; x < w; ++x) {
                    if (inWindow(x, y)) {
                        ASSERT_TRUE(sameBits((*edge)(x, y), 0.0f)) << x << "," << y << " " << bad << " " << sharpen;
                        ++zeros;
                    } else {
                        ASSERT_TRUE(sameBits((*edge)(x, y), (*expected)(x, y))) << x << "," << y << " " << bad;
                    }
                }
            if (!sharpen) {
                // The radii are 4 for the derivative and 3 for smoothing: two rectangles of 9 * 7
                // = 63 pixels that share a 7 * 7 square, so 63 + 63 - 49 = 77.
                EXPECT_EQ(zeros, 77);
            }
            // Contrast is given a weight just for this one mask. It is set back before the
            // assertions, because a failing ASSERT returns from the test at once.
            WContrast = 1.0;
            vigra::CachedFileImage<float> weight(w, h);
            computeWeightMask(vigra::srcImageRange(*src), vigra::srcImage(*mask), vigra::destImage(weight));
            WContrast = 0.0;
            for (int y = 0; y < h; ++y)
                for (int x = 0; x < w; ++x) ASSERT_FALSE(std::isnan(weight(x, y))) << x << "," << y << " " << bad;
            EXPECT_EQ(weight(bx, by), 0.0f);
        }
    }
}
