// reduce and expand on every vector path the processor supports: each path matches the
// definition, and all paths give the same bits, doubles included.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <random>
#include <vector>

#include <vigra/basicimage.hxx>
#include <vigra/rgbvalue.hxx>

#include "pyramid/expand.h"
#include "pyramid/reduce.h"
#include "pyramid/weight_rows.h"
#include "pyramid_test_util.h"
#include "support/vector_paths.h"

namespace {

using Alpha = vigra::BasicImage<unsigned char>;
using platform::VectorPath;
using pyramid_test::levelsMatch;

// Compares the raw pixel bytes, so it is stricter than ==: 0.0 and -0.0 differ, and two NaNs are
// equal only if their bits are.
template <class Level>
bool sameBits(const vigra::BasicImage<Level>& a, const vigra::BasicImage<Level>& b)
{
    // The size test has to come first: the byte count is taken from a alone, and memcmp would read
    // past a smaller b.
    return a.size() == b.size() && std::memcmp(a.data(), b.data(), sizeof(Level) * a.width() * a.height()) == 0;
}

// Values over the whole range of the channel (for 32-bit channels up to 2e9, whose sums need
// 64 bits), and for doubles also signed zeros and magnitudes from 1e-300 to 1e300.
template <class Level>
void fillWide(vigra::BasicImage<Level>& img, std::mt19937& rng)
{
    using C = pyramid_test::ChannelOf<Level>;
    // The two kinds of channel need separate branches, because the magnitudes drawn for doubles,
    // up to 1e300, cannot be converted to a 16 or 32-bit integer. The integer bounds are symmetric
    // and fit the type: 32767 is the largest 16-bit value, and 2e9 stays below 2147483647.
    if constexpr (std::is_integral<C>::value) {
        const double range = sizeof(C) == 2 ? 32767 : 2e9;
        pyramid_test::fillRandom(img, rng, -range, range);
    } else {
        std::uniform_real_distribution<double> mantissa(-1.0, 1.0);
        std::uniform_int_distribution<int> exponent(-300, 300), kind(0, 9);
        for (auto it = img.begin(); it != img.end(); ++it) {
            for (int k = 0; k < pyramid_test::Channels<Level>::count; ++k) {
                // Out of ten equally likely kinds, 0 gives 0.0, 1 gives -0.0, 2 to 4 give a
                // mantissa scaled by a random power of ten, and 5 to 9 give a plain value within
                // 1000 of zero. Half of the channels thus have ordinary magnitudes and sit next to
                // extreme ones in the same window.
                const int which = kind(rng);
                const double v = which == 0 ? 0.0 : which == 1 ? -0.0
                                 : which < 5 ? mantissa(rng) * std::pow(10.0, exponent(rng))
                                             : mantissa(rng) * 1000.0;
                pyramid_test::Channels<Level>::set(*it, k, v);
            }
        }
    }
}

// The fixture holds no state. It lets each TYPED_TEST below run once per entry of LevelTypes, with
// TypeParam as the pixel type, so single-channel and RGB pixels are covered for the same three
// channel types.
template <class Level>
class VectorPathTest : public ::testing::Test {};
using LevelTypes = ::testing::Types<vigra::Int16, vigra::Int32, double, vigra::RGBValue<vigra::Int16>,
                                    vigra::RGBValue<vigra::Int32>, vigra::RGBValue<double>>;
TYPED_TEST_SUITE(VectorPathTest, LevelTypes);

// Rows long enough for the widest vectors and their remainders, masks from sparse to full.
TYPED_TEST(VectorPathTest, ReduceIsTheSameOnEveryPath)
{
    using Level = TypeParam;
    std::mt19937 rng(3);
    // The destination widths are (w + 1) / 2, that is 1, 2, 5, 8, 17, 35 and 36; the heights
    // become 1, 3 and 4.
    for (int w : {2, 3, 9, 16, 33, 70, 71}) {
        for (int h : {2, 5, 8}) {
            for (double opaque : {0.3, 0.9, 1.0}) {
                vigra::BasicImage<Level> src(w, h);
                Alpha alpha(w, h);
                fillWide(src, rng);
                pyramid_test::fillAlpha(alpha, rng, opaque);
                for (bool wrap : {false, true}) {
                    // Sized before the first path runs, because every dest and destAlpha takes its
                    // size from here.
                    vigra::BasicImage<Level> first((w + 1) / 2, (h + 1) / 2);
                    Alpha firstAlpha(first.size());
                    // A failing ASSERT returns from this lambda only, so the loops around it go on
                    // with the next path or size. The lambda has to return void for ASSERT to
                    // compile.
                    forEachVectorPath([&](VectorPath path) {
                        vigra::BasicImage<Level> dest(first.size());
                        Alpha destAlpha(first.size());
                        reduce(wrap, vigra::srcImageRange(src), vigra::destImageRange(dest),
                               vigra::destImageRange(destAlpha), vigra::srcImage(alpha));
                        // The Sse2 result is the baseline for the other paths, so
                        // forEachVectorPath has to visit Sse2 before them; until then first does
                        // not hold a result to compare with.
                        if (path == VectorPath::Sse2) {
                            vigra::BasicImage<Level> expected;
                            Alpha expectedAlpha;
                            pyramid_test::referenceReduce(wrap, src, alpha, expected, expectedAlpha);
                            // Double levels are held only to equality between paths here. With
                            // magnitudes as far apart as those of fillWide, a floating-point sum
                            // depends on the order of its additions, so a reference that adds in
                            // another order could differ. The alpha comparison below applies to
                            // every type.
                            if constexpr (std::is_integral<pyramid_test::ChannelOf<Level>>::value) {
                                ASSERT_TRUE(levelsMatch(expected, dest)) << w << "x" << h << " wrap " << wrap;
                            }
                            ASSERT_TRUE(sameBits(expectedAlpha, destAlpha));
                            first = dest;
                            firstAlpha = destAlpha;
                        } else {
                            ASSERT_TRUE(sameBits(first, dest)) << w << "x" << h << " wrap " << wrap;
                            ASSERT_TRUE(sameBits(firstAlpha, destAlpha));
                        }
                    });
                }
            }
        }
    }
}

TYPED_TEST(VectorPathTest, ExpandIsTheSameOnEveryPath)
{
    using Level = TypeParam;
    using C = pyramid_test::ChannelOf<Level>;
    std::mt19937 rng(5);
    for (int w : {1, 2, 5, 17, 36}) {
        for (int h : {1, 3, 4}) {
            vigra::BasicImage<Level> src(w, h);
            fillWide(src, rng);
            // Both the odd and the even size that halve to w are tried: for w = 5 these are 9 and
            // 10, as (9 + 1) / 2 and (10 + 1) / 2 are both 5. For w = 1 the odd size is a single
            // column.
            for (int W : {2 * w - 1, 2 * w}) {
                for (int H : {2 * h - 1, 2 * h}) {
                    vigra::BasicImage<Level> dest(W, H);
                    fillWide(dest, rng);
                    for (bool add : {true, false}) {
                        for (bool wrap : {false, true}) {
                            vigra::BasicImage<Level> first;
                            forEachVectorPath([&](VectorPath path) {
                                // Each run gets its own copy of the random dest, as does the
                                // reference below. All start from the same old contents, which
                                // matters when the result is combined with them.
                                vigra::BasicImage<Level> actual(dest);
                                if (add) {
                                    expand<true>(wrap, vigra::srcImageRange(src), vigra::destImageRange(actual));
                                } else {
                                    expand<false>(wrap, vigra::srcImageRange(src), vigra::destImageRange(actual));
                                }
                                // As in the reduce test, Sse2 has to come first. Here first is
                                // still an empty image before that, so sameBits would fail on the
                                // size.
                                if (path == VectorPath::Sse2) {
                                    if constexpr (std::is_integral<C>::value) {
                                        vigra::BasicImage<Level> expected(dest);
                                        pyramid_test::referenceExpand(add, wrap, src, expected);
                                        ASSERT_TRUE(levelsMatch(expected, actual))
                                            << w << "x" << h << " -> " << W << "x" << H;
                                    }
                                    first = actual;
                                } else {
                                    ASSERT_TRUE(sameBits(first, actual))
                                        << w << "x" << h << " -> " << W << "x" << H << " add " << add << " wrap "
                                        << wrap;
                                }
                            });
                        }
                    }
                }
            }
        }
    }
}

// Weights around every place where the fixed-point conversion changes its course: zeros,
// halves (ties to even) and integers of the fixed-point grid with their float neighbours, the
// range bounds, tiny and huge magnitudes, infinities and NaNs of both signs.
std::vector<float> edgeWeights(double scale)
{
    // The bound follows from the scale: 128 goes with 2^15, the limit of a 16-bit result, and any
    // other scale with 2^31. A weight type with a further range needs its own case here.
    const double bound = scale == 128.0 ? 32768.0 : 2147483648.0;
    std::vector<float> w = {0.0f, -0.0f, 1.0f, 255.0f, 256.0f, -1.0f, std::numeric_limits<float>::denorm_min(),
                            -std::numeric_limits<float>::denorm_min(), std::numeric_limits<float>::min(),
                            1e-30f, std::numeric_limits<float>::max(), -std::numeric_limits<float>::max(),
                            std::numeric_limits<float>::infinity(), -std::numeric_limits<float>::infinity(),
                            std::numeric_limits<float>::quiet_NaN(), -std::numeric_limits<float>::quiet_NaN(),
                            std::numeric_limits<float>::signaling_NaN()};
    std::vector<double> steps;
    for (double k = -4.0; k <= 8.0; k += 0.5) steps.push_back(k);
    // Both signs are needed because the integer range is lopsided: -32768 fits 16 bits, 32768 does
    // not. Near 2^31 these steps lie closer together than the 24 significant bits of a float can
    // tell apart, so there the neighbours added below supply the distinct values.
    for (double k : {bound - 2.0, bound - 1.5, bound - 1.0, bound - 0.5, bound, bound + 0.5, bound + 1.0}) {
        steps.push_back(k);
        steps.push_back(-k);
    }
    for (double k : {127.5, 128.0, 32639.5, 32640.0, 8355839.5}) steps.push_back(k);
    for (double k : steps) {
        // Dividing by the scale turns a grid position into the weight that lands on it. With scale
        // 128, k = 2.5 becomes 0.01953125, which is exact in a float and scales back to the tie
        // between 2 and 3; its two neighbours fall just below and just above that tie.
        const float f = static_cast<float>(k / scale);
        w.push_back(f);
        w.push_back(std::nextafter(f, std::numeric_limits<float>::infinity()));
        w.push_back(std::nextafter(f, -std::numeric_limits<float>::infinity()));
    }
    return w;
}

template <class Weight>
class WeightRowTest : public ::testing::Test {};
using WeightTypes = ::testing::Types<vigra::Int16, vigra::Int32>;
TYPED_TEST_SUITE(WeightRowTest, WeightTypes);

// Each path converts rows of every length and alignment as the scalar conversion does: the edge
// values, weights in and around 0..255, and arbitrary bit patterns; nothing beyond the row
// changes.
TYPED_TEST(WeightRowTest, EveryPathMatchesTheScalarConversion)
{
    using Weight = TypeParam;
    // The expected values come from this functor and not from one of the paths, so this test does
    // not depend on the order in which the paths are visited.
    const WeightToPyramidFunctor<Weight> scalar;
    std::mt19937 rng(31);
    std::vector<std::vector<float>> rows;
    rows.push_back(edgeWeights(pyramid_detail::fixedPointScale<Weight>()));
    std::uniform_real_distribution<float> weight(-1.0f, 256.0f);
    std::uniform_int_distribution<std::uint32_t> bits;
    std::vector<float> inRange(203), anyBits(203);
    for (float& v : inRange) v = weight(rng);
    for (float& v : anyBits) {
        const std::uint32_t b = bits(rng);
        // Copying the bytes keeps the pattern as drawn, so infinities, NaNs and denormals can
        // occur; a cast would convert the number instead.
        std::memcpy(&v, &b, sizeof v);
    }
    rows.push_back(inRange);
    rows.push_back(anyBits);

    // Marks the elements that must stay untouched. The value fits both weight types.
    const Weight sentinel = 0x5A5A;
    forEachVectorPath([&](VectorPath) {
        for (size_t r = 0; r < rows.size(); ++r) {
            const std::vector<float>& row = rows[r];
            for (int offset = 0; offset < 3; ++offset) {
                // Lengths run 0, 1, 2 up to 40 and then in steps of 37, to 77, 114 and so on,
                // while the span still fits the row. Length 0 must write nothing.
                for (int n = 0; n + offset <= static_cast<int>(row.size()); n += n < 40 ? 1 : 37) {
                    // One element longer than the row, so a sentinel follows the span even when it
                    // reaches the end of the row; a nonzero offset leaves sentinels in front as
                    // well.
                    std::vector<Weight> out(row.size() + 1, sentinel);
                    pyramid_detail::toFixedPointWeights(row.data() + offset, out.data() + offset, n);
                    for (int x = 0; x < static_cast<int>(out.size()); ++x) {
                        const bool inside = x >= offset && x < offset + n;
                        // The scalar conversion is evaluated only inside the span, which also
                        // keeps row[x] from being read at the extra last element of out.
                        const Weight expected = inside ? scalar(row[x]) : sentinel;
                        // The message needs its own index check for that extra element, where it
                        // prints row[0] in place of a weight.
                        ASSERT_EQ(out[x], expected) << "row " << r << " offset " << offset << " length " << n
                                                    << " column " << x << " weight "
                                                    << row[x < static_cast<int>(row.size()) ? x : 0];
                    }
                }
            }
        }
    });
}

}  // namespace
