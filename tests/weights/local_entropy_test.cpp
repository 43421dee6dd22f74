// Histogram and localEntropyIf against the definition of the normalised entropy.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <map>
#include <random>
#include <string>
#include <vector>

#include "weights/histogram.h"
#include "weights/local_entropy.h"
#include "weights_fixture.h"

namespace {

// −(Σ p ln p) / ln k over the distinct values in ascending order, × M, into the sample type.
template <class S>
S entropyOf(std::vector<S> values) {
    // Sorting brings equal values together so that one pass can count them. It also fixes the
    // order of the summation, which matters because the results are compared bit for bit.
    std::sort(values.begin(), values.end());
    std::vector<unsigned> counts;
    for (std::size_t i = 0; i < values.size(); ++i) {
        // A value unlike its predecessor opens a new count: 1, 1, 9 gives the counts 2 and 1.
        // Since +0 equals -0, the two zeros share one count.
        if (i == 0 || values[i] != values[i - 1]) counts.push_back(0);
        ++counts.back();
    }
    // The entropy stays 0 for no values or a single distinct one. With one distinct value the
    // division below would be by ln 1 = 0.
    double e = 0.0;
    if (counts.size() > 1) {
        double s = 0.0;
        for (unsigned c : counts) {
            const double p = double(c) / double(values.size());
            s = s + std::log(p) * p;
        }
        e = -(s / std::log(double(counts.size())));
    }
    return toSample<S>(e * sampleMaximum<S>());
}

template <class Pixel>
Pixel testPixel(int x, int y) {
    // Gives few distinct values per band (at most 5, 3 and 4), so that windows hold repeats.
    // Signed types start at -3 to cover negative samples, and the floating-point step of 0.125 is
    // exactly representable.
    typedef SampleOf<Pixel> S;
    const double scale = std::is_floating_point<S>::value ? 0.125 : 1.0;
    const double base = std::is_signed<S>::value ? -3.0 : 0.0;
    return makePixel<Pixel>(base + ((x * 7 + y * 3) % 5) * scale, base + ((x + y * 2) % 3) * scale,
                            base + ((x * y) % 4) * scale);
}

template <class Pixel>
Pixel directEntropy(const vigra::CachedFileImage<Pixel>& src, const vigra::CachedFileImage<vigra::UInt8>& mask, int x,
                    int y, int hx, int hy) {
    typedef SampleOf<Pixel> S;
    // The bands are counted separately: a non-finite sample is dropped from its own band, while
    // the other bands of that pixel still count.
    return PixelBands<Pixel>::make([&](int c) {
        std::vector<S> values;
        for (int j = y - hy; j <= y + hy; ++j)
            for (int i = x - hx; i <= x + hx; ++i) {
                const S v = PixelBands<Pixel>::get(src(i, j), c);
                if (mask(i, j) != 0 && countsAsSample(v)) values.push_back(v);
            }
        return entropyOf(values);
    });
}

template <class Pixel>
bool samePixel(const Pixel& a, const Pixel& b) {
    for (int c = 0; c < PixelBands<Pixel>::count; ++c)
        if (!sameBits(PixelBands<Pixel>::get(a, c), PixelBands<Pixel>::get(b, c))) return false;
    return true;
}

// Runs both forms (read-only and writable source iterators) and checks each against the
// definition; pixels outside the written area keep the sentinel.
template <class Pixel>
void runAndCompare(int w, int h, vigra::Size2D window, const std::function<vigra::UInt8(int, int)>& maskAt,
                   const std::function<Pixel(int, int)>& pixelAt = testPixel<Pixel>) {
    auto src = makeImage<Pixel>(w, h, pixelAt);
    auto mask = makeImage<vigra::UInt8>(w, h, maskAt);
    const Pixel sentinel = makePixel<Pixel>(5, 5, 5);
    auto viaConst = makeImage<Pixel>(w, h, [&](int, int) { return sentinel; });
    auto viaMutable = makeImage<Pixel>(w, h, [&](int, int) { return sentinel; });
    const vigra::CachedFileImage<Pixel>& csrc = *src;
    const vigra::CachedFileImage<vigra::UInt8>& cmask = *mask;
    localEntropyIf(csrc.upperLeft(), csrc.lowerRight(), csrc.accessor(), cmask.upperLeft(), cmask.accessor(),
                   viaConst->upperLeft(), viaConst->accessor(), window);
    localEntropyIf(src->upperLeft(), src->lowerRight(), src->accessor(), cmask.upperLeft(), cmask.accessor(),
                   viaMutable->upperLeft(), viaMutable->accessor(), window);
    // The tables are static members shared by all histograms of this pixel type, so localEntropyIf
    // has to have released them by the time it returns.
    EXPECT_EQ(Histogram<Pixel>::precomputedSize, 0u);
    EXPECT_EQ(Histogram<Pixel>::precomputedLog, nullptr);
    // Halving rounds down and the window spans x - hx to x + hx, so an even size acts as the next
    // odd one: 4 gives hx = 2 and a width of 5.
    const int hx = window.x / 2, hy = window.y / 2;
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            // A centre is written when its whole window fits inside the image and the centre
            // itself is opaque. For w = 10 and a window width of 3 that means x from 1 to 8.
            const bool written = x >= hx && y >= hy && x < w - hx && y < h - hy && cmask(x, y) != 0;
            const Pixel expected = written ? directEntropy(csrc, cmask, x, y, hx, hy) : sentinel;
            ASSERT_TRUE(samePixel((*viaConst)(x, y), expected)) << x << "," << y << " window " << window.x << "x" << window.y;
            ASSERT_TRUE(samePixel((*viaMutable)(x, y), expected)) << x << "," << y;
        }
}

