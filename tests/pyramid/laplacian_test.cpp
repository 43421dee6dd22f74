// Gaussian, weight and Laplacian pyramids over cached images, and their collapse.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include <vigra/basicimage.hxx>
#include <vigra/copyimage.hxx>
#include <vigra/initimage.hxx>
#include <vigra/rgbvalue.hxx>

#include "cache/cached_file_image.h"
#include "cache/cached_file_image_director.h"
#include "cli/settings.h"
#include "io/pyramid_format.h"
#include "pyramid/gaussian_pyramid.h"
#include "pyramid/laplacian_pyramid.h"
#include "pyramid_test_util.h"

namespace {

using pyramid_test::levelsMatch;
using Alpha = vigra::BasicImage<vigra::UInt8>;

// Fills small plain images, copies them into cached images, runs the pyramid functions on those
// and copies the levels back for comparison with references computed on plain images. Random input
// comes from fixed seeds, so every run sees the same data. The tests also change shared state: the
// verbosity, which the PyramidBuildTest fixture resets, and the block size and allocation of the
// single cache director, which guard objects restore. Such a guard is declared ahead of the cached
// images it affects, so they are gone before the old settings return.
template <class T>
std::unique_ptr<vigra::CachedFileImage<T>> toCached(const vigra::BasicImage<T>& b)
{
    auto c = std::make_unique<vigra::CachedFileImage<T>>(b.width(), b.height());
    vigra::copyImage(vigra::srcImageRange(b), vigra::destImage(*c));
    return c;
}

// Copies a cached level into a plain image, which the comparisons and the loops over pixels below
// work on.
template <class T>
vigra::BasicImage<T> toBasic(const vigra::CachedFileImage<T>& c)
{
    vigra::BasicImage<T> b(c.width(), c.height());
    vigra::copyImage(vigra::srcImageRange(c), vigra::destImage(b));
    return b;
}

// Reference Gaussian pyramid over plain images, from the level-0 conversion and the direct
// form of reduce.
template <class Pixel, class Convert>
auto referenceGaussian(const vigra::BasicImage<Pixel>& image, const Alpha& mask, unsigned n, bool wrap,
                       Convert convert)
{
    using Level = typename Convert::result_type;
    // Level 0 is always present, so n = 0 and n = 1 both give one level, as the pyramid builders
    // do. Every pixel is converted, also those under a zero mask.
    std::vector<vigra::BasicImage<Level>> levels(1, vigra::BasicImage<Level>(image.size()));
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x) levels[0](x, y) = convert(image(x, y));
    Alpha alpha = mask;
    for (unsigned l = 1; l < n; ++l) {
        vigra::BasicImage<Level> next;
        Alpha nextAlpha;
        // The alpha is reduced along with the image, because each level's mask decides which
        // pixels count in the next one. The outputs start empty in every round and get their size
        // from referenceReduce.
        pyramid_test::referenceReduce(wrap, levels.back(), alpha, next, nextAlpha);
        levels.push_back(next);
        alpha = nextAlpha;
    }
    return levels;
}

template <class Pixel>
void randomImage(vigra::BasicImage<Pixel>& img, std::mt19937& rng)
{
    using C = pyramid_test::ChannelOf<Pixel>;
    // Floating-point types need their own range, since numeric_limits min is their smallest
    // positive value and not the lowest. Integers use their full range, so that a level type too
    // narrow for the extremes would show. Both branches are compiled for every pixel type.
    if (std::is_floating_point<C>::value) {
        pyramid_test::fillRandom(img, rng, 0.0, 1.0);
    } else {
        pyramid_test::fillRandom(img, rng, double(std::numeric_limits<C>::min()), double(std::numeric_limits<C>::max()));
    }
}

class PyramidBuildTest : public ::testing::Test {
protected:
    // Reset before and after, so a test neither sees settings left by others nor leaves its own,
    // such as the verbosity set by ProgressLines.
    void SetUp() override { resetGlobalSettings(); }
    void TearDown() override { resetGlobalSettings(); }
};

