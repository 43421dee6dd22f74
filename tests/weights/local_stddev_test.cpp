// localStdDevIf against the definition: for every written centre the sample standard
// deviation of the window's counted gray values, computed directly from the window.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "weights/local_stddev.h"
#include "weights_fixture.h"

namespace {

// The type in which contrast is computed for this pixel type; it is also the sample type of the
// destination.
template <class Pixel>
using Gray = ContrastValueOf<Pixel>;

// Values chosen so that every sum is exact in the sum type (small integers, quarters for
// floating-point types), so the direct formula must agree bit for bit.
template <class Pixel>
Pixel testPixel(int x, int y) {
    typedef SampleOf<Pixel> S;
    // Quarters have an exact binary form. The values of r run from 0 to 40 steps above the base,
    // so signed integer types cover -20 to 20.
    const double scale = std::is_floating_point<S>::value ? 0.25 : 1.0;
    const double base = std::is_signed<S>::value ? -20.0 : 0.0;
    const double r = base + ((x * 7 + y * 13) % 41) * scale;
    // Floating-point RGB: channels around r, so that the average projects exactly to r.
    const double spread = ((x * 3 + y * 5) % 5) * scale;
    // Example for floating point: r = -18 and a spread of 0.5 give -17.5 and -18.5, whose average
    // with r is -18 again. Integer channels vary independently.
    const double g = std::is_floating_point<S>::value ? r + spread : base + ((x * 3 + y * 5) % 23) * scale;
    const double b = std::is_floating_point<S>::value ? r - spread : base + ((x * 11 + y * 2) % 31) * scale;
    return makePixel<Pixel>(r, g, b);
}

template <class Pixel>
double grayValue(const Pixel& p, const GrayscaleAccessor<Pixel>& a) {
    // The projection to gray is the one the routine is given, so this test checks the deviation
    // and not the gray conversion.
    return double(GrayValueAccessor<Pixel, Gray<Pixel>>(a).gray(p));
}

template <class Pixel>
struct Expected {
    // False means that the routine must leave the destination pixel alone, which is not the same
    // as writing 0.
    bool written;
    double value;
};

template <class Pixel>
Expected<Pixel> direct(const vigra::CachedFileImage<Pixel>& src, const vigra::CachedFileImage<vigra::UInt8>& mask,
                       const GrayscaleAccessor<Pixel>& a, int x, int y, int hx, int hy) {
    const int w = src.width(), h = src.height();
    // Half widths decide the border: a nominal width of 4 has hx = 2 and leaves out two columns on
    // each side.
    if (x < hx || y < hy || x >= w - hx || y >= h - hy || mask(x, y) == 0) return {false, 0.0};
    std::vector<double> values;
    for (int j = y - hy; j <= y + hy; ++j)
        for (int i = x - hx; i <= x + hx; ++i)
            if (mask(i, j) != 0) {
                const double v = grayValue(src(i, j), a);
                // A centre that is itself not finite is still written, from the finite samples
                // around it.
                if (std::isfinite(v)) values.push_back(v);
            }
    // One sample would make the divisor n - 1 zero, so fewer than two give a written 0.
    if (values.size() < 2) return {true, 0.0};
    double s1 = 0, s2 = 0;
    for (double v : values) {
        s1 += v;
        s2 += v * v;
    }
    const double n = double(values.size());
    // Rounding can push the difference slightly below 0, and the root would then be NaN. Example:
    // 0 and 2 give sums 2 and 4, (4 - 4 / 2) / 1 = 2, and the root of 2.
    return {true, std::sqrt(std::max(0.0, (s2 - s1 * s1 / n) / (n - 1)))};
}

template <class Pixel>
void runAndCompare(int w, int h, vigra::Size2D window, const std::function<vigra::UInt8(int, int)>& maskAt) {
    typedef Gray<Pixel> G;
    auto src = makeImage<Pixel>(w, h, testPixel<Pixel>);
    auto mask = makeImage<vigra::UInt8>(w, h, maskAt);
    // Pixels that must not be written are recognised by this value, so the comparison below covers
    // the border and the holes too.
    const G sentinel = G(7);
    auto dest = makeImage<G>(w, h, [&](int, int) { return sentinel; });
    const GrayscaleAccessor<Pixel> a;
    const vigra::CachedFileImage<Pixel>& csrc = *src;
    const vigra::CachedFileImage<vigra::UInt8>& cmask = *mask;
    localStdDevIf(csrc.upperLeft(), csrc.lowerRight(), cmask.upperLeft(), cmask.accessor(), dest->upperLeft(),
                  dest->accessor(), a, window);
    const int hx = window.x / 2, hy = window.y / 2;
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            const Expected<Pixel> e = direct(csrc, cmask, a, x, y, hx, hy);
            // The deviation is computed in double and converted once to the destination type.
            const G expected = e.written ? toSample<G>(e.value) : sentinel;
            ASSERT_TRUE(sameBits((*dest)(x, y), expected))
                << x << "," << y << " window " << window.x << "x" << window.y << ": " << double((*dest)(x, y))
                << " != " << double(expected);
        }
}

}  // namespace

