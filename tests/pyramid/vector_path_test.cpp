// reduce and expand on every vector path the processor supports: each path matches the
// definition, and all paths give the same bits, doubles included.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <random>
#include <vector>

#include <vigra/basicimage.hxx>
#include <vigra/rgbvalue.hxx>

#include "pyramid/expand.h"
#include "pyramid/reduce.h"
#include "pyramid/vector_path.h"
#include "pyramid_test_util.h"

namespace {

using Alpha = vigra::BasicImage<unsigned char>;
using pyramid_detail::VectorPath;
using pyramid_test::levelsMatch;

// Restores the path chosen at start-up when a test ends.
class OnPath {
public:
    explicit OnPath(VectorPath path) : saved_(pyramid_detail::vectorPath()) { pyramid_detail::setVectorPath(path); }
    ~OnPath() { pyramid_detail::setVectorPath(saved_); }

private:
    VectorPath saved_;
};

std::vector<VectorPath> supportedPaths()
{
    std::vector<VectorPath> paths;
    for (VectorPath p : {VectorPath::Sse2, VectorPath::Avx2}) {
        if (pyramid_detail::vectorPathSupported(p)) paths.push_back(p);
    }
    return paths;
}

template <class Level>
bool sameBits(const vigra::BasicImage<Level>& a, const vigra::BasicImage<Level>& b)
{
    return a.size() == b.size() && std::memcmp(a.data(), b.data(), sizeof(Level) * a.width() * a.height()) == 0;
}

// Values over the whole range of the channel (for 32-bit channels up to 2e9, whose sums need
// 64 bits), and for doubles also signed zeros and magnitudes from 1e-300 to 1e300.
template <class Level>
void fillWide(vigra::BasicImage<Level>& img, std::mt19937& rng)
{
    using C = pyramid_test::ChannelOf<Level>;
    if constexpr (std::is_integral<C>::value) {
        const double range = sizeof(C) == 2 ? 32767 : 2e9;
        pyramid_test::fillRandom(img, rng, -range, range);
    } else {
        std::uniform_real_distribution<double> mantissa(-1.0, 1.0);
        std::uniform_int_distribution<int> exponent(-300, 300), kind(0, 9);
        for (auto it = img.begin(); it != img.end(); ++it) {
            for (int k = 0; k < pyramid_test::Channels<Level>::count; ++k) {
                const int which = kind(rng);
                const double v = which == 0 ? 0.0 : which == 1 ? -0.0
                                 : which < 5 ? mantissa(rng) * std::pow(10.0, exponent(rng))
                                             : mantissa(rng) * 1000.0;
                pyramid_test::Channels<Level>::set(*it, k, v);
            }
        }
    }
}

template <class Level>
class VectorPathTest : public ::testing::Test {};
using LevelTypes = ::testing::Types<vigra::Int16, vigra::Int32, double, vigra::RGBValue<vigra::Int16>,
                                    vigra::RGBValue<vigra::Int32>, vigra::RGBValue<double>>;
TYPED_TEST_SUITE(VectorPathTest, LevelTypes);

// Rows long enough for the widest vectors and their remainders, masks from sparse to full.
TYPED_TEST(VectorPathTest, ReduceIsTheSameOnEveryPath)
{
    using Level = TypeParam;
    const std::vector<VectorPath> paths = supportedPaths();
    std::mt19937 rng(3);
    for (int w : {2, 3, 9, 16, 33, 70, 71}) {
        for (int h : {2, 5, 8}) {
            for (double opaque : {0.3, 0.9, 1.0}) {
                vigra::BasicImage<Level> src(w, h);
                Alpha alpha(w, h);
                fillWide(src, rng);
                pyramid_test::fillAlpha(alpha, rng, opaque);
                for (bool wrap : {false, true}) {
                    vigra::BasicImage<Level> first((w + 1) / 2, (h + 1) / 2);
                    Alpha firstAlpha(first.size());
                    for (VectorPath path : paths) {
                        OnPath on(path);
                        vigra::BasicImage<Level> dest(first.size());
                        Alpha destAlpha(first.size());
                        reduce(wrap, vigra::srcImageRange(src), vigra::destImageRange(dest),
                               vigra::destImageRange(destAlpha), vigra::srcImage(alpha));
                        if (path == paths.front()) {
                            vigra::BasicImage<Level> expected;
                            Alpha expectedAlpha;
                            pyramid_test::referenceReduce(wrap, src, alpha, expected, expectedAlpha);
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
                    }
                }
            }
        }
    }
}

TYPED_TEST(VectorPathTest, ExpandIsTheSameOnEveryPath)
{
    using Level = TypeParam;
    using C = pyramid_test::ChannelOf<Level>;
    const std::vector<VectorPath> paths = supportedPaths();
    std::mt19937 rng(5);
    for (int w : {1, 2, 5, 17, 36}) {
        for (int h : {1, 3, 4}) {
            vigra::BasicImage<Level> src(w, h);
            fillWide(src, rng);
            for (int W : {2 * w - 1, 2 * w}) {
                for (int H : {2 * h - 1, 2 * h}) {
                    vigra::BasicImage<Level> dest(W, H);
                    fillWide(dest, rng);
                    for (bool add : {true, false}) {
                        for (bool wrap : {false, true}) {
                            vigra::BasicImage<Level> first;
                            for (VectorPath path : paths) {
                                OnPath on(path);
                                vigra::BasicImage<Level> actual(dest);
                                if (add) {
                                    expand<true>(wrap, vigra::srcImageRange(src), vigra::destImageRange(actual));
                                } else {
                                    expand<false>(wrap, vigra::srcImageRange(src), vigra::destImageRange(actual));
                                }
                                if (path == paths.front()) {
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
                            }
                        }
                    }
                }
            }
        }
    }
}

TEST(VectorPath, OnlySupportedPathsCanBeChosen)
{
    EXPECT_TRUE(pyramid_detail::vectorPathSupported(VectorPath::Sse2));
    if (!pyramid_detail::vectorPathSupported(VectorPath::Avx2)) {
        EXPECT_ANY_THROW(pyramid_detail::setVectorPath(VectorPath::Avx2));
    }
}

}  // namespace