template <class Pixel>
class GaussianTypedTest : public PyramidBuildTest {};
using AllPixels = ::testing::Types<vigra::UInt8, vigra::Int8, vigra::UInt16, vigra::Int16, vigra::UInt32, vigra::Int32,
                                   float, double, vigra::RGBValue<vigra::UInt8>, vigra::RGBValue<vigra::Int8>,
                                   vigra::RGBValue<vigra::UInt16>, vigra::RGBValue<vigra::Int16>,
                                   vigra::RGBValue<vigra::UInt32>, vigra::RGBValue<vigra::Int32>,
                                   vigra::RGBValue<float>, vigra::RGBValue<double>>;
TYPED_TEST_SUITE(GaussianTypedTest, AllPixels);

// Gaussian and Laplacian levels of every pixel type against the reference, under a random
// mask, with and without wrap-around.
TYPED_TEST(GaussianTypedTest, LevelsMatchReference)
{
    using Pixel = TypeParam;
    using Level = typename PyramidPixel<Pixel>::type;
    std::mt19937 rng(5);
    // Odd sizes in both directions make the rounding matter: the levels are 37x23, 19x12 and 10x6.
    vigra::BasicImage<Pixel> image(37, 23);
    Alpha mask(37, 23);
    randomImage(image, rng);
    pyramid_test::fillAlpha(mask, rng, 0.7);
    const auto cachedImage = toCached(image);
    const auto cachedMask = toCached(mask);
    for (bool wrap : {false, true}) {
        const auto expected = referenceGaussian(image, mask, 3, wrap, ToPyramidFunctor<Pixel>());
        auto gaussian = buildGaussianPyramid(3, wrap, vigra::srcImageRange(*cachedImage), vigra::srcImage(*cachedMask));
        ASSERT_EQ(gaussian->size(), 3u);
        for (size_t l = 0; l < 3; ++l) {
            EXPECT_TRUE(levelsMatch(expected[l], toBasic(*(*gaussian)[l]))) << "level " << l << " wrap " << wrap;
        }

        auto laplacian = buildLaplacianPyramid(3, wrap, vigra::srcImageRange(*cachedImage), vigra::srcImage(*cachedMask));
        ASSERT_EQ(laplacian->size(), 3u);
        // The last Laplacian level has no coarser one to subtract, so it is the Gaussian level
        // itself.
        EXPECT_TRUE(levelsMatch(expected[2], toBasic(*(*laplacian)[2])));
        for (size_t l = 0; l < 2; ++l) {
            // Starts from Gaussian level l; referenceExpand with false then subtracts the expanded
            // level l + 1 in place, which leaves the detail that the Laplacian level must hold.
            vigra::BasicImage<Level> difference = expected[l];
            pyramid_test::referenceExpand(false, wrap, expected[l + 1], difference);
            EXPECT_TRUE(levelsMatch(difference, toBasic(*(*laplacian)[l]))) << "level " << l << " wrap " << wrap;
        }
    }
}

// Each level halves the one before and rounds up: 101 goes to 51, 26, 13 and 7. A request for 0
// levels still gives level 0. The pixel values do not matter here, so the images are left as
// constructed.
TEST_F(PyramidBuildTest, LevelSizes)
{
    struct Case {
        int w, h;
        unsigned n;
        std::vector<vigra::Size2D> sizes;
    };
    const Case cases[] = {
        {640, 480, 5, {{640, 480}, {320, 240}, {160, 120}, {80, 60}, {40, 30}}},
        {101, 75, 5, {{101, 75}, {51, 38}, {26, 19}, {13, 10}, {7, 5}}},
        {9, 9, 1, {{9, 9}}},
        {9, 9, 0, {{9, 9}}},
    };
    for (const Case& c : cases) {
        vigra::CachedFileImage<vigra::UInt8> image(c.w, c.h), mask(c.w, c.h);
        auto pyramid = buildGaussianPyramid(c.n, false, vigra::srcImageRange(image), vigra::srcImage(mask));
        std::vector<vigra::Size2D> sizes;
        for (const auto& level : *pyramid) sizes.push_back(vigra::Size2D(level->width(), level->height()));
        EXPECT_EQ(sizes, c.sizes) << c.w << "x" << c.h;
    }
}

