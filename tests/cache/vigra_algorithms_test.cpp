// VIGRA's generic algorithms over cached images give the results they give over BasicImage,
// for every pixel type, also when the budget forces the images through their swap files.
#include <gtest/gtest.h>

#include <cmath>

// rgbvalue.hxx (through the cache header) must come before combineimages.hxx.
#include "cache/cached_file_image.h"

#include <vigra/basicimage.hxx>
#include <vigra/combineimages.hxx>
#include <vigra/copyimage.hxx>
#include <vigra/initimage.hxx>
#include <vigra/inspectimage.hxx>
#include <vigra/transformimage.hxx>

#include "cache_fixture.h"

using vigra::BasicImage;
using vigra::CachedFileImage;
using vigra::RGBValue;

namespace {

// Gives the functors below one interface to scalar and RGB pixels. This primary template serves
// the scalars, and the RGBValue specialisation passes each of its components on to it.
template <class T>
struct Channel {
    typedef T type;
    static T make(int v) { return static_cast<T>(v); }
    static double sum(T v) { return static_cast<double>(v); }
    template <class F>
    static T map(T a, F f) {
        // The arithmetic runs in double for every pixel type and is cast back at the end. halve
        // and mean return whole numbers, so the cast drops no fraction.
        return static_cast<T>(f(static_cast<double>(a)));
    }
    template <class F>
    static T map(T a, T b, F f) {
        return static_cast<T>(f(static_cast<double>(a), static_cast<double>(b)));
    }
};

template <class T>
struct Channel<RGBValue<T>> {
    static RGBValue<T> make(int v) {
        // The channels differ, so a mix-up between them would show. The largest v that pattern
        // passes is 99, which gives 99, 100 and 49; these still fit Int8, whose maximum is 127.
        return RGBValue<T>(static_cast<T>(v), static_cast<T>(v + 1), static_cast<T>(v / 2));
    }
    // The weights make the sum depend on which channel holds which value: 10, 11, 5 gives 10 + 33
    // + 35 = 78, but with red and green exchanged it is 76.
    static double sum(const RGBValue<T>& v) { return double(v.red()) + double(v.green()) * 3 + double(v.blue()) * 7; }
    template <class F>
    static RGBValue<T> map(const RGBValue<T>& a, F f) {
        return RGBValue<T>(Channel<T>::map(a.red(), f), Channel<T>::map(a.green(), f), Channel<T>::map(a.blue(), f));
    }
    template <class F>
    static RGBValue<T> map(const RGBValue<T>& a, const RGBValue<T>& b, F f) {
        return RGBValue<T>(Channel<T>::map(a.red(), b.red(), f), Channel<T>::map(a.green(), b.green(), f),
                           Channel<T>::map(a.blue(), b.blue(), f));
    }
};

// floor keeps the result whole for the floating-point types too, so 7 becomes 3 whatever the pixel
// type.
double halve(double v) { return std::floor(v / 2); }
double mean(double a, double b) { return std::floor((a + b) / 2); }

template <class P>
struct Halve {
    P operator()(const P& v) const { return Channel<P>::map(v, halve); }
};
template <class P>
struct Mean {
    P operator()(const P& a, const P& b) const { return Channel<P>::map(a, b, mean); }
};
template <class P>
struct Sum {
    // The total gathers in the functor itself. VIGRA's inspectImage takes the functor by
    // reference, so the caller reads the result from its own object after the call.
    double total = 0;
    void operator()(const P& v) { total += Channel<P>::sum(v); }
};

const int W = 21;
const int H = 37;

template <class P>
P pattern(int x, int y, int salt) {
    // The remainder keeps the value in 0 to 99. At x = 20, y = 36 and salt 1 it is 140 + 468 + 1 =
    // 609, hence 9.
    return Channel<P>::make((x * 7 + y * 13 + salt) % 100);
}

// Used for both image classes: the same salt gives a cached image and its BasicImage counterpart
// equal contents.
template <class Image>
void fill(Image& image, int salt) {
    typedef typename Image::value_type P;
    for (int y = 0; y < H; ++y) {
        for (int x = 0; x < W; ++x) {
            image(x, y) = pattern<P>(x, y, salt);
        }
    }
}

template <class Image>
void fillMask(Image& mask) {
    for (int y = 0; y < H; ++y) {
        for (int x = 0; x < W; ++x) {
            // One pixel in three is masked out, and the pattern shifts from row to row: x = 0, 3,
            // 6 in row 0 and x = 1, 4, 7 in row 1.
            mask(x, y) = (x + 2 * y) % 3 == 0 ? 0 : 255;
        }
    }
}

template <class P>
class VigraAlgorithmsTest : public CacheTest {
protected:
    // Runs every algorithm over cached images and over BasicImage and compares.
    void compareAll() {
        // Each cached image has a BasicImage twin whose name starts with b, and each call is made
        // once for either side. out and bout carry over from step to step, so pixels that a step
        // leaves alone still hold the earlier result.
        CachedFileImage<P> a(W, H), b(W, H), out(W, H);
        CachedFileImage<vigra::UInt8> mask(W, H);
        BasicImage<P> ba(W, H), bb(W, H), bout(W, H);
        BasicImage<vigra::UInt8> bmask(W, H);
        // Different salts make a and b differ, so a combining step that read one source twice
        // would be noticed.
        fill(a, 1);
        fill(b, 5);
        fill(ba, 1);
        fill(bb, 5);
        fillMask(mask);
        fillMask(bmask);

        vigra::copyImage(srcImageRange(a), destImage(out));
        vigra::copyImage(srcImageRange(ba), destImage(bout));
        expectSame(out, bout, "copyImage");

        vigra::transformImage(srcImageRange(a), destImage(out), Halve<P>());
        vigra::transformImage(srcImageRange(ba), destImage(bout), Halve<P>());
        expectSame(out, bout, "transformImage");

        vigra::combineTwoImages(srcImageRange(a), srcImage(b), destImage(out), Mean<P>());
        vigra::combineTwoImages(srcImageRange(ba), srcImage(bb), destImage(bout), Mean<P>());
        expectSame(out, bout, "combineTwoImages");

        // The masked algorithms do not write where the mask is zero. Setting a constant first, 21
        // + 39 = 60 for scalars, gives those pixels a known value to keep.
        vigra::initImage(destImageRange(out), pattern<P>(3, 3, 0));
        vigra::initImage(destImageRange(bout), pattern<P>(3, 3, 0));
        vigra::copyImageIf(srcImageRange(a), maskImage(mask), destImage(out));
        vigra::copyImageIf(srcImageRange(ba), maskImage(bmask), destImage(bout));
        expectSame(out, bout, "copyImageIf");

        // The destination is not initialised again: masked-out pixels must still hold the
        // constant, while the others change from a's values to the halves of b's.
        vigra::transformImageIf(srcImageRange(b), maskImage(mask), destImage(out), Halve<P>());
        vigra::transformImageIf(srcImageRange(bb), maskImage(bmask), destImage(bout), Halve<P>());
        expectSame(out, bout, "transformImageIf");

        vigra::combineTwoImagesIf(srcImageRange(a), srcImage(b), maskImage(mask), destImage(out), Mean<P>());
        vigra::combineTwoImagesIf(srcImageRange(ba), srcImage(bb), maskImage(bmask), destImage(bout), Mean<P>());
        expectSame(out, bout, "combineTwoImagesIf");

        // In place: source and destination are the same cached image.
        vigra::transformImage(srcImageRange(out), destImage(out), Halve<P>());
        // Scalar pixels that the mask kept at 60 become 30 here, just as in the cached image.
        vigra::transformImage(srcImageRange(bout), destImage(bout), Halve<P>());
        expectSame(out, bout, "transformImage in place");

        // A sub-rectangle.
        const vigra::Rect2D roi(3, 5, 17, 30);
        // The lower right corner is exclusive, so 14 x 25 pixels are copied, each to its own
        // coordinates. Comparing the whole image afterwards also catches a write outside the
        // rectangle.
        vigra::copyImage(srcImageRange(a, roi), destImage(out, roi.upperLeft()));
        vigra::copyImage(srcImageRange(ba, roi), destImage(bout, roi.upperLeft()));
        expectSame(out, bout, "copyImage over a rectangle");

        // The sums are whole numbers far below the limit of exact integers in a double, so they
        // can be compared without a tolerance.
        Sum<P> sum, bsum, sumIf, bsumIf;
        vigra::inspectImage(srcImageRange(out), sum);
        vigra::inspectImage(srcImageRange(bout), bsum);
        EXPECT_EQ(sum.total, bsum.total);
        vigra::inspectImageIf(srcImageRange(a), maskImage(mask), sumIf);
        vigra::inspectImageIf(srcImageRange(ba), maskImage(bmask), bsumIf);
        EXPECT_EQ(sumIf.total, bsumIf.total);
        // Guards against two empty sums agreeing: the mask must have let some pixels through.
        EXPECT_GT(bsumIf.total, 0);
    }

