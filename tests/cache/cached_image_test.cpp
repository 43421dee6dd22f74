// Block geometry, block states and the victim rule of the cached image.
#include <gtest/gtest.h>

#include <algorithm>
#include <stdexcept>
#include <vector>

#include "cache/cached_file_image.h"
#include "cache_fixture.h"

using vigra::CachedFileImage;
using vigra::RGBValue;

namespace {

typedef CachedFileImage<vigra::UInt8> ByteImage;

// A test image of 4 blocks of 4 rows (16 x 16 bytes, 64-byte blocks).
const std::int32_t smallBlock = 64;

// The tests expect the resident block numbers in ascending order, whatever order the blocks were
// loaded in.
std::vector<int> blocks(const ByteImage& image) { return image.blocksInMemory(); }

// Every image in a test must be gone before TearDown, which requires an empty image list and all
// blocks free; local variables see to that.
class CachedImageTest : public CacheTest {};

TEST_F(CachedImageTest, GeometryFollowsBlockSizeAndPixelSize) {
    {
        // A line takes 1000 · 4 = 4000 bytes, so 524 lines fit into a block of 2097152 bytes. The
        // count is rounded down to a power of two, 512 = 1 << 9, and 1500 rows then need 3 blocks.
        // Block 0 is taken at construction, which leaves 511 of the 512 blocks free.
        CachedFileImage<float> image(1000, 1500);
        EXPECT_EQ(image.linesPerBlock(), 512);
        EXPECT_EQ(image.blockShift(), 9);
        EXPECT_EQ(image.numBlocksNeeded(), 3);
        EXPECT_EQ(image.numBlocksAllocated(), 1);
        EXPECT_EQ(image.blocksInMemory(), std::vector<int>{0});
        EXPECT_EQ(image.mrlBlock(), 0);
        EXPECT_EQ(director().freeBlocks(), 511);
    }
    {
        CachedFileImage<vigra::UInt8> narrow(1, 10);
        EXPECT_EQ(narrow.linesPerBlock(), 2097152);
        // A line of 1024 · 24 = 24576 bytes fits 85 times into the block, rounded down to 64.
        CachedFileImage<RGBValue<double>> wide(1024, 10);
        EXPECT_EQ(wide.linesPerBlock(), 64);
        // A line exactly as long as a block.
        CachedFileImage<double> exact(262144, 3);
        EXPECT_EQ(exact.linesPerBlock(), 1);
        EXPECT_EQ(exact.numBlocksNeeded(), 3);
        // No bytes per line: one line per block.
        CachedFileImage<float> empty(0, 5);
        EXPECT_EQ(empty.linesPerBlock(), 1);
        EXPECT_EQ(empty.numBlocksNeeded(), 5);
    }
    EXPECT_EQ(director().freeBlocks(), 512);
}

// The limit is tested from both sides: 42 pixels of 24 bytes make 1008 bytes and fit into 1024, 43
// make 1032 and do not.
TEST_F(CachedImageTest, LineLongerThanBlockIsRefused) {
    configure(1024, 1 << 20);
    CachedFileImage<RGBValue<double>> fits(42, 3);
    try {
        CachedFileImage<RGBValue<double>> tooWide(43, 3);
        FAIL() << "no exception";
    } catch (const std::runtime_error& error) {
        EXPECT_STREQ(error.what(),
                     "rostalk: image line too long for the cache blocks. Try using the -b flag to increase the block "
                     "size\nreason: line of 1032 bytes, block of 1024 bytes.");
    }
    // Resizing is held to the same limit as construction: 100 pixels would need 2400 bytes per
    // line.
    EXPECT_THROW(fits.resize(100, 1, RGBValue<double>()), std::runtime_error);
    // The refused resize left the image as it was.
    EXPECT_EQ(fits.width(), 42);
    EXPECT_EQ(fits.numBlocksAllocated(), 1);
}

// An image without rows owns no block and is not entered in the director's list, so the configure
// call at the end is allowed although the image still exists.
TEST_F(CachedImageTest, HeightZeroTakesNoBlock) {
    CachedFileImage<float> image(100, 0);
    EXPECT_EQ(image.numBlocksNeeded(), 0);
    EXPECT_EQ(image.numBlocksAllocated(), 0);
    EXPECT_TRUE(director().imageList().empty());
    EXPECT_EQ(director().freeBlocks(), 512);
    EXPECT_EQ(image.upperLeft().currentLine(), nullptr);
    // The director can still be reconfigured.
    configure(4096, 1 << 20);
}

TEST_F(CachedImageTest, NegativeSizesAreRefusedWithExactTexts) {
    struct Case {
        int width, height;
    };
    // The cases make the width, the height and then both negative. The two constructors and resize
    // each report their own text.
    for (const Case& c : {Case{-1, 0}, Case{0, -1}, Case{-5, -5}}) {
        try {
            CachedFileImage<float> image(c.width, c.height);
            FAIL();
        } catch (const vigra::PreconditionViolation& error) {
            EXPECT_STREQ(error.what(),
                         "\nPrecondition violation!\nCachedFileImage::CachedFileImage(int width, int height): width "
                         "and height must be >= 0.\n\n");
        }
        try {
            CachedFileImage<float> image(vigra::Diff2D(c.width, c.height), 0.0f);
            FAIL();
        } catch (const vigra::PreconditionViolation& error) {
            EXPECT_STREQ(error.what(),
                         "\nPrecondition violation!\nCachedFileImage::CachedFileImage(Diff2D size): size.x and size.y "
                         "must be >= 0.\n\n");
        }
        // A valid image is needed here, so that the exception can come from resize and not from
        // construction.
        CachedFileImage<float> image(2, 2);
        try {
            image.resize(c.width, c.height, 1.0f);
            FAIL();
        } catch (const vigra::PreconditionViolation& error) {
            EXPECT_STREQ(error.what(),
                         "\nPrecondition violation!\nCachedFileImage::resize(int width, int height, value_type const "
                         "&): width and height must be >= 0.\n\n");
        }
    }
    // Zero is the smallest size accepted in both directions.
    CachedFileImage<float> zero(0, 0);
    EXPECT_EQ(zero.width(), 0);
}

// The victim is the resident block just before the mark. With {0, 1} in memory and the mark on 1,
// loading block 2 evicts block 0; the mark moves to 2, so loading block 3 evicts block 1.
TEST_F(CachedImageTest, TopDownReadWithTwoBlockBudget) {
    configure(smallBlock, 2 * smallBlock);
    ByteImage image(16, 16);
    ASSERT_EQ(image.numBlocksNeeded(), 4);
    image.fetchLine(4);
    EXPECT_EQ(blocks(image), (std::vector<int>{0, 1}));
    EXPECT_EQ(image.mrlBlock(), 1);
    image.fetchLine(8);
    EXPECT_EQ(blocks(image), (std::vector<int>{1, 2}));
    EXPECT_EQ(image.mrlBlock(), 2);
    image.fetchLine(12);
    EXPECT_EQ(blocks(image), (std::vector<int>{2, 3}));
    EXPECT_EQ(image.mrlBlock(), 3);
    // Blocks 1, 2 and 3 count as misses; block 0 came with the construction and does not. No pixel
    // was changed, so the evictions need no swap file.
    EXPECT_EQ(director().cacheMisses(), 3);
    EXPECT_FALSE(image.hasSwapFile());
}

TEST_F(CachedImageTest, BottomUpReadWithTwoBlockBudget) {
    configure(smallBlock, 2 * smallBlock);
    ByteImage image(16, 16);
    image.fetchLine(12);
    EXPECT_EQ(blocks(image), (std::vector<int>{0, 3}));
    EXPECT_EQ(image.mrlBlock(), 3);
    image.fetchLine(8);
    // Block 0, before the mark on 3, was evicted. The mark starts at the loaded block 2 and runs
    // on to its resident neighbour 3.
    EXPECT_EQ(blocks(image), (std::vector<int>{2, 3}));
    EXPECT_EQ(image.mrlBlock(), 3);
    image.fetchLine(4);
    // Block 2 was evicted, so nothing resident follows block 1 directly and the mark stays there.
    EXPECT_EQ(blocks(image), (std::vector<int>{1, 3}));
    EXPECT_EQ(image.mrlBlock(), 1);
    image.fetchLine(0);
    // No resident block lies before the mark on 1, so the choice wraps round to the last one,
    // block 3.
    EXPECT_EQ(blocks(image), (std::vector<int>{0, 1}));
    EXPECT_EQ(image.mrlBlock(), 1);
}

// Eight blocks of budget rule out evictions here, so the result depends on the mark alone: loading
// block 5 last joins it to 6 and 7, and the mark runs to the end of that run, 7.
TEST_F(CachedImageTest, MarkRunsOverConsecutiveBlocks) {
    configure(smallBlock, 8 * smallBlock);
    ByteImage image(16, 64);  // 16 blocks
    image.fetchLine(6 * 4);
    image.fetchLine(7 * 4);
    image.fetchLine(5 * 4);
    EXPECT_EQ(blocks(image), (std::vector<int>{0, 5, 6, 7}));
    EXPECT_EQ(image.mrlBlock(), 7);
}

TEST_F(CachedImageTest, SoleBlockIsEvictedAndMarkDesignatesNone) {
    configure(smallBlock, smallBlock);
    ByteImage image(16, 16);
    // This evicts directly, without a miss that would load another block in exchange, so the image
    // is left with none and the mark becomes -1.
    image.swapOutBlock();
    EXPECT_EQ(image.numBlocksAllocated(), 0);
    EXPECT_EQ(image.mrlBlock(), -1);
    try {
        image.swapOutBlock();
        FAIL();
    } catch (const std::runtime_error& error) {
        EXPECT_STREQ(error.what(), "Attempt to free a block from an image that has no blocks.");
    }
    // The block given up is the image's again only through a miss; give it back for the
    // fixture's accounting check.
    director().releaseImage(&image, 1);
    ByteImage other(16, 16);
    EXPECT_EQ(other.numBlocksAllocated(), 1);
}

TEST_F(CachedImageTest, PixelsSurviveEvictionAndCleanBlocksAreNotWritten) {
    configure(smallBlock, 2 * smallBlock);
    ByteImage image(vigra::Diff2D(16, 16), 7);
    // Reading through a const reference leaves blocks clean, whereas the non-const call operator
    // used below marks its block as changed.
    const ByteImage& reader = image;
    EXPECT_EQ(reader(3, 13), 7);  // blocks 0 and 3, both clean
    image(1, 1) = 42;             // block 0 was never evicted: no miss, now changed
    // The one miss is block 3; the write to block 0 found it in memory.
    EXPECT_EQ(director().cacheMisses(), 1);
    EXPECT_FALSE(image.blockIsClean(0));
    EXPECT_EQ(reader(0, 9), 7);   // evicts block 0 (before the mark on 3): written
    EXPECT_TRUE(image.blockIsInFile(0));
    EXPECT_TRUE(image.hasSwapFile());
    EXPECT_EQ(blocks(image), (std::vector<int>{2, 3}));
    EXPECT_EQ(reader(0, 5), 7);   // evicts block 2 (before the mark on 3), clean: not written
    EXPECT_FALSE(image.blockIsInFile(2));
    // The mark is on 1 after the previous load, so the victim wraps round to block 3, which is
    // clean and is dropped without being written.
    EXPECT_EQ(reader(1, 1), 42);  // read back from the file
    EXPECT_TRUE(image.blockIsClean(0));
    // The sweep brings back blocks 2 and 3, which were never written to the file and must
    // therefore be filled with 7 again, while block 0 has to keep its 42.
    for (int y = 0; y < 16; ++y) {
        for (int x = 0; x < 16; ++x) {
            ASSERT_EQ(reader.fetchLine(y)[x], (x == 1 && y == 1) ? 42 : 7) << x << "," << y;
        }
    }
    EXPECT_FALSE(image.blockIsInFile(1));
    EXPECT_FALSE(image.blockIsInFile(3));
}

// A block filled in memory that another block used before must read as the fill value, for
// fill values of equal bytes (zero or not) and of mixed bytes alike.
template <class PIXEL>
void checkFillOverReusedMemory(PIXEL fill, PIXEL scribble) {
    typedef CachedFileImage<PIXEL> Image;
    CacheTest::configure(1024, 1024);  // one block: every miss reuses the memory just given up
    // The widest line that fits a block, for example 170 RGB pixels of 6 bytes, 1020 of 1024
    // bytes. Each row is then a block of its own, and moving to another row is a miss.
    const int width = 1024 / sizeof(PIXEL);
    {
        Image first(vigra::Diff2D(width, 4), fill);  // fresh memory
        for (int y = 0; y < 4; ++y) {
            for (int x = 0; x < width; ++x) {
                ASSERT_TRUE(first.fetchLine(y)[x] == fill) << "fresh, row " << y << " column " << x;
            }
            // Overwriting the row after its check leaves foreign bytes in the memory that the next
            // row's block takes over.
            std::fill_n(first.fetchLineForWriting(y), width, scribble);
        }
    }
    Image image(vigra::Diff2D(width, 4), fill);  // memory of the image above
    // The second pass returns to blocks that were evicted unchanged, so they have to be filled
    // anew instead of being read from a file.
    for (int pass = 0; pass < 2; ++pass) {
        for (int y = 0; y < 4; ++y) {
            for (int x = 0; x < width; ++x) {
                ASSERT_TRUE(image.fetchLine(y)[x] == fill) << "pass " << pass << ", row " << y << " column " << x;
            }
        }
    }
}

TEST_F(CachedImageTest, NewBlocksReadAsFillValueAlsoInReusedMemory) {
    checkFillOverReusedMemory<vigra::UInt8>(0, 0xff);
    checkFillOverReusedMemory<float>(0.0f, 1.5f);
    checkFillOverReusedMemory<float>(-0.0f, 1.5f);  // bytes not all equal
    checkFillOverReusedMemory<vigra::Int16>(-1, 5);  // all bytes 0xff
    checkFillOverReusedMemory<RGBValue<vigra::UInt16>>(RGBValue<vigra::UInt16>(0, 0, 0),
                                                       RGBValue<vigra::UInt16>(1, 2, 3));
    checkFillOverReusedMemory<RGBValue<vigra::UInt16>>(RGBValue<vigra::UInt16>(7, 0, 7),
                                                       RGBValue<vigra::UInt16>(1, 2, 3));
    checkFillOverReusedMemory<double>(0.0, -2.0);
}

TEST_F(CachedImageTest, ResizeDiscardsPixelsAndSwapFile) {
    configure(smallBlock, 2 * smallBlock);
    ByteImage image(16, 16);
    // Writing to all 4 blocks with room for 2 forces changed blocks out of memory, which creates
    // the swap file.
    for (int y = 0; y < 16; ++y) {
        image.fetchLineForWriting(y)[0] = 9;
    }
    ASSERT_TRUE(image.hasSwapFile());
    image.resize(16, 32, 3);
    EXPECT_FALSE(image.hasSwapFile());
    EXPECT_EQ(image.numBlocksNeeded(), 8);
    // Old values of 9 must not reappear in any row. Reading all 8 blocks also evicts some, but
    // they are clean, so no new swap file arises.
    for (int y = 0; y < 32; ++y) {
        ASSERT_EQ(image.fetchLine(y)[0], 3);
    }
    EXPECT_FALSE(image.hasSwapFile());
}

// Rows just outside 0 to 3 give null without touching the cache: even the refused request for
// writing neither marks block 0 as changed nor counts as a miss.
TEST_F(CachedImageTest, FetchOutsideTheImageGivesNull) {
    ByteImage image(4, 4);
    EXPECT_EQ(image.fetchLine(-1), nullptr);
    EXPECT_EQ(image.fetchLine(4), nullptr);
    EXPECT_EQ(image.fetchLineForWriting(4), nullptr);
    EXPECT_TRUE(image.blockIsClean(0));
    EXPECT_EQ(director().cacheMisses(), 0);
}

}  // namespace