// A masked-out pixel is still converted into level 0; level 1 leaves it out.
TEST_F(PyramidBuildTest, MaskActsFromLevelOne)
{
    vigra::BasicImage<vigra::UInt8> image(10, 10, vigra::UInt8(10));
    Alpha mask(10, 10, vigra::UInt8(255));
    image(4, 4) = 250;
    mask(4, 4) = 0;
    // The cached copies are temporaries that live until the end of this statement. The pyramid is
    // finished by then and holds its own level images.
    auto pyramid = buildGaussianPyramid(2, false, vigra::srcImageRange(*toCached(image)), vigra::srcImage(*toCached(mask)));
    const auto level0 = toBasic(*(*pyramid)[0]);
    const auto level1 = toBasic(*(*pyramid)[1]);
    // UInt8 samples enter the pyramid times 128: 250 becomes 32000. Had the masked pixel taken
    // part in the reduction, some level 1 pixels would lie above 10 * 128 = 1280.
    EXPECT_EQ(level0(4, 4), 250 * 128);
    for (auto v : level1) EXPECT_EQ(v, 10 * 128);
}

TEST_F(PyramidBuildTest, ConstantInputGivesZeroDetail)
{
    vigra::CachedFileImage<vigra::RGBValue<vigra::UInt16>> image(30, 20);
    // An ordinary value, zero and the largest sample; 65535 * 128 = 8388480 needs the 32-bit level
    // type.
    vigra::initImage(vigra::destImageRange(image), vigra::RGBValue<vigra::UInt16>(1000, 0, 65535));
    vigra::CachedFileImage<vigra::UInt8> mask(30, 20);
    vigra::initImage(vigra::destImageRange(mask), 255);
    for (bool wrap : {false, true}) {
        auto pyramid = buildLaplacianPyramid(3, wrap, vigra::srcImageRange(image), vigra::srcImage(mask));
        for (size_t l = 0; l < 3; ++l) {
            // Expanding a constant level gives the same constant, also at the borders, so the
            // subtraction leaves exactly 0 in levels 0 and 1. Level 2 keeps the scaled input.
            const auto expected = l < 2 ? vigra::RGBValue<vigra::Int32>(0, 0, 0)
                                        : vigra::RGBValue<vigra::Int32>(128000, 0, 65535 * 128);
            for (auto v : toBasic(*(*pyramid)[l])) ASSERT_EQ(v, expected) << l;
        }
    }
}

TEST_F(PyramidBuildTest, ProgressLines)
{
    vigra::CachedFileImage<vigra::Int16> image(40, 40);
    vigra::CachedFileImage<vigra::UInt8> alpha(40, 40);
    struct Case {
        int verbose;
        unsigned n;
        std::string expected;
    };
    // Lines appear from verbosity 2 on, and the count of levels decides how many names each has.
    // The collapse lists them from the coarsest down, the order in which it works.
    const Case cases[] = {
        {1, 4, ""},
        {0, 4, ""},
        {2, 4,
         "quiven: info: generating Gaussian pyramid:  g0 g1 g2 g3\n"
         "quiven: info: generating Laplacian pyramid: l0 l1 l2 l3\n"
         "quiven: info: collapsing Laplacian pyramid: l3 l2 l1 l0\n"},
        {3, 1,
         "quiven: info: generating Gaussian pyramid:  g0\n"
         "quiven: info: generating Laplacian pyramid: l0\n"
         "quiven: info: collapsing Laplacian pyramid: l0\n"},
    };
    for (const Case& c : cases) {
        Verbose = c.verbose;
        testing::internal::CaptureStderr();
        // Building the Laplacian pyramid prints the first two lines, since it makes the Gaussian
        // levels first; the third comes from collapsePyramid, so both calls lie within the
        // capture.
        auto pyramid = buildLaplacianPyramid(c.n, false, vigra::srcImageRange(image), vigra::srcImage(alpha));
        collapsePyramid(false, *pyramid);
        EXPECT_EQ(testing::internal::GetCapturedStderr(), c.expected) << c.verbose;
    }
    // A weight pyramid has no Laplacian step, so it prints just the Gaussian line. The fixture's
    // TearDown resets the verbosity afterwards.
    Verbose = 2;
    vigra::CachedFileImage<float> weight(40, 40);
    testing::internal::CaptureStderr();
    buildWeightPyramid<vigra::Int32>(3, false, vigra::srcImageRange(weight), vigra::srcImage(alpha));
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "quiven: info: generating Gaussian pyramid:  g0 g1 g2\n");
}