// Mixes the mask values 0, 1 and 255, because any nonzero value has to count as opaque, not just
// the full 255.
const auto holes = [](int x, int y) { return vigra::UInt8((x * 5 + y * 3) % 7 == 0 ? 0 : ((x + y) % 4 == 0 ? 1 : 255)); };
const auto opaque = [](int, int) { return vigra::UInt8(255); };

}  // namespace

template <class T>
class LocalEntropyTest : public WeightsTest {};
TYPED_TEST_SUITE(LocalEntropyTest, AllPixelTypes);

TYPED_TEST(LocalEntropyTest, MatchesTheDefinition) {
    // Covers a square, an even, a wide and a one-column window. The last has hx = 0, so its
    // centres reach the left and right borders.
    for (vigra::Size2D window : {vigra::Size2D(3, 3), vigra::Size2D(4, 4), vigra::Size2D(5, 3), vigra::Size2D(1, 7)})
        runAndCompare<TypeParam>(10, 9, window, holes);
    runAndCompare<TypeParam>(10, 9, vigra::Size2D(3, 3), opaque);  // the precomputed tables
    runAndCompare<TypeParam>(5, 5, vigra::Size2D(5, 5), opaque);   // one centre
    // Comes last because the reduced cache budget stays in force for whatever follows in this
    // test.
    this->setOneBlockBudget(12);
    runAndCompare<TypeParam>(12, 14, vigra::Size2D(3, 5), holes);
}