template <class T>
class LocalStdDevTest : public WeightsTest {};
TYPED_TEST_SUITE(LocalStdDevTest, AllPixelTypes);

// Masks with holes, odd, even and unequal windows; also through one cache block, so that rows
// are evicted and fetched back while the routine holds several of them.
TYPED_TEST(LocalStdDevTest, MatchesTheDefinition) {
    const auto holes = [](int x, int y) { return vigra::UInt8((x * 5 + y * 3) % 7 == 0 ? 0 : ((x + y) % 4 == 0 ? 1 : 255)); };
    // The smallest side is 2, the least the routine accepts; 2 by 7 reads three columns and seven
    // rows.
    for (vigra::Size2D window : {vigra::Size2D(3, 3), vigra::Size2D(4, 4), vigra::Size2D(5, 3), vigra::Size2D(2, 7)})
        runAndCompare<TypeParam>(11, 9, window, holes);
    // Image and window have the same size, which leaves (2,2) as the only centre.
    runAndCompare<TypeParam>(5, 5, vigra::Size2D(5, 5), [](int, int) { return vigra::UInt8(255); });
    // The budget stays reduced from here on, so the unrestricted cases have to come before it.
    this->setOneBlockBudget(16);
    runAndCompare<TypeParam>(16, 12, vigra::Size2D(3, 5), holes);
}

TEST_F(WeightsTest, LocalStdDevPreconditions) {
    auto src = makeImage<vigra::UInt8>(4, 4, [](int x, int) { return vigra::UInt8(x); });
    auto mask = makeImage<vigra::UInt8>(4, 4, [](int, int) { return vigra::UInt8(255); });
    vigra::CachedFileImage<vigra::Int32> dest(4, 4);
    const GrayscaleAccessor<vigra::UInt8> a;
    const auto message = [&](vigra::Size2D window) -> std::string {
        try {
            localStdDevIf(src->upperLeft(), src->lowerRight(), mask->upperLeft(), mask->accessor(), dest.upperLeft(),
                          dest.accessor(), a, window);
        } catch (const vigra::PreconditionViolation& e) {
            return e.what();
        }
        return "no exception";
    };
    const std::string first = "\nPrecondition violation!\nlocalStdDevIf(): window for local variance must be at least 2x2\n";
    const std::string second = "\nPrecondition violation!\nlocalStdDevIf(): window larger than image\n";
    EXPECT_EQ(message(vigra::Size2D(1, 5)), first);
    // This window breaks both rules, being too narrow and too high; the minimum size is reported
    // first.
    EXPECT_EQ(message(vigra::Size2D(1, 9)), first);
    EXPECT_EQ(message(vigra::Size2D(5, 5)), second);
    EXPECT_EQ(message(vigra::Size2D(4, 4)), second);  // reads five columns
    // The height alone is at fault here: a half height of 2 reads five rows out of four.
    EXPECT_EQ(message(vigra::Size2D(3, 4)), second);
    // None of the rejected calls may have written anything before its check.
    for (int y = 0; y < 4; ++y)
        for (int x = 0; x < 4; ++x) EXPECT_EQ(dest(x, y), 0);
}