// The pyramid holds exactly the level images: no alpha survives the build, also when no level
// is reduced.
TEST_F(PyramidBuildTest, OnlyTheLevelsSurvive)
{
    auto& director = vigra::CachedFileImageDirector::instance();
    vigra::CachedFileImage<vigra::UInt8> image(40, 30), mask(40, 30);
    vigra::CachedFileImage<float> weight(40, 30);
    for (unsigned n : {0u, 1u, 2u, 4u}) {
        // Counted anew in each round, after the inputs were created and the previous round's
        // pyramids were destroyed. The difference is therefore the images that this round keeps
        // alive.
        const size_t before = director.imageList().size();
        auto gaussian = buildGaussianPyramid(n, false, vigra::srcImageRange(image), vigra::srcImage(mask));
        EXPECT_EQ(director.imageList().size(), before + gaussian->size()) << n;
        auto laplacian = buildLaplacianPyramid(n, true, vigra::srcImageRange(image), vigra::srcImage(mask));
        auto weights = buildWeightPyramid<vigra::Int16>(n, false, vigra::srcImageRange(weight), vigra::srcImage(mask));
        EXPECT_EQ(gaussian->size(), std::max(n, 1u));
        // Three pyramids of equal level count are alive here, so any alpha or helper image left
        // behind by a build would raise the count.
        EXPECT_EQ(director.imageList().size(), before + 3 * gaussian->size()) << n;
    }
}

// Reduce and expand only read their source level (and alpha): its blocks stay clean, while every
// block of the destination is marked as changed.
TEST_F(PyramidBuildTest, SourcesStayClean)
{
    struct SmallBlocks {
        // Members are initialised in the order of their declaration: director comes first because
        // the two saved values are read through it, and all this happens before the constructor
        // changes the settings.
        vigra::CachedFileImageDirector& director = vigra::CachedFileImageDirector::instance();
        const std::int32_t blockSize = director.blockSize();
        const std::int64_t allocation = director.allocation();
        SmallBlocks()
        {
            director.setBlockSize(1024);
            director.setAllocation(1024 * 1024);
        }
        ~SmallBlocks()
        {
            director.setAllocation(allocation);
            director.setBlockSize(blockSize);
        }
    } budget;
    // The two helpers are not opposites: an image with both clean and changed blocks fails each of
    // them. That way one wrongly marked source block or one unmarked destination block is enough
    // to fail.
    auto allClean = [](const auto& image) {
        for (int b = 0; b < image.numBlocksNeeded(); ++b)
            if (!image.blockIsClean(b)) return false;
        return true;
    };
    auto noneClean = [](const auto& image) {
        for (int b = 0; b < image.numBlocksNeeded(); ++b)
            if (image.blockIsClean(b)) return false;
        return true;
    };
    for (bool wrap : {false, true}) {
        using Rgb = vigra::RGBValue<vigra::Int16>;
        // Filled by the constructor. Copying or initialising pixel by pixel would write to the
        // blocks and mark them as changed before reduce even runs.
        const vigra::CachedFileImage<Rgb> fine(vigra::Diff2D(40, 60), Rgb(100, -7, 3));
        const vigra::CachedFileImage<vigra::UInt8> alpha(vigra::Diff2D(40, 60), vigra::UInt8(255));
        // A row takes 40 * 6 = 240 bytes, so a 1 KiB block holds at most four of the 60 rows. With
        // only one or two blocks the checks would say little about the block changes within a
        // pass.
        ASSERT_GT(fine.numBlocksNeeded(), 2);
        vigra::CachedFileImage<Rgb> coarse(20, 30);
        vigra::CachedFileImage<vigra::UInt8> coarseAlpha(20, 30);
        reduce(wrap, vigra::srcImageRange(fine), vigra::destImageRange(coarse), vigra::destImageRange(coarseAlpha),
               vigra::srcImage(alpha));
        EXPECT_TRUE(allClean(fine));
        EXPECT_TRUE(allClean(alpha));
        EXPECT_TRUE(noneClean(coarse));
        EXPECT_TRUE(noneClean(coarseAlpha));

        const vigra::CachedFileImage<Rgb> source(vigra::Diff2D(20, 30), Rgb(100, -7, 3));
        for (bool add : {true, false}) {
            // A new destination starts at zero, so adding the expanded constant gives that
            // constant and subtracting it gives its negative. The loop below thus also shows that
            // every pixel was written.
            vigra::CachedFileImage<Rgb> dest(40, 60);
            if (add) {
                expand<true>(wrap, vigra::srcImageRange(source), vigra::destImageRange(dest));
            } else {
                expand<false>(wrap, vigra::srcImageRange(source), vigra::destImageRange(dest));
            }
            EXPECT_TRUE(allClean(source));
            EXPECT_TRUE(noneClean(dest));
            for (auto v : toBasic(dest)) ASSERT_EQ(v, add ? Rgb(100, -7, 3) : Rgb(-100, 7, -3));
        }
    }
}