// Every way of counting a window gives the doubles of the sliding histograms, bit for bit:
// random sizes, windows, masks (none to all), few or many distinct values, and for the
// floating-point types infinities, NaNs and both zeros.
TYPED_TEST(LocalEntropyTest, EqualsTheSlidingHistogramsBitForBit) {
    typedef TypeParam Pixel;
    typedef SampleOf<Pixel> S;
    // A fixed seed makes a failure repeatable, and adding the pixel size gives types of different
    // sizes different sequences.
    std::mt19937 random(20240105u + sizeof(Pixel));
    auto uniform = [&](int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(random); };
    const vigra::Size2D windows[] = {{3, 3}, {3, 3}, {3, 3}, {1, 3}, {3, 1}, {5, 5}, {7, 7}, {5, 3}, {9, 9}, {9, 7}};
    for (int trial = 0; trial < 50; ++trial) {
        const vigra::Size2D window = windows[trial % 10];
        // The image is at least as large as the window, so the precondition on the window size
        // holds in each trial.
        const int w = uniform(window.x, 40), h = uniform(window.y, 24);
        const int opaquePercent = std::vector<int>{0, 30, 90, 100}[uniform(0, 3)];
        // Every third trial draws from 200 values, the others from 1 to 6. The largest sample is
        // then 199 for unsigned types and 99 for signed ones, which fits even the 8-bit types.
        const int distinct = trial % 3 == 0 ? 200 : uniform(1, 6);
        const bool special = std::is_floating_point<S>::value && trial % 4 == 1;
        std::vector<double> values(std::size_t(w) * h * 3);
        for (double& v : values) {
            v = (std::is_signed<S>::value ? -100 : 0) + uniform(0, distinct - 1) * (std::is_floating_point<S>::value ? 0.01 : 1.0);
            if (special) {
                // Each special value replaces about one sample in sixteen; the remaining twelve
                // outcomes keep the ordinary value.
                const int r = uniform(0, 15);
                if (r == 0) v = std::numeric_limits<double>::quiet_NaN();
                if (r == 1) v = -std::numeric_limits<double>::infinity();
                if (r == 2) v = -0.0;
                if (r == 3) v = 0.0;
            }
        }
        std::vector<vigra::UInt8> alpha(std::size_t(w) * h);
        for (vigra::UInt8& a : alpha) a = vigra::UInt8(uniform(0, 99) < opaquePercent ? uniform(1, 255) : 0);
        auto src = makeImage<Pixel>(w, h, [&](int x, int y) {
            // Three values are set aside for each pixel whatever its number of bands, so the index
            // is the pixel's position times 3.
            const double* v = &values[(std::size_t(y) * w + x) * 3];
            return makePixel<Pixel>(v[0], v[1], v[2]);
        });
        auto mask = makeImage<vigra::UInt8>(w, h, [&](int x, int y) { return alpha[std::size_t(y) * w + x]; });
        // Both results start from the same sentinel, so pixels that neither method writes compare
        // equal, and a pixel written by just one of them shows up unless its result happens to be
        // 7.
        const Pixel sentinel = makePixel<Pixel>(7, 7, 7);
        auto direct = makeImage<Pixel>(w, h, [&](int, int) { return sentinel; });
        auto sliding = makeImage<Pixel>(w, h, [&](int, int) { return sentinel; });
        localEntropyIf(src->upperLeft(), src->lowerRight(), src->accessor(), mask->upperLeft(), mask->accessor(),
                       direct->upperLeft(), direct->accessor(), window);
        const int hx = window.x / 2, hy = window.y / 2;
        {
            // The sliding method is called directly here, so its tables have to be set up by hand,
            // for the full window area: 63 for a 9 x 7 window. The block limits their lifetime to
            // this one call.
            const entropy_detail::PrecomputedTables<Pixel> tables(vigra::UInt32((2 * hx + 1) * (2 * hy + 1)));
            entropy_detail::slidingHistogramEntropy(src->upperLeft(), src->accessor(), mask->upperLeft(),
                                                    mask->accessor(), sliding->upperLeft(), sliding->accessor(), w, h,
                                                    hx, hy);
        }
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x)
                ASSERT_TRUE(samePixel((*direct)(x, y), (*sliding)(x, y)))
                    << "trial " << trial << " at " << x << "," << y << " of " << w << "x" << h << ", window "
                    << window.x << "x" << window.y;
    }
}

