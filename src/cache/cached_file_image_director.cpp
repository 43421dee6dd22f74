#include "cache/cached_file_image_director.h"

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <iostream>
#include <limits>
#include <new>
#include <stdexcept>

#include <sys/mman.h>
#include <unistd.h>

#include "cli/diagnostics.h"

namespace vigra {

namespace {
// The pool takes this many blocks from the system the first time it is empty, and one
// block at a time afterwards.
const std::size_t firstPoolGrowth = 32;

// Block memory starts on this boundary.  The kernel copies swap-file reads into a block about
// three times slower when the block starts 8 or 16 bytes past a cache line, which is where a
// plain calloc'ed growth puts it.
const std::size_t blockAlignment = 64;
}  // namespace

// calloc keeps its cheap zero pages for large growths; the growth is over-allocated by one
// alignment step, and the pointer that calloc returned is kept just before the aligned start.
char* ZeroedBlockAllocator::malloc(size_type bytes) {
    if (bytes > std::numeric_limits<std::size_t>::max() - blockAlignment) {
        return nullptr;
    }
    char* raw = static_cast<char*>(std::calloc(bytes + blockAlignment, 1));
    if (raw == nullptr) {
        return nullptr;
    }
    const std::uintptr_t start = reinterpret_cast<std::uintptr_t>(raw) + sizeof(char*);
    char* aligned = raw + ((start + blockAlignment - 1) / blockAlignment * blockAlignment -
                           reinterpret_cast<std::uintptr_t>(raw));
    std::memcpy(aligned - sizeof(char*), &raw, sizeof(char*));
    return aligned;
}

void ZeroedBlockAllocator::free(char* block) {
    if (block != nullptr) {
        char* raw = nullptr;
        std::memcpy(&raw, block - sizeof(char*), sizeof(char*));
        std::free(raw);
    }
}

void prefaultBlockMemory(void* memory, std::size_t bytes) {
#if defined(MADV_POPULATE_WRITE)
    static const std::uintptr_t page = static_cast<std::uintptr_t>(sysconf(_SC_PAGESIZE));
    const std::uintptr_t begin = (reinterpret_cast<std::uintptr_t>(memory) + page - 1) / page * page;
    const std::uintptr_t end = (reinterpret_cast<std::uintptr_t>(memory) + bytes) / page * page;
    if (end > begin) {
        // A kernel without this advice refuses it, and the pages fault in one by one as before.
        (void)madvise(reinterpret_cast<void*>(begin), end - begin, MADV_POPULATE_WRITE);
    }
#else
    (void)memory;
    (void)bytes;
#endif
}

CachedFileImageDirector& CachedFileImageDirector::instance() {
    static CachedFileImageDirector director;
    return director;
}

CachedFileImageDirector::CachedFileImageDirector()
    : blockSize_(defaultBlockSize),
      allocation_(defaultAllocation),
      managedBlocks_(static_cast<std::int32_t>(blockCountFor(defaultAllocation, defaultBlockSize))),
      freeBlocks_(managedBlocks_),
      cacheMisses_(0),
      blockPool_(new boost::pool<ZeroedBlockAllocator>(static_cast<std::size_t>(defaultBlockSize), firstPoolGrowth)),
      overBudgetBlocks_(0) {}

CachedFileImageDirector::~CachedFileImageDirector() {
    imageList_.clear();
    imageCacheMisses_.clear();
}

std::int64_t CachedFileImageDirector::blockCountFor(std::int64_t allocation, std::int32_t blockSize) {
    if (allocation <= 0 || blockSize <= 0) {
        return 0;
    }
    // Testing the remainder rounds up without first adding to allocation, which could overflow: 5
    // bytes in blocks of 2 give 2 + 1 = 3, and 4 bytes give 2.
    return allocation / blockSize + (allocation % blockSize != 0 ? 1 : 0);
}

void CachedFileImageDirector::setBlockSize(std::int32_t bytes) {
    ::checkPrecondition(
        imageList_.empty(),
        "CachedFileImageDirector: attempt to change block size after images have already been created.");
    const std::int64_t blocks = blockCountFor(allocation_, bytes);
    ::checkPrecondition(bytes > 0 && blocks >= 1 && blocks <= blockCountLimit,
                                    "CachedFileImageDirector: block size gives a block count out of range.");
    // The old pool goes with all its memory; nothing can point into it while no image exists.
    blockPool_.reset(new boost::pool<ZeroedBlockAllocator>(static_cast<std::size_t>(bytes), firstPoolGrowth));
    // These addresses belong to the old pool. The new one starts from calloc memory, so an address
    // that comes round again is zero until its first return.
    usedBlocks_.clear();
    usedBlocksUnknown_ = false;
    blockSize_ = bytes;
    managedBlocks_ = freeBlocks_ = static_cast<std::int32_t>(blocks);
    overBudgetBlocks_ = 0;
}

void CachedFileImageDirector::setAllocation(std::int64_t bytes) {
    ::checkPrecondition(
        imageList_.empty(),
        "CachedFileImageDirector: attempt to change allocation after images have already been created.");
    const std::int64_t blocks = blockCountFor(bytes, blockSize_);
    ::checkPrecondition(bytes > 0 && blocks >= 1 && blocks <= blockCountLimit,
                                    "CachedFileImageDirector: allocation gives a block count out of range.");
    allocation_ = bytes;
    managedBlocks_ = freeBlocks_ = static_cast<std::int32_t>(blocks);
    overBudgetBlocks_ = 0;
}

void* CachedFileImageDirector::allocateBlock() {
    bool zeroed = false;
    return allocateBlock(zeroed);
}

void* CachedFileImageDirector::allocateBlock(bool& zeroed) {
    void* block = blockPool_->malloc();
    // boost::pool enlarges its next growth each time it grows, so the size is set back on every
    // call.
    blockPool_->set_next_size(1);
    if (block == nullptr) {
        throw std::bad_alloc();
    }
    // erase both asks and updates: a block on record has been used before, so it is not zero, and
    // its entry goes because the block is live again. Once the record is incomplete, the answer is
    // false for every block.
    zeroed = !usedBlocksUnknown_ && usedBlocks_.erase(block) == 0;
    if (zeroed) {
        // The pool keeps its free list in the first bytes of each free block.
        std::memset(block, 0, sizeof(void*));
    }
    return block;
}

void CachedFileImageDirector::deallocateBlock(void* block) {
    if (block != nullptr) {
        try {
            usedBlocks_.insert(block);
        } catch (...) {
            // Without the record no block may be taken for zero any more.
            usedBlocksUnknown_ = true;
        }
        blockPool_->free(block);
    }
}

bool CachedFileImageDirector::anyBlockPinned() const {
    for (const CachedFileImageBase* image : imageList_) {
        if (image->numBlocksPinned() > 0) {
            return true;
        }
    }
    return false;
}

int CachedFileImageDirector::requestBlocksForNewImage(CachedFileImageBase* image) {
    bool overBudget = false;
    if (freeBlocks_ > 0) {
        --freeBlocks_;
    } else {
        // freeBlock leaves the counters alone, so its 0 or 1 is added here. A freed block goes
        // straight to the new image, which takes the count back to 0 below.
        freeBlocks_ += freeBlock();
        if (freeBlocks_ == 0) {
            // Every block of the budget is held by a live iterator: lend one beyond it.
            if (!grantBlockOverBudget()) {
                throw std::runtime_error(
                    "CachedFileImageDirector::requestBlocksForNewImage(): no blocks available and attempt to "
                    "free blocks failed.");
            }
            overBudget = true;
        } else {
            freeBlocks_ = 0;
        }
    }
    try {
        imageList_.push_back(image);
        // The assignment matters for a reused address: releaseImage leaves the old entry, and a
        // later image there would otherwise inherit its count.
        imageCacheMisses_[image] = 0;
    } catch (...) {
        // This does nothing if push_back itself failed; the block then returns to the account it
        // came from.
        imageList_.remove(image);
        returnGrantedBlock(overBudget);
        throw;
    }
    return 1;
}

int CachedFileImageDirector::registerCacheMiss(CachedFileImageBase* image) {
    ++cacheMisses_;
    ++imageCacheMisses_[image];
    imageList_.remove(image);
    try {
        // Blocks lent beyond the budget go back first, from the least recently missed images.
        while (overBudgetBlocks_ > 0 && freeBlock() == 1) {
            // The evicted block cancels a loan and does not become free: with 2 lent and none
            // free, two evictions settle the loans and a third serves the missing image.
            --overBudgetBlocks_;
        }
        if (freeBlocks_ == 0) {
            // The missing image is out of the list, so the block never comes from itself.
            freeBlocks_ += freeBlock();
        }
    } catch (...) {
        // An eviction failed (swap-file error): keep the image listed, so that its release
        // still accounts for its blocks.
        imageList_.push_back(image);
        throw;
    }
    imageList_.push_back(image);
    if (freeBlocks_ > 0) {
        --freeBlocks_;
        return 1;
    }
    return 0;
}

int CachedFileImageDirector::freeBlock() {
    for (CachedFileImageBase* image : imageList_) {
        // An image whose blocks are all pinned is passed over, so a more recently missed one may
        // have to give up a block.
        if (image->numBlocksAllocated() > 0 && image->canSwapOutBlock()) {
            image->swapOutBlock();
            return 1;
        }
    }
    return 0;
}

bool CachedFileImageDirector::grantBlockOverBudget() {
    if (!anyBlockPinned()) {
        return false;
    }
    ++overBudgetBlocks_;
    return true;
}

void CachedFileImageDirector::returnGrantedBlock(bool overBudget) {
    if (overBudget) {
        --overBudgetBlocks_;
    } else {
        ++freeBlocks_;
    }
}

bool CachedFileImageDirector::repayOverBudget() {
    if (overBudgetBlocks_ == 0) {
        return false;
    }
    --overBudgetBlocks_;
    return true;
}

void CachedFileImageDirector::releaseImage(CachedFileImageBase* image, int blocksAllocated) {
    // Loans are settled first and only the rest becomes free: releasing 5 blocks with 2 lent adds
    // 3 to freeBlocks_, while releasing 2 with 3 lent adds none and leaves 1 lent.
    const std::int32_t repaid = std::min(overBudgetBlocks_, static_cast<std::int32_t>(blocksAllocated));
    overBudgetBlocks_ -= repaid;
    freeBlocks_ += blocksAllocated - repaid;
    imageList_.remove(image);
}

void CachedFileImageDirector::printStats(const std::string& prefix) {
    // The allocated figure leaves out blocks lent beyond the budget.
    std::cerr << prefix << "summary: cache misses=" << cacheMisses_ << "  blocks managed=" << managedBlocks_
              << "  allocated=" << (managedBlocks_ - freeBlocks_) << "  free=" << freeBlocks_ << std::endl;
}

void CachedFileImageDirector::printStats(const std::string& prefix, const CachedFileImageBase* image) {
    const std::int64_t misses = imageCacheMisses_[image];
    std::cerr << prefix << " " << static_cast<const void*>(image) << ":"
              << " cache misses=" << misses << "  blocks allocated=" << image->numBlocksAllocated()
              << "  blocks required=" << image->numBlocksNeeded() << std::endl;
}

void CachedFileImageDirector::resetCacheMisses() {
    cacheMisses_ = 0;
    for (auto& entry : imageCacheMisses_) {
        entry.second = 0;
    }
}

// Uses find because operator[] would insert an entry: an unknown image reads as 0 and the map
// stays unchanged. A released image keeps its last count.
std::int64_t CachedFileImageDirector::imageCacheMisses(const CachedFileImageBase* image) const {
    const auto found = imageCacheMisses_.find(image);
    return found == imageCacheMisses_.end() ? 0 : found->second;
}

}  // namespace vigra
