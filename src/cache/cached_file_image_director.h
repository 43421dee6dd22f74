// The process-wide owner of the image cache's block budget.
//
// Every cached image takes its blocks from this director.  It fixes the block size and the
// memory limit, grants blocks to new images and to cache misses, decides which image gives up
// a block when none is free (the least recently missed one), and counts misses.  It never
// touches pixels: loading, evicting and writing blocks is the images' work.
#ifndef QUIVEN_CACHE_CACHED_FILE_IMAGE_DIRECTOR_H
#define QUIVEN_CACHE_CACHED_FILE_IMAGE_DIRECTOR_H

#include <cstdint>
#include <list>
#include <map>
#include <memory>
#include <string>
#include <unordered_set>

#include <boost/pool/pool.hpp>

#include "cache/cached_file_image_base.h"

namespace vigra {

// The pool's source of memory: zeroed memory from the system, so that a block that comes
// fresh from a growth of the pool needs no filling when the fill value is all zero bytes
// (for large growths the system hands out zeroed pages anyway, at no cost); every growth
// starts on a cache line, and with it every block of a size that is a multiple of 64.
struct ZeroedBlockAllocator {
    typedef std::size_t size_type;
    typedef std::ptrdiff_t difference_type;
    static char* malloc(size_type bytes);
    static void free(char* block);
};

// Faults in the whole pages of fresh pool memory that a new block is about to use, with one
// call instead of one trap per page; pages only partly inside the range fault as usual.
void prefaultBlockMemory(void* memory, std::size_t bytes);

class CachedFileImageDirector {
public:
    static constexpr std::int32_t defaultBlockSize = 2097152;
    static constexpr std::int64_t defaultAllocation = 1073741824;

    // The director, created on first use.
    static CachedFileImageDirector& instance();

    std::int32_t blockSize() const { return blockSize_; }
    std::int64_t allocation() const { return allocation_; }
    std::int32_t managedBlocks() const { return managedBlocks_; }
    std::int32_t freeBlocks() const { return freeBlocks_; }
    std::int64_t cacheMisses() const { return cacheMisses_; }

    // Blocks that images hold beyond the budget because every block of the budget was held by
    // a live iterator when they were needed; repaid at the following misses and releases.
    std::int32_t overBudgetBlocks() const { return overBudgetBlocks_; }

    // Number of blocks that a memory limit gives with a block size: the quotient raised to the
    // next integer.  Callers check it against blockCountLimit before they set the two values.
    static std::int64_t blockCountFor(std::int64_t allocation, std::int32_t blockSize);
    static constexpr std::int64_t blockCountLimit = INT32_MAX;

    // Both refuse while an image holds blocks, and refuse values that give no block or more
    // blocks than blockCountLimit (vigra::PreconditionViolation; nothing changes).
    void setBlockSize(std::int32_t bytes);
    void setAllocation(std::int64_t bytes);

    // blockSize bytes of uninitialised memory from the pool (std::bad_alloc when it cannot grow).
    void* allocateBlock();
    // The same; zeroed tells whether all blockSize bytes are zero (memory that no block has
    // used before).
    void* allocateBlock(bool& zeroed);
    // Gives the memory of a block back to the pool.
    void deallocateBlock(void* block);

    // The first block of a new image (always 1).  The image is appended to the image list.
    int requestBlocksForNewImage(CachedFileImageBase* image);
    // 1 when a block of the budget was granted to the missing image, 0 when it must give up
    // one of its own (or, when it cannot, take one over the budget).
    int registerCacheMiss(CachedFileImageBase* image);
    // Makes the least recently missed image that can give up a block do so; 1 when one did.
    int freeBlock();

    // An image that was refused a block and holds none it may give up takes one over the
    // budget.  Allowed only while some block is held by a live iterator; false otherwise.
    bool grantBlockOverBudget();
    // Gives back a block that was granted (by registerCacheMiss or over the budget) but could
    // not be filled, so that the accounting stays exact when a miss fails.
    void returnGrantedBlock(bool overBudget);
    // An image gave up one of its blocks while blocks are over the budget: it repays one.
    // Returns false when nothing is over the budget.
    bool repayOverBudget();

    // Release of an image: its blocks are free again and it leaves the image list.
    void releaseImage(CachedFileImageBase* image, int blocksAllocated);

    // Statistics (written to the standard error stream, one line each, flushed).
    void printStats(const std::string& prefix);
    void printStats(const std::string& prefix, const CachedFileImageBase* image);
    void resetCacheMisses();

    // Bytes that images wrote to and read from their swap files (for benchmarks).
    std::int64_t swapBytesWritten() const { return swapBytesWritten_; }
    std::int64_t swapBytesRead() const { return swapBytesRead_; }
    void noteSwapWrite(std::int64_t bytes) { swapBytesWritten_ += bytes; }
    void noteSwapRead(std::int64_t bytes) { swapBytesRead_ += bytes; }

    // Read access for tests and statistics.
    const std::list<CachedFileImageBase*>& imageList() const { return imageList_; }
    std::int64_t imageCacheMisses(const CachedFileImageBase* image) const;

    CachedFileImageDirector(const CachedFileImageDirector&) = delete;
    CachedFileImageDirector& operator=(const CachedFileImageDirector&) = delete;
    ~CachedFileImageDirector();

private:
    CachedFileImageDirector();
    bool anyBlockPinned() const;

    std::int32_t blockSize_;
    std::int64_t allocation_;
    std::int32_t managedBlocks_;
    std::int32_t freeBlocks_;
    std::int64_t cacheMisses_;
    std::unique_ptr<boost::pool<ZeroedBlockAllocator>> blockPool_;
    // Blocks that were given back to the pool: their memory is no longer zero.
    std::unordered_set<const void*> usedBlocks_;
    bool usedBlocksUnknown_ = false;
    std::list<CachedFileImageBase*> imageList_;
    std::map<const CachedFileImageBase*, std::int64_t> imageCacheMisses_;
    std::int32_t overBudgetBlocks_;
    std::int64_t swapBytesWritten_ = 0;
    std::int64_t swapBytesRead_ = 0;
};

}  // namespace vigra

#endif