TEST(LocalEntropySortingNetwork, SortsEveryDirectlyCountedArea) {
    std::mt19937 random(7u);
    for (int n = 1; n <= entropy_detail::DirectCountArea; ++n) {
        // The pairs depend on n alone and not on the data, so one network serves all 50 trials.
        const std::vector<std::pair<int, int>> network = entropy_detail::sortingNetwork(n);
        for (int trial = 0; trial < 50; ++trial) {
            std::vector<int> v(n);
            // Even trials draw from 0 to 3 and so contain many duplicates; odd ones have mostly
            // distinct values.
            for (int& x : v) x = std::uniform_int_distribution<int>(0, trial % 2 == 0 ? 3 : 1000)(random);
            std::vector<int> expected = v;
            std::sort(expected.begin(), expected.end());
            // The pairs are applied in list order, since later ones rely on what earlier ones have
            // already put in place.
            for (const auto& p : network) entropy_detail::sortPair(v[p.first], v[p.second]);
            ASSERT_EQ(v, expected) << "n " << n;
        }
    }
}

TEST_F(WeightsTest, LocalEntropyEdgeValues) {
    typedef vigra::UInt8 U8;
    // Eight of one value and one other: 128; five counted (three and two): 248.
    runAndCompare<U8>(3, 3, vigra::Size2D(3, 3), opaque, [](int x, int y) { return U8(x == 2 && y == 2 ? 9 : 1); });
    auto src = makeImage<U8>(3, 3, [](int x, int y) { return U8(x == 2 && y == 2 ? 9 : 1); });
    auto mask = makeImage<U8>(3, 3, opaque);
    vigra::CachedFileImage<U8> dest(3, 3);
    localEntropyIf(src->upperLeft(), src->lowerRight(), src->accessor(), mask->upperLeft(), mask->accessor(),
                   dest.upperLeft(), dest.accessor(), vigra::Size2D(3, 3));
    // With p = 8/9 and 1/9 the sum is 0.349, divided by ln 2 it is 0.503, and times 255 it is
    // 128.3. The literal checks the result independently of entropyOf.
    EXPECT_EQ(dest(1, 1), 128);
    auto five = makeImage<U8>(3, 3, [](int x, int y) { return U8(y == 0 ? 40 : (y == 1 && x < 2 ? 90 : 200)); });
    // Leaves the top row and the first two pixels of the middle row, that is three samples of 40
    // and two of 90. The 200s are masked out and must not count as a third value.
    auto fiveMask = makeImage<U8>(3, 3, [](int x, int y) { return U8(y == 0 || (y == 1 && x < 2) ? 255 : 0); });
    (*fiveMask)(1, 1) = 255;
    localEntropyIf(five->upperLeft(), five->lowerRight(), five->accessor(), fiveMask->upperLeft(), fiveMask->accessor(),
                   dest.upperLeft(), dest.accessor(), vigra::Size2D(3, 3));
    // p = 0.6 and 0.4 give 0.673 / ln 2 = 0.971, and times 255 that is 247.6.
    EXPECT_EQ(dest(1, 1), 248);
    // Nine different values: M, 1.0 for FLOAT (not the largest float).
    auto nine = makeImage<float>(3, 3, [](int x, int y) { return float(x + 3 * y) / 8.0f; });
    auto mask9 = makeImage<U8>(3, 3, opaque);
    vigra::CachedFileImage<float> destF(3, 3);
    localEntropyIf(nine->upperLeft(), nine->lowerRight(), nine->accessor(), mask9->upperLeft(), mask9->accessor(),
                   destF.upperLeft(), destF.accessor(), vigra::Size2D(3, 3));
    // Nine equally frequent values give the full entropy of 1. A tolerance is used because adding
    // nine rounded terms need not give exactly 1.
    EXPECT_NEAR(destF(1, 1), 1.0f, 1e-6f);
}

