// The interface through which the cache director handles cached images of every pixel type.
#ifndef QUIVEN_CACHE_CACHED_FILE_IMAGE_BASE_H
#define QUIVEN_CACHE_CACHED_FILE_IMAGE_BASE_H

namespace vigra {

class CachedFileImageBase {
public:
    virtual ~CachedFileImageBase() {}

    // Blocks of the image that are in memory.
    virtual int numBlocksAllocated() const = 0;
    // Blocks of the whole image.
    virtual int numBlocksNeeded() const = 0;
    // Gives up one block in memory that no live iterator holds (writing it to the swap file
    // first when it has changed).
    virtual void swapOutBlock() = 0;
    // A one-line dump of the block state on the standard output stream (debugging aid).
    virtual void printStats() const = 0;

    // Blocks in memory that live iterators currently hold and that must not be evicted.
    virtual int numBlocksPinned() const = 0;

    // Whether swapOutBlock can give up a block now.
    bool canSwapOutBlock() const { return numBlocksAllocated() > numBlocksPinned(); }
};

}  // namespace vigra

#endif
