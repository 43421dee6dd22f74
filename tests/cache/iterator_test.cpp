// Row fetches, block marking and pinning of the cached-image iterators.
#include <gtest/gtest.h>

#include <vector>

#include <vigra/inspectimage.hxx>

#include "cache/cached_file_image.h"
#include "cache_fixture.h"

using vigra::CachedFileImage;
using vigra::Diff2D;

namespace {

// Exercises traversers over images that do not fit into memory, so that moving to a row may bring
// in its block and push out another. A traverser pins the block of its current row, and moving,
// reassigning or destroying it lets go of that pin. Blocks of 64 bytes hold four rows of the
// 16-byte-wide images, and the tests count misses, pins and lent blocks against that figure. Where
// a test must not mark blocks as changed, it reads through a const reference, because mutable
// access marks the block even if nothing is stored.
typedef CachedFileImage<vigra::UInt8> ByteImage;
typedef CachedFileImage<vigra::UInt16> WordImage;
const std::int32_t smallBlock = 64;

class IteratorTest : public CacheTest {};

TEST_F(IteratorTest, RowsOutsideTheImageFetchNothing) {
    configure(smallBlock, smallBlock);
    ByteImage image(16, 16);
    ByteImage other(16, 16);  // takes the image's only block
    ASSERT_EQ(image.numBlocksAllocated(), 0);
    const ByteImage& reader = image;
    ByteImage::const_traverser lowerRight = reader.lowerRight();
    // Row 16 is one past the end. Such a position has a null line and costs no miss, so an end
    // iterator can be made without taking a block from the rows in use.
    EXPECT_EQ(lowerRight.currentLine(), nullptr);
    EXPECT_EQ(director().cacheMisses(), 0);

    // Row 15 is in block 3, which is absent because the other image took the only block.
    ByteImage::const_traverser it(&reader, 0, 15);
    EXPECT_EQ(director().cacheMisses(), 1);
    ++it.y;
    EXPECT_EQ(it.y.row, 16);
    EXPECT_EQ(it.currentLine(), nullptr);
    EXPECT_EQ(it.rowIterator(), nullptr);
    // From row 16 this lands on row -1, so positions before the image are covered as well as those
    // after it.
    it.y -= 17;
    EXPECT_EQ(it.y.row, -1);
    EXPECT_EQ(it.currentLine(), nullptr);
    EXPECT_EQ(director().cacheMisses(), 1);
    ++it.y;  // row 0 again: brought in
    EXPECT_EQ(director().cacheMisses(), 2);
    // The fetch is a hit on the block that the iterator already holds, so both pointers must be
    // the same.
    EXPECT_EQ(it.currentLine(), reader.fetchLine(0));
}

TEST_F(IteratorTest, ReadingThroughSrcImageRangeLeavesBlocksClean) {
    configure(smallBlock, 2 * smallBlock);
    // 64 rows in blocks of four rows make 16 blocks. Every pixel is 5, without any of the blocks
    // being written first.
    ByteImage image(Diff2D(16, 64), 5);
    vigra::FindMinMax<vigra::UInt8> minmax;
    vigra::inspectImage(srcImageRange(image), minmax);
    EXPECT_EQ(minmax.min, 5);
    EXPECT_EQ(minmax.max, 5);
    // Block 0 is present from creation, so the pass over the rows misses on blocks 1 to 15.
    EXPECT_EQ(director().cacheMisses(), 15);
    for (int block = 0; block < image.numBlocksNeeded(); ++block) {
        EXPECT_TRUE(image.blockIsClean(block));
        // Evicted blocks were never saved, yet every pixel read as 5, so a block without a copy in
        // the file is filled with the initial value when it is brought in.
        EXPECT_FALSE(image.blockIsInFile(block));
    }
    EXPECT_FALSE(image.hasSwapFile());
}

TEST_F(IteratorTest, MutableWalkMarksBlocksWithoutWriting) {
    configure(smallBlock, 2 * smallBlock);
    ByteImage image(16, 64);
    ByteImage::traverser it = image.upperLeft();
    const ByteImage::traverser end = image.lowerRight();
    // The body is empty on purpose: advancing y alone fetches the next row through the mutable
    // traverser, and that is enough to mark its block as changed.
    for (; it.y < end.y; ++it.y) {
    }
    EXPECT_TRUE(image.hasSwapFile());
    for (int block = 0; block < 14; ++block) {
        EXPECT_TRUE(image.blockIsInFile(block)) << block;  // evicted while changed
    }
    // Blocks 14 and 15 are the last two visited and fill the budget of two. They are still in
    // memory and their changes have not been written.
    EXPECT_FALSE(image.blockIsClean(14));
    EXPECT_FALSE(image.blockIsClean(15));
}

TEST_F(IteratorTest, CopyMovesItsOwnRow) {
    ByteImage image(4, 4);
    image(0, 0) = 1;
    image(0, 2) = 3;
    ByteImage::traverser source = image.upperLeft();
    ByteImage::traverser copy(source);
    // Each copy keeps its own row and pin, so moving this one must leave the source on row 0.
    copy.y += 2;
    EXPECT_EQ(source.y.row, 0);
    EXPECT_EQ(*source, 1);
    EXPECT_EQ(copy.y.row, 2);
    EXPECT_EQ(*copy, 3);
    // A default-constructed traverser belongs to no image until the assignment gives it one.
    ByteImage::traverser assigned;
    assigned = copy;
    ++assigned.y;
    EXPECT_EQ(copy.y.row, 2);
    EXPECT_EQ(assigned.y.row, 3);
    // Assigning the y part alone must also switch the row pointer, otherwise the source would
    // still read the 1 of row 0.
    source.y = copy.y;
    EXPECT_EQ(*source, 3);
    EXPECT_EQ(copy - image.upperLeft(), Diff2D(0, 2));
    EXPECT_TRUE(source == copy);
    EXPECT_TRUE((source + Diff2D(1, 0)) != copy);
}

TEST_F(IteratorTest, RowOffsetAccessBringsRowsIn) {
    configure(smallBlock, 2 * smallBlock);
    ByteImage image(16, 16);
    for (int y = 0; y < 16; ++y) {
        for (int x = 0; x < 16; ++x) {
            // The value names its own position: row 9, column 3 holds 147. The largest is 255, so
            // each pixel of the image is distinct and a wrong row or column shows at once.
            image(x, y) = static_cast<vigra::UInt8>(16 * y + x);
        }
    }
    const ByteImage& reader = image;
    ByteImage::const_traverser it(&reader, 2, 1);  // blocks 0 and 3 in memory now
    ASSERT_EQ(image.blocksInMemory(), (std::vector<int>{0, 3}));
    director().resetCacheMisses();
    // Offset 3 from column 2 in the same row gives column 5 of row 1, which is in memory and needs
    // no fetch.
    EXPECT_EQ(it[Diff2D(3, 0)], 16 + 5);
    EXPECT_EQ(director().cacheMisses(), 0);
    // Held as a reference on purpose. It points into block 2, and reading it again after the next
    // miss shows whether that memory was reused.
    const vigra::UInt8& far = it[Diff2D(1, 8)];  // row 9, block 2: absent
    EXPECT_EQ(director().cacheMisses(), 1);
    EXPECT_EQ(far, 16 * 9 + 3);
    // Row 13 is absent again; the miss may evict neither the current row nor row 9.
    EXPECT_EQ(it(0, 12), 16 * 13 + 2);
    EXPECT_EQ(director().cacheMisses(), 2);
    EXPECT_EQ(far, 16 * 9 + 3);
    EXPECT_EQ(*it, 16 + 2);
}

TEST_F(IteratorTest, ColumnIteratorWalksDown) {
    configure(smallBlock, 2 * smallBlock);
    ByteImage image(16, 16);
    for (int y = 0; y < 16; ++y) {
        image(3, y) = static_cast<vigra::UInt8>(y);
    }
    const ByteImage& reader = image;
    // The traverser in this expression is a temporary that dies with the statement, so the column
    // iterator must keep its row available by itself.
    ByteImage::const_traverser::column_iterator column = (reader.upperLeft() + Diff2D(3, 0)).columnIterator();
    ByteImage::const_traverser::column_iterator end = column + 16;
    int sum = 0;
    for (; column != end; ++column) {
        // Column 3 holds its row number, so the sum is 0 + 1 + ... + 15 = 120. Only two of the
        // four blocks fit, so the walk has to fetch rows on its way down.
        sum += *column;
    }
    EXPECT_EQ(sum, 120);
    EXPECT_EQ(end - column, 0);
}

TEST_F(IteratorTest, LiveRowsAreNeverEvicted) {
    configure(smallBlock, 2 * smallBlock);
    ByteImage a(16, 16);
    ByteImage b(16, 16);
    ByteImage::traverser held = a.upperLeft();
    vigra::UInt8* row = held.rowIterator();
    row[0] = 77;
    for (int y = 0; y < 16; ++y) {
        // The only block of image a is pinned, so b has to evict its own block for each miss. That
        // suffices, and no block needs to be lent.
        b.fetchLineForWriting(y)[0] = 1;  // misses of another image
    }
    EXPECT_TRUE(a.blockIsInMemory(0));
    EXPECT_EQ(row, held.rowIterator());
    EXPECT_EQ(row[0], 77);
    EXPECT_EQ(director().overBudgetBlocks(), 0);
}

TEST_F(IteratorTest, FullyPinnedBudgetLendsBlocksAndTakesThemBack) {
    configure(smallBlock, smallBlock);
    ByteImage a(16, 16);
    ByteImage b(Diff2D(16, 16), 3);
    {
        // Creating b took a's only block, so this brings it back from b and pins it.
        ByteImage::traverser ia = a.upperLeft();
        *ia = 9;
        // The whole budget is now pinned by the first traverser. Instead of failing or moving a
        // live row, the director lends a block beyond the budget.
        ByteImage::const_traverser ib(&b, 0, 8);
        EXPECT_EQ(director().overBudgetBlocks(), 1);
        EXPECT_EQ(*ia, 9);
        EXPECT_EQ(*ib, 3);
        // Row 12 is in block 3, and both blocks held so far are pinned, so a second one is lent.
        ByteImage::const_traverser ib2 = ib + Diff2D(0, 4);
        EXPECT_EQ(director().overBudgetBlocks(), 2);
        EXPECT_EQ(*ib2, 3);
        EXPECT_EQ(*ia, 9);
    }
    // Pins gone: the next miss gives the lent blocks back.
    b.fetchLine(0);
    EXPECT_EQ(director().overBudgetBlocks(), 0);
    // The fetch of b's row 0 leaves that single block, so image a holds none.
    EXPECT_EQ(a.numBlocksAllocated() + b.numBlocksAllocated(), 1);
    // The 9 has to come back from the swap file, because its block was evicted to repay the loan.
    EXPECT_EQ(static_cast<const ByteImage&>(a)(0, 0), 9);
}

TEST_F(IteratorTest, NewImageWhileEveryBlockIsPinnedTakesALentBlock) {
    configure(smallBlock, smallBlock);
    ByteImage a(16, 16);
    {
        ByteImage::traverser held = a.upperLeft();
        *held = 4;
        ByteImage b(16, 16);
        EXPECT_EQ(director().overBudgetBlocks(), 1);
        EXPECT_EQ(b.numBlocksAllocated(), 1);
        EXPECT_EQ(*held, 4);
    }
    // Locals are destroyed in reverse order, so b goes while the other image's block is still
    // pinned. Its returned block settles the debt at once.
    EXPECT_EQ(director().overBudgetBlocks(), 0);  // repaid by b's release
    EXPECT_EQ(a.numBlocksAllocated(), 1);
}

TEST_F(IteratorTest, ResizeUnderALiveIteratorDropsItsPins) {
    configure(smallBlock, 4 * smallBlock);
    ByteImage image(16, 64);
    ByteImage::const_traverser it(&image, 0, 60);  // pins block 15
    EXPECT_EQ(image.pinCount(15), 1);
    image.resize(16, 8);  // 2 blocks now
    EXPECT_EQ(image.numBlocksPinned(), 0);
    it = image.upperLeft();  // re-seated on the new rows
    // The count is exactly one: the temporary on the right has let go, and the old pin on block
    // 15, already dropped by the resize, takes nothing away.
    EXPECT_EQ(image.pinCount(0), 1);
    // Row 4 is the first row of block 1, so the pin moves there from block 0.
    it.y += 4;
    EXPECT_EQ(image.pinCount(0), 0);
    EXPECT_EQ(image.pinCount(1), 1);
}

// A reduce-like step: every destination row reads three source rows of the image and of its
// alpha at once and writes a row of the result and of its alpha.  Up to eight rows are live.
void reduceLike(const WordImage& source, const ByteImage& sourceAlpha, WordImage& dest, ByteImage& destAlpha) {
    WordImage::traverser d = dest.upperLeft();
    ByteImage::traverser da = destAlpha.upperLeft();
    for (int y = 0; y < dest.height(); ++y, ++d.y, ++da.y) {
        const int sy = 2 * y;
        // At the top edge the row above is replaced by the row itself. For y = 0 two traversers
        // then pin the same block, which must stay until both are gone.
        WordImage::const_traverser s0(&source, 0, sy > 0 ? sy - 1 : sy);
        WordImage::const_traverser s1(&source, 0, sy);
        WordImage::const_traverser s2(&source, 0, sy + 1 < source.height() ? sy + 1 : sy);
        ByteImage::const_traverser a0(&sourceAlpha, 0, sy > 0 ? sy - 1 : sy);
        ByteImage::const_traverser a1(&sourceAlpha, 0, sy);
        ByteImage::const_traverser a2(&sourceAlpha, 0, sy + 1 < source.height() ? sy + 1 : sy);
        // These raw pointers stay valid only while their traversers live. With a single block in
        // the budget, an unpinned row would be overwritten when the next one is fetched.
        const vigra::UInt16* r0 = s0.rowIterator();
        const vigra::UInt16* r1 = s1.rowIterator();
        const vigra::UInt16* r2 = s2.rowIterator();
        const vigra::UInt8* m0 = a0.rowIterator();
        const vigra::UInt8* m1 = a1.rowIterator();
        const vigra::UInt8* m2 = a2.rowIterator();
        vigra::UInt16* out = d.rowIterator();
        vigra::UInt8* outAlpha = da.rowIterator();
        for (int x = 0; x < dest.width(); ++x) {
            const int sx = 2 * x;
            unsigned sum = 0, weight = 0;
            for (int k = sx; k < sx + 2 && k < source.width(); ++k) {
                sum += (m0[k] ? r0[k] : 0) + 2u * (m1[k] ? r1[k] : 0) + (m2[k] ? r2[k] : 0);
                weight += (m0[k] ? 1u : 0u) + (m1[k] ? 2u : 0u) + (m2[k] ? 1u : 0u);
            }
            // For x = 0 and y = 0 with the data of runReduce, column 0 adds 1000 + 2000 + 1101
            // with weight 4. Column 1 adds 1037 + 2074 with weight 3, since the pixel at (1, 1) is
            // masked out. The result is 7212 / 7 = 1030. A weight of zero gives 0 and avoids a
            // division by zero.
            out[x] = static_cast<vigra::UInt16>(weight ? sum / weight : 0);
            outAlpha[x] = weight ? 255 : 0;
        }
    }
}

// The images are local, so they are gone when this returns and the next call may configure the
// director again.
std::vector<unsigned> runReduce(std::int32_t blockSize, std::int64_t allocation) {
    CacheTest::configure(blockSize, allocation);
    std::vector<unsigned> result;
    WordImage source(8, 40);
    ByteImage sourceAlpha(8, 40);
    WordImage dest(4, 20);
    ByteImage destAlpha(4, 20);
    for (int y = 0; y < 40; ++y) {
        for (int x = 0; x < 8; ++x) {
            source(x, y) = static_cast<vigra::UInt16>(1000 + 37 * x + 101 * y);
            // Masks out pixels such as (1, 1) and (3, 2), so that masked samples occur in the
            // sums.
            sourceAlpha(x, y) = (x * y) % 5 == 1 ? 0 : 255;
        }
    }
    reduceLike(source, sourceAlpha, dest, destAlpha);
    for (int y = 0; y < 20; ++y) {
        for (int x = 0; x < 4; ++x) {
            result.push_back(static_cast<const WordImage&>(dest)(x, y));
            result.push_back(static_cast<const ByteImage&>(destAlpha)(x, y));
        }
    }
    return result;
}

TEST_F(IteratorTest, ReduceLoopWithOneBlockMatchesLargeBudget) {
    const std::vector<unsigned> large = runReduce(1 << 20, 64 << 20);
    const std::vector<unsigned> tiny = runReduce(64, 64);
    EXPECT_EQ(tiny, large);
    // In the large run each image fits into the block it starts with, so these misses come from
    // the run with one block. They prove that the rows really were swapped in and out.
    EXPECT_GT(director().cacheMisses(), 100);
}

}  // namespace