TEST_F(WeightsTest, LocalEntropyWindowLargerThanImage) {
    auto src = makeImage<vigra::UInt16>(4, 5, [](int x, int) { return vigra::UInt16(x); });
    auto mask = makeImage<vigra::UInt8>(4, 5, opaque);
    vigra::CachedFileImage<vigra::UInt16> dest(4, 5);
    // The first window is too wide and the second too tall. The third looks as if it fits, but a
    // width of 4 acts as 5 and the image has 4 columns.
    for (vigra::Size2D window : {vigra::Size2D(5, 5), vigra::Size2D(3, 6), vigra::Size2D(4, 3)}) {
        try {
            localEntropyIf(src->upperLeft(), src->lowerRight(), src->accessor(), mask->upperLeft(), mask->accessor(),
                           dest.upperLeft(), dest.accessor(), window);
            ADD_FAILURE() << "no exception";
        } catch (const vigra::PreconditionViolation& e) {
            EXPECT_EQ(std::string(e.what()), "\nPrecondition violation!\nlocalEntropyIf(): window larger than image\n");
        }
        // Tables left behind by a failed call would still be in place for later histograms of this
        // type.
        EXPECT_EQ(Histogram<vigra::UInt16>::precomputedSize, 0u);
    }
    // The size check comes before any output, so the destination still holds its initial zeros.
    for (int y = 0; y < 5; ++y)
        for (int x = 0; x < 4; ++x) EXPECT_EQ(dest(x, y), 0);
}

// NaN and infinite samples do not count: the window around them behaves as if those pixels
// were transparent in that channel.
TEST_F(WeightsTest, LocalEntropySkipsNonFiniteSamples) {
    const double nan = std::numeric_limits<double>::quiet_NaN();
    // Red has a single NaN, green an infinity on every other pixel, and blue is finite throughout,
    // so each channel of a window counts a different number of samples.
    runAndCompare<vigra::RGBValue<double>>(6, 5, vigra::Size2D(3, 3), opaque, [&](int x, int y) {
        return vigra::RGBValue<double>(x == 2 && y == 2 ? nan : x * 0.25, (x + y) % 2 == 0 ? 1.0 / 0.0 : 0.5, y * 0.5);
    });
}

TEST(HistogramTest, EntropyValues) {
    Histogram<vigra::UInt8> h;
    // An empty histogram and one holding a single distinct value both have entropy 0, whatever the
    // count. The second argument of insertValue is the channel, and the pair is a value with its
    // count.
    EXPECT_EQ(h.channelEntropy(0), 0.0);
    h.insertValue({7, 5}, 0);
    EXPECT_EQ(h.channelEntropy(0), 0.0);
    h.insertValue({9, 5}, 0);
    EXPECT_EQ(h.channelEntropy(0), 1.0);
    EXPECT_EQ(h.entropy(), 255);
    Histogram<vigra::UInt8> q;
    q.insertValue({1, 3}, 0);
    q.insertValue({2, 1}, 0);
    // Counts of 3 and 1 give p = 0.75 and 0.25: 0.562 / ln 2 = 0.811, and times 255 that is 206.9.
    EXPECT_NEAR(q.channelEntropy(0), 0.811278, 1e-6);
    EXPECT_EQ(q.entropy(), 207);
    Histogram<vigra::UInt8> t;
    t.insertValue({1, 2}, 0);
    t.insertValue({2, 1}, 0);
    t.insertValue({3, 1}, 0);
    // Counts of 2, 1 and 1 give 1.040 / ln 3 = 0.946, and times 255 that is 241.3. The divisor
    // follows the number of distinct values, not the number of samples.
    EXPECT_EQ(t.entropy(), 241);
    // The table path gives the same value as the general one.
    const double general = t.channelEntropy(0);
    // The size matches the histogram's total of 4. The tables are shared by the whole type, so
    // they are released again below; other tests expect the precomputed size to be 0.
    Histogram<vigra::UInt8>::fitPrecomputedTables(4);
    EXPECT_EQ(t.channelEntropy(0), general);
    Histogram<vigra::UInt8>::releasePrecomputedTables();

    // Full entropy maps to the largest sample of the type: 127 for Int8, 4294967295 for UInt32,
    // but 1.0 for floating-point types.
    Histogram<vigra::Int8> s;
    s.insertValue({-1, 1}, 0);
    s.insertValue({1, 1}, 0);
    EXPECT_EQ(s.entropy(), 127);
    Histogram<vigra::UInt32> u;
    u.insertValue({1, 1}, 0);
    u.insertValue({2, 1}, 0);
    EXPECT_EQ(u.entropy(), 4294967295u);
    Histogram<double> d;
    d.insertValue({0.5, 1}, 0);
    d.insertValue({0.25, 1}, 0);
    EXPECT_EQ(d.entropy(), 1.0);
    Histogram<vigra::RGBValue<vigra::UInt8>> rgb;
    rgb.insertPixel(vigra::RGBValue<vigra::UInt8>(1, 2, 2));
    rgb.insertPixel(vigra::RGBValue<vigra::UInt8>(3, 2, 2));
    // Red has two equally frequent values and reaches 255; green and blue have one value each and
    // stay at 0.
    EXPECT_EQ(rgb.entropy(), vigra::RGBValue<vigra::UInt8>(255, 0, 0));
}