    // ASSERT_EQ returns from this function only. A step therefore reports its first differing
    // pixel, and compareAll goes on with the next step.
    void expectSame(const CachedFileImage<P>& image, const BasicImage<P>& expected, const char* what) {
        for (int y = 0; y < H; ++y) {
            for (int x = 0; x < W; ++x) {
                ASSERT_EQ(image(x, y), expected(x, y)) << what << " at " << x << "," << y;
            }
        }
    }
};

typedef ::testing::Types<vigra::UInt8, vigra::Int8, vigra::UInt16, vigra::Int16, vigra::UInt32, vigra::Int32, float,
                         double, RGBValue<vigra::UInt8>, RGBValue<vigra::Int8>, RGBValue<vigra::UInt16>,
                         RGBValue<vigra::Int16>, RGBValue<vigra::UInt32>, RGBValue<vigra::Int32>, RGBValue<float>,
                         RGBValue<double>>
    PixelTypes;
TYPED_TEST_SUITE(VigraAlgorithmsTest, PixelTypes);

TYPED_TEST(VigraAlgorithmsTest, SameResultsAsBasicImage) { this->compareAll(); }

TYPED_TEST(VigraAlgorithmsTest, SameResultsThroughTheSwapFiles) {
    // 1 KiB blocks (the smallest the options allow) and a budget of three blocks for five
    // images: every algorithm misses and writes changed blocks out.
    CacheTest::configure(1024, 3 * 1024);
    // The images are constructed inside compareAll, so they come into being after the block size
    // and the budget have been set.
    this->compareAll();
    // Equal pixels alone would not show that blocks were fetched again; the miss count does.
    EXPECT_GT(this->director().cacheMisses(), 20);
}

}  // namespace