// Weights enter in fixed point (x 128 or x 32768); from level 1 on the union mask leaves out
// the weights outside it, and a window wholly outside the mask gives 0.
TEST_F(PyramidBuildTest, WeightPyramids)
{
    std::mt19937 rng(9);
    vigra::BasicImage<float> weight(26, 18);
    pyramid_test::fillRandom(weight, rng, 0.0, 255.0);
    // The largest weight sets the 16-bit scale: 255 * 128 = 32640 still fits in Int16, while twice
    // that scale would not. In 32 bits the same weight becomes 255 * 32768 = 8355840.
    weight(0, 0) = 255.0f;
    weight(1, 0) = 0.5f;
    weight(2, 0) = 85.0f;
    Alpha mask(26, 18, vigra::UInt8(255));
    // Columns 14 to 25 are masked out, a strip wide enough to hold a whole level 1 window that
    // reaches neither its left edge nor the wrap-around at column 25.
    for (int y = 0; y < 18; ++y)
        for (int x = 14; x < 26; ++x) mask(x, y) = 0;
    const auto cachedWeight = toCached(weight);
    const auto cachedMask = toCached(mask);

    auto p16 = buildWeightPyramid<vigra::Int16>(3, true, vigra::srcImageRange(*cachedWeight), vigra::srcImage(*cachedMask));
    auto p32 = buildWeightPyramid<vigra::Int32>(3, true, vigra::srcImageRange(*cachedWeight), vigra::srcImage(*cachedMask));
    const auto e16 = referenceGaussian(weight, mask, 3, true, WeightToPyramidFunctor<vigra::Int16>());
    const auto e32 = referenceGaussian(weight, mask, 3, true, WeightToPyramidFunctor<vigra::Int32>());
    for (size_t l = 0; l < 3; ++l) {
        EXPECT_TRUE(levelsMatch(e16[l], toBasic(*(*p16)[l]))) << l;
        EXPECT_TRUE(levelsMatch(e32[l], toBasic(*(*p32)[l]))) << l;
    }
    const auto level0 = toBasic(*(*p16)[0]);
    EXPECT_EQ(level0(0, 0), 32640);
    EXPECT_EQ(level0(1, 0), 64);
    EXPECT_EQ(level0(2, 0), 85 * 128);
    EXPECT_EQ(toBasic(*(*p32)[0])(0, 0), 8355840);
    // Level 1 column 10 is centred on source column 20: its window (18..22) lies outside the mask.
    EXPECT_EQ(toBasic(*(*p16)[1])(10, 3), 0);
}