TEST_F(WeightsTest, LocalStdDevEdgeValues) {
    const GrayscaleAccessor<float> af;
    // Two counted pixels 0 and 2: sqrt(2), 1 in an integer destination.
    auto src = makeImage<float>(3, 3, [](int x, int y) { return x == 0 && y == 0 ? 2.0f : 0.0f; });
    // The condition reduces to two visible pixels, (0,0) with the value 2 and the centre (1,1)
    // with the value 0.
    auto mask = makeImage<vigra::UInt8>(3, 3, [](int x, int y) { return vigra::UInt8(x + y <= 1 && x * y == 0 && x + y != 1 ? 255 : (x == 1 && y == 1 ? 255 : 0)); });
    vigra::CachedFileImage<float> dest(3, 3);
    localStdDevIf(src->upperLeft(), src->lowerRight(), mask->upperLeft(), mask->accessor(), dest.upperLeft(),
                  dest.accessor(), af, vigra::Size2D(3, 3));
    // The variance is exactly 2 here, so the root can be compared without a tolerance.
    EXPECT_EQ(dest(1, 1), float(std::sqrt(2.0)));
    auto src8 = makeImage<vigra::UInt8>(3, 3, [](int x, int y) { return vigra::UInt8(x == 0 && y == 0 ? 2 : 0); });
    vigra::CachedFileImage<vigra::Int32> dest8(3, 3);
    localStdDevIf(src8->upperLeft(), src8->lowerRight(), mask->upperLeft(), mask->accessor(), dest8.upperLeft(),
                  dest8.accessor(), GrayscaleAccessor<vigra::UInt8>(), vigra::Size2D(3, 3));
    // 1.414 is stored as 1.
    EXPECT_EQ(dest8(1, 1), 1);
    // INT32 extremes: about 3.04e9, saturated.
    auto big = makeImage<vigra::Int32>(3, 3, [](int x, int) { return x == 0 ? std::numeric_limits<vigra::Int32>::min() : std::numeric_limits<vigra::Int32>::max(); });
    // Only (0,1) and (1,1) are visible, the smallest and the largest Int32. Their difference of
    // 4294967295 divided by the root of 2 is about 3.04e9.
    auto two = makeImage<vigra::UInt8>(3, 3, [](int x, int y) { return vigra::UInt8(y == 1 && x < 2 ? 255 : 0); });
    vigra::CachedFileImage<vigra::Int32> destBig(3, 3);
    two->operator()(1, 1) = 255;
    localStdDevIf(big->upperLeft(), big->lowerRight(), two->upperLeft(), two->accessor(), destBig.upperLeft(),
                  destBig.accessor(), GrayscaleAccessor<vigra::Int32>(), vigra::Size2D(3, 3));
    EXPECT_EQ(destBig(1, 1), std::numeric_limits<vigra::Int32>::max());
    // Equal float values whose float sums round: never NaN, a tiny value or 0.
    auto flat = makeImage<float>(3, 3, [](int, int) { return 0.1f; });
    auto all = makeImage<vigra::UInt8>(3, 3, [](int, int) { return vigra::UInt8(255); });
    vigra::CachedFileImage<float> destFlat(3, 3);
    localStdDevIf(flat->upperLeft(), flat->lowerRight(), all->upperLeft(), all->accessor(), destFlat.upperLeft(),
                  destFlat.accessor(), af, vigra::Size2D(3, 3));
    // Rounding may leave a variance just below 0 for equal values, so it has to be held at 0
    // before the root is taken.
    EXPECT_FALSE(std::isnan(destFlat(1, 1)));
    EXPECT_LT(destFlat(1, 1), 1e-6f);
}

// A NaN or an infinity is left out like a transparent pixel, so windows around it keep
// finite values.
TEST_F(WeightsTest, LocalStdDevSkipsNonFiniteSamples) {
    // Each column has one value, so the expected samples can be read off the column numbers.
    auto src = makeImage<double>(5, 3, [](int x, int) { return double(x); });
    (*src)(2, 1) = std::numeric_limits<double>::quiet_NaN();
    (*src)(3, 0) = std::numeric_limits<double>::infinity();
    auto mask = makeImage<vigra::UInt8>(5, 3, [](int, int) { return vigra::UInt8(255); });
    vigra::CachedFileImage<double> dest(5, 3);
    localStdDevIf(src->upperLeft(), src->lowerRight(), mask->upperLeft(), mask->accessor(), dest.upperLeft(),
                  dest.accessor(), GrayscaleAccessor<double>(), vigra::Size2D(3, 3));
    // Centre (1,1): columns 0..2 without (2,1): values 0,0,0,1,1,1,2,2 -> direct formula
    const std::vector<double> v{0, 0, 0, 1, 1, 1, 2, 2};
    double s1 = 0, s2 = 0;
    for (double x : v) s1 += x, s2 += x * x;
    // The sums are 9 and 11, so the variance is (11 - 81 / 8) / 7 = 0.125. The divisors are 8 and
    // 7 because the NaN does not count.
    EXPECT_EQ(dest(1, 1), std::sqrt((s2 - s1 * s1 / 8) / 7));
    // The centre (2,1) is the NaN itself and still gets a finite result, since its mask value is
    // nonzero.
    EXPECT_TRUE(std::isfinite(dest(2, 1)));
    // Columns 2 to 4 contain both the NaN and the infinity, which leaves seven samples.
    EXPECT_TRUE(std::isfinite(dest(3, 1)));
}