#include <vigra/convolution.hxx>

namespace {

class VigraFilterTest : public CacheTest {};

// The filters walk columns through column iterators; a small budget makes every column step
// fetch rows of evicted blocks.
TEST_F(VigraFilterTest, SeparableFiltersOverCachedSourceAndDestination) {
    // Each of the three images holds 50 * 60 * 4 = 12000 bytes, against a budget of 2048 bytes for
    // all of them.
    CacheTest::configure(1024, 2 * 1024);
    const int w = 50, h = 60;  // FLOAT rows of 200 bytes: 4 rows per block
    CachedFileImage<float> source(w, h), laplacian(w, h), sharpened(w, h);
    BasicImage<float> bsource(w, h), blaplacian(w, h), bsharpened(w, h);
    for (int y = 0; y < h; ++y) {
        for (int x = 0; x < w; ++x) {
            // Values run from 0 to 16 and vary along both axes, so the row pass and the column
            // pass both have something to filter. At x = 5, y = 4 it is 37 % 17 = 3.
            const float v = static_cast<float>((x * x + 3 * y) % 17);
            source(x, y) = v;
            bsource(x, y) = v;
        }
    }
    vigra::laplacianOfGaussian(srcImageRange(source), destImage(laplacian), 1.5);
    vigra::laplacianOfGaussian(srcImageRange(bsource), destImage(blaplacian), 1.5);
    // 0.8 is the sharpening factor and 1.2 the scale of the Gaussian.
    vigra::gaussianSharpening(srcImageRange(source), destImage(sharpened), 0.8, 1.2);
    vigra::gaussianSharpening(srcImageRange(bsource), destImage(bsharpened), 0.8, 1.2);
    // Reading through const references keeps the comparison to the images' const access.
    const CachedFileImage<float>& l = laplacian;
    const CachedFileImage<float>& s = sharpened;
    for (int y = 0; y < h; ++y) {
        for (int x = 0; x < w; ++x) {
            // No tolerance is needed: the same filter code runs over equal float input on both
            // sides, so any difference comes from the image access.
            ASSERT_EQ(l(x, y), blaplacian(x, y)) << x << "," << y;
            ASSERT_EQ(s(x, y), bsharpened(x, y)) << x << "," << y;
        }
    }
    EXPECT_GT(director().cacheMisses(), 100);
}

}  // namespace