// Blocks of 2 KiB whose memory an image of garbage used before: the budget's blocks all come
// back dirty, so a pixel that a step reads before anything wrote it shows garbage, not the fill
// value.  The default cache returns afterwards.
class ReusedMemory {
public:
    // Sets the block size and budget, then dirties all the budget's memory through a temporary
    // image. That image is destroyed when the constructor ends, which leaves its blocks for the
    // images created next.
    explicit ReusedMemory(int budgetBlocks)
    {
        director_.setBlockSize(blockBytes);
        director_.setAllocation(std::int64_t(blockBytes) * budgetBlocks);
        // One row per block, all of the budget in memory at once.
        vigra::CachedFileImage<vigra::UInt8> garbage(blockBytes, budgetBlocks);
        // Each row is one whole block of 2048 bytes. The pattern has no zero byte, so a pixel of
        // any type that is read from it differs from the zero fill.
        for (int y = 0; y < budgetBlocks; ++y) std::memset(garbage.fetchLineForWriting(y), 0xA5, blockBytes);
    }
    ~ReusedMemory()
    {
        director_.setAllocation(allocation_);
        director_.setBlockSize(blockSize_);
    }

    // Whether an image whose fill is skipped reads garbage here (else the test proves nothing).
    static bool garbageShowsThrough()
    {
        vigra::CachedFileImage<vigra::Int16> image(61, 40);
        // Must be set before the first row is fetched, since it decides whether a block brought in
        // is filled. One nonzero pixel in the 40 rows sampled below is then proof enough.
        image.setFillSkipped(true);
        bool seen = false;
        for (int y = 0; y < image.height(); ++y) seen |= image.fetchLine(y)[30] != 0;
        return seen;
    }

    static constexpr int blockBytes = 2048;

private:
    // The order matters as in SmallBlocks: the director comes first, and the old settings are
    // saved before the constructor body replaces them.
    vigra::CachedFileImageDirector& director_ = vigra::CachedFileImageDirector::instance();
    const std::int32_t blockSize_ = director_.blockSize();
    const std::int64_t allocation_ = director_.allocation();
};

template <class Pixel>
class ReusedMemoryTest : public PyramidBuildTest {};
using ReusedMemoryPixels = ::testing::Types<vigra::UInt8, vigra::RGBValue<vigra::UInt8>, vigra::RGBValue<vigra::UInt16>,
                                            float>;
TYPED_TEST_SUITE(ReusedMemoryTest, ReusedMemoryPixels);

