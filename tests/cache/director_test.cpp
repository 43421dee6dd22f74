// Budget, configuration and eviction order of the cache director.
#include <gtest/gtest.h>

#include <algorithm>
#include <list>
#include <stdexcept>
#include <vector>

#include "cache/cached_file_image.h"
#include "cache_fixture.h"

using vigra::CachedFileImage;
using vigra::CachedFileImageBase;
using vigra::CachedFileImageDirector;

namespace {

// Drives the director through small byte images and checks how many blocks each holds, how many
// are free and in what order images are listed. Each test sets block size and allocation first,
// because the director refuses both changes while an image exists. In these tests a new image
// joins the tail of the list with one block, and a miss moves its image to the tail. A miss takes
// a free block if there is one, otherwise a block from the image nearest the head that can spare
// one. The last tests call the block pool directly, without images.
typedef CachedFileImage<vigra::UInt8> ByteImage;
const std::int32_t smallBlock = 64;  // 16-byte rows: 4 rows per block

class DirectorTest : public CacheTest {};

// Turns a braced list of image addresses into the director's list type, so that both order and
// length are compared. Inside the call's parentheses the commas do not split the arguments of
// EXPECT_EQ.
std::list<CachedFileImageBase*> listOf(std::initializer_list<CachedFileImageBase*> images) { return images; }

// The budget is allocation divided by block size, rounded up: 5 MiB over 2 MiB is 2.5 and gives 3
// blocks, and 1025 bytes over 1024 gives 2. Rounding up also means that a limit below one block
// still leaves one block to work with.
TEST_F(DirectorTest, BudgetIsTheRoundedUpQuotient) {
    struct Case {
        std::int32_t blockSize;
        std::int64_t allocation;
        std::int32_t blocks;
    };
    const Case cases[] = {
        {2097152, 1073741824, 512},            // defaults
        {1024, 1073741824, 1048576},           // -b 1
        {2097152, 5 << 20, 3},                 // 5 MiB with 2 MiB blocks
        {2097152, 1 << 20, 1},                 // limit below one block
        {1024, 1024, 1},
        {1024, 1025, 2},
    };
    for (const Case& c : cases) {
        configure(c.blockSize, c.allocation);
        EXPECT_EQ(director().managedBlocks(), c.blocks) << c.blockSize << " " << c.allocation;
        // No image exists yet, so the whole budget is free.
        EXPECT_EQ(director().freeBlocks(), c.blocks);
        EXPECT_EQ(director().blockSize(), c.blockSize);
        EXPECT_EQ(director().allocation(), c.allocation);
    }
}

TEST_F(DirectorTest, BlockCountsBeyond32BitsAreRefused) {
    // 2^51 bytes in blocks of 2^10 make 2^41 blocks. The count is returned in 64 bits, so it can
    // be compared with the limit before anything is narrowed.
    EXPECT_EQ(CachedFileImageDirector::blockCountFor(std::int64_t(1) << 51, 1024), std::int64_t(1) << 41);
    EXPECT_GT(CachedFileImageDirector::blockCountFor(std::int64_t(1) << 51, 1024),
              CachedFileImageDirector::blockCountLimit);
    // With the default block size of 2^21 bytes this is 2^30 blocks. The order matters: the large
    // allocation must be accepted first, so that the smaller block size is what breaks the limit.
    director().setAllocation(std::int64_t(1) << 51);  // fits with 2 MiB blocks
    EXPECT_THROW(director().setBlockSize(1024), vigra::PreconditionViolation);
    // A refused setter leaves the old value in place, so block size and allocation still form a
    // valid pair.
    EXPECT_EQ(director().blockSize(), 2097152);
    EXPECT_THROW(director().setBlockSize(0), vigra::PreconditionViolation);
    EXPECT_THROW(director().setAllocation(0), vigra::PreconditionViolation);
    EXPECT_EQ(director().allocation(), std::int64_t(1) << 51);
}

TEST_F(DirectorTest, SettersRefuseWhileAnImageExists) {
    {
        CachedFileImage<float> image(10, 10);
        // The exception is caught by hand rather than with EXPECT_THROW because the full message
        // text is compared.
        try {
            director().setBlockSize(4096);
            FAIL();
        } catch (const vigra::PreconditionViolation& error) {
            EXPECT_STREQ(error.what(),
                         "\nPrecondition violation!\nCachedFileImageDirector: attempt to change block size after "
                         "images have already been created.\n");
        }
        try {
            director().setAllocation(1 << 20);
            FAIL();
        } catch (const vigra::PreconditionViolation& error) {
            EXPECT_STREQ(error.what(),
                         "\nPrecondition violation!\nCachedFileImageDirector: attempt to change allocation after "
                         "images have already been created.\n");
        }
        EXPECT_EQ(director().blockSize(), 2097152);
        EXPECT_EQ(director().allocation(), 1073741824);
        // 512 default blocks less the one that the image took when it was created.
        EXPECT_EQ(director().freeBlocks(), 511);
    }
    // Accepted again once every image is gone.
    configure(4096, 1 << 20);
    // 2^20 bytes in blocks of 2^12 give 2^8 blocks.
    EXPECT_EQ(director().managedBlocks(), 256);
}

TEST_F(DirectorTest, ThreeBlockBudgetExample) {
    configure(smallBlock, 3 * smallBlock);
    // 16 rows of 16 bytes are 256 bytes, so each image needs four blocks and the two together need
    // eight, against a budget of three.
    ByteImage a(16, 16);
    EXPECT_EQ(director().freeBlocks(), 2);
    ByteImage b(16, 16);
    EXPECT_EQ(director().freeBlocks(), 1);
    EXPECT_EQ(director().imageList(), listOf({&a, &b}));

    a.fetchLine(4);  // served from the free block
    EXPECT_EQ(director().freeBlocks(), 0);
    EXPECT_EQ(director().imageList(), listOf({&b, &a}));
    EXPECT_EQ(a.numBlocksAllocated(), 2);

    b.fetchLine(4);  // A, least recently missed, gives up a block
    EXPECT_EQ(director().freeBlocks(), 0);
    EXPECT_EQ(director().imageList(), listOf({&a, &b}));
    EXPECT_EQ(a.numBlocksAllocated(), 1);
    EXPECT_EQ(b.numBlocksAllocated(), 2);
    // One miss for each fetch of row 4. The first block that an image gets at creation is not
    // counted as a miss.
    EXPECT_EQ(director().cacheMisses(), 2);
    EXPECT_EQ(director().imageCacheMisses(&a), 1);
    EXPECT_EQ(director().imageCacheMisses(&b), 1);
}

TEST_F(DirectorTest, OnlyImageWithBlocksEvictsItsOwn) {
    configure(smallBlock, 2 * smallBlock);
    ByteImage a(16, 16);
    ByteImage b(16, 16);
    EXPECT_EQ(director().freeBlocks(), 0);
    a.fetchLine(4);  // B gives up its only block
    EXPECT_EQ(b.numBlocksAllocated(), 0);
    EXPECT_EQ(director().imageList(), listOf({&b, &a}));
    // Row 8 lies in block 2. A holds blocks 0 and 1 and the pool is empty, so A drops block 0 to
    // make room and its count stays at two.
    a.fetchLine(8);  // B holds nothing: refused, A evicts its own block
    EXPECT_EQ(a.numBlocksAllocated(), 2);
    EXPECT_EQ(a.blocksInMemory(), (std::vector<int>{1, 2}));
    EXPECT_EQ(director().freeBlocks(), 0);
    // B stays listed at the head although it holds no block. An image leaves the list when it is
    // released, not when it runs out of blocks.
    EXPECT_EQ(director().imageList(), listOf({&b, &a}));
}

TEST_F(DirectorTest, HitsKeepTheOrderAndMissesMoveToTheTail) {
    // Sixteen blocks cover all twelve that the three images could need, so nothing is evicted and
    // only the order can change.
    configure(smallBlock, 16 * smallBlock);
    ByteImage a(16, 16);
    ByteImage b(16, 16);
    ByteImage c(16, 16);
    a.fetchLine(0);  // hit
    b.fetchLine(3);  // hit
    EXPECT_EQ(director().imageList(), listOf({&a, &b, &c}));
    EXPECT_EQ(director().cacheMisses(), 0);
    a.fetchLine(4);  // miss served from a free block
    EXPECT_EQ(director().imageList(), listOf({&b, &c, &a}));
}

TEST_F(DirectorTest, NewImageTakesBlockFromLeastRecentlyMissed) {
    configure(smallBlock, 2 * smallBlock);
    ByteImage a(16, 16);
    ByteImage b(16, 16);
    a.fetchLine(4);  // takes B's block; list B, A
    // B lost its only block in the step before, so even row 0 is a miss here.
    b.fetchLine(0);  // takes one of A's; list A, B
    EXPECT_EQ(a.numBlocksAllocated(), 1);
    EXPECT_EQ(b.numBlocksAllocated(), 1);
    // The pool is empty, so the new image's first block comes from A at the head. A keeps its
    // place in the list, because giving up a block does not move an image.
    ByteImage c(16, 16);
    EXPECT_EQ(a.numBlocksAllocated(), 0);
    EXPECT_EQ(b.numBlocksAllocated(), 1);
    EXPECT_EQ(c.numBlocksAllocated(), 1);
    EXPECT_EQ(director().imageList(), listOf({&a, &b, &c}));
}

TEST_F(DirectorTest, ReleaseFreesBlocksAndUnlists) {
    configure(smallBlock, 8 * smallBlock);
    ByteImage a(16, 16);
    {
        ByteImage b(16, 16);
        b.fetchLine(4);
        b.fetchLine(8);
        // Eight blocks, less one for A and three for B: its first one and those for rows 4 and 8.
        EXPECT_EQ(director().freeBlocks(), 4);
    }
    EXPECT_EQ(director().freeBlocks(), 7);
    EXPECT_EQ(director().imageList(), listOf({&a}));
    // Through the base class, as the owners of pyramids delete their levels.
    CachedFileImageBase* level = new CachedFileImage<vigra::RGBValue<float>>(1, 1);
    EXPECT_EQ(director().freeBlocks(), 6);
    // Deleting through the base pointer has to run the derived destructor, or the level's block
    // would not return to the director.
    delete level;
    EXPECT_EQ(director().freeBlocks(), 7);
}

TEST_F(DirectorTest, PoolRecyclesBlockMemory) {
    configure(smallBlock, 2 * smallBlock);
    void* first = director().allocateBlock();
    director().deallocateBlock(first);
    void* again = director().allocateBlock();
    // A returned block is handed out again before fresh memory is touched, which shows as the same
    // address.
    EXPECT_EQ(first, again);
    director().deallocateBlock(again);
}

TEST_F(DirectorTest, OnlyUnusedPoolMemoryCountsAsZeroed) {
    configure(smallBlock, 2 * smallBlock);
    // Starts as false so that the true checked below must have come from the call.
    bool zeroed = false;
    unsigned char* first = static_cast<unsigned char*>(director().allocateBlock(zeroed));
    ASSERT_TRUE(zeroed);
    EXPECT_EQ(std::count(first, first + smallBlock, 0), smallBlock);  // also the pool's link bytes
    // Leaves non-zero bytes behind. Were the recycled block reported as zeroed, a caller that
    // skips clearing would read this pattern as pixels.
    std::fill_n(first, smallBlock, 0xab);
    director().deallocateBlock(first);
    void* again = director().allocateBlock(zeroed);
    EXPECT_EQ(again, first);
    EXPECT_FALSE(zeroed);
    director().deallocateBlock(again);
    configure(smallBlock, 2 * smallBlock);  // a new pool: its memory is unused again
    // Only the flag is of interest, so the block goes straight back to the pool.
    director().deallocateBlock(director().allocateBlock(zeroed));
    EXPECT_TRUE(zeroed);
}

}  // namespace