TEST(HistogramTest, KeysAndRemoval) {
    Histogram<float> h;
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float inf = std::numeric_limits<float>::infinity();
    h.insertValue({nan, 1}, 0);
    h.insertValue({0.0f, 1}, 0);
    h.insertValue({inf, 1}, 0);
    h.insertValue({-0.0f, 2}, 0);
    h.insertValue({-std::numeric_limits<float>::quiet_NaN(), 1}, 0);
    // Six insertions' worth of counts fall on three keys, kept in ascending order: zero, infinity
    // and NaN.
    ASSERT_EQ(h.counts[0].size(), 3u);
    EXPECT_EQ(h.counts[0][0].second, 3u);  // +0 and -0 are one key
    EXPECT_EQ(h.counts[0][1].first, inf);
    EXPECT_TRUE(std::isnan(h.counts[0][2].first));  // every NaN after +inf
    EXPECT_EQ(h.counts[0][2].second, 2u);
    EXPECT_EQ(h.totals[0], 6u);
    // Absent values and removals of more than is stored change nothing.
    h.removeValue({1.0f, 1}, 0);
    // One infinity is stored and two are to be removed. The request is ignored as a whole instead
    // of taking away the one.
    h.removeValue({inf, 2}, 0);
    EXPECT_EQ(h.totals[0], 6u);
    EXPECT_EQ(h.counts[0][1].second, 1u);
    // Both stored NaNs go, so their key disappears and the total falls from 6 to 4.
    h.removeValue({nan, 2}, 0);
    EXPECT_EQ(h.counts[0].size(), 2u);
    EXPECT_EQ(h.totals[0], 4u);

    Histogram<vigra::RGBValue<vigra::Int16>> a, b;
    a.insertPixel(vigra::RGBValue<vigra::Int16>(1, 2, 3));
    a.insertPixel(vigra::RGBValue<vigra::Int16>(1, -2, 3));
    b.insertPixel(vigra::RGBValue<vigra::Int16>(1, 5, -3));
    // Copied before the addition, so that subtracting b can be shown to undo it exactly: the key 5
    // has to vanish and not stay behind with a count of 0.
    const auto before = a.counts[1];
    a.add(b);
    EXPECT_EQ(a.totals[0], 3u);
    a.subtract(b);
    EXPECT_EQ(a.counts[1], before);
    EXPECT_EQ(a.counts[2].size(), 1u);
    // Adding b to a and subtracting it again leave b itself unchanged.
    EXPECT_EQ(b.totals[2], 1u);
    a.removePixel(vigra::RGBValue<vigra::Int16>(1, 2, 3));
    a.removePixel(vigra::RGBValue<vigra::Int16>(1, -2, 3));
    EXPECT_TRUE(a.counts[0].empty());
    // Inserting after the channel has been emptied starts again from a count of 1, with nothing
    // carried over from the removed values.
    a.insertValue({4, 1}, 0);
    EXPECT_EQ(a.counts[0][0].second, 1u);
    a.clear();
    for (int c = 0; c < 3; ++c) EXPECT_TRUE(a.counts[c].empty() && a.totals[c] == 0);
}