// The levels span many blocks, so their blocks come in through misses: with an ample budget and
// with one that makes the levels go to the swap files while they are built, the Gaussian and
// Laplacian levels over reused memory match the reference, also where the mask has a hole.
TYPED_TEST(ReusedMemoryTest, PyramidsMatchReference)
{
    using Pixel = TypeParam;
    using Level = typename PyramidPixel<Pixel>::type;
    std::mt19937 rng(17);
    vigra::BasicImage<Pixel> image(61, 47);
    Alpha mask(61, 47);
    randomImage(image, rng);
    pyramid_test::fillAlpha(mask, rng, 0.6);
    // A hole that leaves level 1 and beyond transparent pixels, which reduce writes as 0.
    for (int y = 10; y < 30; ++y)
        for (int x = 8; x < 40; ++x) mask(x, y) = 0;
    // Budgets of 512 KiB and 24 KiB. With 16-bit RGB input a level 0 row is 61 * 12 = 732 bytes,
    // two rows to a block, so its 47 rows need 24 blocks, twice the smaller budget.
    for (int budget : {256, 12}) {
        // Created anew for each budget and ahead of the cached copies, so that those already land
        // in the dirtied memory and are destroyed before the settings are restored.
        const ReusedMemory memory(budget);
        // Stops the test if the cache does not show old memory here, since matching levels would
        // then say nothing about pixels read before they were written.
        ASSERT_TRUE(ReusedMemory::garbageShowsThrough());
        const auto cachedImage = toCached(image);
        const auto cachedMask = toCached(mask);
        for (bool wrap : {false, true}) {
            const auto expected = referenceGaussian(image, mask, 4, wrap, ToPyramidFunctor<Pixel>());
            auto gaussian = buildGaussianPyramid(4, wrap, vigra::srcImageRange(*cachedImage), vigra::srcImage(*cachedMask));
            for (size_t l = 0; l < 4; ++l) {
                EXPECT_TRUE(levelsMatch(expected[l], toBasic(*(*gaussian)[l])))
                    << "level " << l << " wrap " << wrap << " budget " << budget;
            }
            // Gives the Gaussian levels' memory back, so that the Laplacian build has the budget
            // to itself and again works in used blocks.
            gaussian.reset();
            auto laplacian =
                buildLaplacianPyramid(4, wrap, vigra::srcImageRange(*cachedImage), vigra::srcImage(*cachedMask));
            EXPECT_TRUE(levelsMatch(expected[3], toBasic(*(*laplacian)[3])));
            for (size_t l = 0; l < 3; ++l) {
                vigra::BasicImage<Level> difference = expected[l];
                pyramid_test::referenceExpand(false, wrap, expected[l + 1], difference);
                EXPECT_TRUE(levelsMatch(difference, toBasic(*(*laplacian)[l])))
                    << "level " << l << " wrap " << wrap << " budget " << budget;
            }
        }
    }
}

// The same for weight pyramids of both fixed-point formats, under a mask with a hole.
TEST_F(PyramidBuildTest, WeightPyramidsOverReusedMemory)
{
    std::mt19937 rng(23);
    // Wide rows make the levels outgrow the small budget of 12 blocks: an Int16 row is 602 bytes,
    // three to a block and 13 blocks in all, and an Int32 row is 1204 bytes, one to a block and 37
    // blocks.
    vigra::BasicImage<float> weight(301, 37);
    pyramid_test::fillRandom(weight, rng, 0.0, 255.0);
    Alpha mask(301, 37, vigra::UInt8(255));
    for (int y = 5; y < 30; ++y)
        for (int x = 40; x < 200; ++x) mask(x, y) = 0;
    for (int budget : {256, 12}) {
        const ReusedMemory memory(budget);
        const auto cachedWeight = toCached(weight);
        const auto cachedMask = toCached(mask);
        auto p16 = buildWeightPyramid<vigra::Int16>(4, false, vigra::srcImageRange(*cachedWeight),
                                                    vigra::srcImage(*cachedMask));
        const auto e16 = referenceGaussian(weight, mask, 4, false, WeightToPyramidFunctor<vigra::Int16>());
        for (size_t l = 0; l < 4; ++l) EXPECT_TRUE(levelsMatch(e16[l], toBasic(*(*p16)[l]))) << l << " " << budget;
        // Releases the 16-bit levels before the 32-bit ones are built in the same budget.
        p16.reset();
        auto p32 = buildWeightPyramid<vigra::Int32>(4, false, vigra::srcImageRange(*cachedWeight),
                                                    vigra::srcImage(*cachedMask));
        const auto e32 = referenceGaussian(weight, mask, 4, false, WeightToPyramidFunctor<vigra::Int32>());
        for (size_t l = 0; l < 4; ++l) EXPECT_TRUE(levelsMatch(e32[l], toBasic(*(*p32)[l]))) << l << " " << budget;
    }
}

// Building a Laplacian pyramid and collapsing it gives level 0 back: exactly for the fixed-point
// levels, and to the integer sample for the double levels of the 32-bit types.
template <class Pixel>
void checkRoundTrip(unsigned n)
{
    using Level = typename PyramidPixel<Pixel>::type;
    using C = pyramid_test::ChannelOf<Level>;
    std::mt19937 rng(21);
    // One size is odd in both directions. The other halves evenly in width, 40, 20, 10, but its
    // height goes 18, 9, 5, so both kinds of halving occur.
    for (vigra::Size2D size : {vigra::Size2D(37, 29), vigra::Size2D(40, 18)}) {
        vigra::BasicImage<Pixel> image(size);
        Alpha mask(size);
        randomImage(image, rng);
        pyramid_test::fillAlpha(mask, rng, 0.6);
        const auto cachedImage = toCached(image);
        const auto cachedMask = toCached(mask);
        for (bool wrap : {false, true}) {
            auto pyramid = buildLaplacianPyramid(n, wrap, vigra::srcImageRange(*cachedImage), vigra::srcImage(*cachedMask));
            // The collapse works from the coarsest level down and adds back the same expanded
            // level that the build subtracted. The random mask therefore does not disturb the
            // result, whatever it left out of the coarser levels. The wrap setting must be the one
            // of the build, or the expansions would differ at the borders.
            collapsePyramid(wrap, *pyramid);
            const auto result = toBasic(*(*pyramid)[0]);
            for (int y = 0; y < size.y; ++y) {
                for (int x = 0; x < size.x; ++x) {
                    // The collapse leaves the image in level 0 in pyramid form, so it is compared
                    // with the converted pixel and not with the input pixel.
                    const Level expected = ToPyramidFunctor<Pixel>()(image(x, y));
                    for (int k = 0; k < pyramid_test::Channels<Level>::count; ++k) {
                        const C e = pyramid_test::Channels<Level>::get(expected, k);
                        const C a = pyramid_test::Channels<Level>::get(result(x, y), k);
                        if (std::is_integral<C>::value) {
                            ASSERT_EQ(e, a) << x << "," << y << " wrap " << wrap;
                        } else {
                            // Adding and subtracting doubles can leave a tiny rounding error. The
                            // expected value is a whole number, so rounding the result to the
                            // nearest integer must hit it exactly.
                            ASSERT_EQ(std::nearbyint(double(a)), double(e)) << x << "," << y << " wrap " << wrap;
                        }
                    }
                }
            }
        }
    }
}

template <class Pixel>
class RoundTripTest : public PyramidBuildTest {};
using IntegerPixels =
    ::testing::Types<vigra::UInt8, vigra::Int8, vigra::UInt16, vigra::Int16, vigra::UInt32, vigra::Int32,
                     vigra::RGBValue<vigra::UInt8>, vigra::RGBValue<vigra::Int8>, vigra::RGBValue<vigra::UInt16>,
                     vigra::RGBValue<vigra::Int16>, vigra::RGBValue<vigra::UInt32>, vigra::RGBValue<vigra::Int32>>;
// The float and double pixel types are left out, because the check for floating-point levels
// rounds to whole samples.
TYPED_TEST_SUITE(RoundTripTest, IntegerPixels);

TYPED_TEST(RoundTripTest, DefaultBudget)
{
    checkRoundTrip<TypeParam>(3);
}

// One block of 1 KiB for all images: every step keeps rows of up to four images at once, so
// this passes only if no row held by an iterator is ever evicted.
TYPED_TEST(RoundTripTest, BudgetOfOneBlock)
{
    struct OneBlock {
        vigra::CachedFileImageDirector& director = vigra::CachedFileImageDirector::instance();
        const std::int32_t blockSize = director.blockSize();
        const std::int64_t allocation = director.allocation();
        OneBlock()
        {
            // Block size and allocation are equal, which makes the budget a single block. The
            // widest row still fits: 40 RGB pixels of doubles take 40 * 24 = 960 bytes. Test
            // images more than 42 pixels wide would not.
            director.setBlockSize(1024);
            director.setAllocation(1024);
        }
        ~OneBlock()
        {
            director.setAllocation(allocation);
            director.setBlockSize(blockSize);
        }
    } budget;
    // The director's counter runs on across tests, so only its growth during the round trips is
    // meaningful.
    const std::int64_t missesBefore = budget.director.cacheMisses();
    checkRoundTrip<TypeParam>(3);
    // The images outgrow the one block many times over: rows really went to the swap files.
    EXPECT_GT(budget.director.cacheMisses() - missesBefore, 50);
}

}  // namespace
