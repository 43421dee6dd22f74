// Two-dimensional images whose rows live in blocks under the process-wide image cache.
//
// A CachedFileImage cuts its rows into blocks of 2^k whole rows.  The director
// (cached_file_image_director.h) keeps a fixed budget of blocks in memory over all images;
// a block that is not in memory lives in the image's own hidden swap file, or has never been
// changed and reads as the image's fill value.  Rows are reached through a table of row
// pointers: a present row is one lookup, an absent one is brought in by cacheMiss().
//
// The iterators work like VIGRA's image iterators, so VIGRA's generic algorithms run over
// cached images unchanged (through srcImageRange, srcImage, destImage, destImageRange and
// maskImage below).  An iterator pins the block of its current row: no miss of any image
// evicts a pinned block, so a row pointer taken from a live iterator (rowIterator(), *it,
// it[Diff2D(dx, 0)]) stays valid until that iterator leaves the row.  When every block of
// the budget is pinned, a miss takes a block beyond the budget, which is given back at a
// later miss or release.  Iterators must not outlive their image.
//
// Single-threaded: a miss in one image may make any other image give up a block.
#ifndef QUIVEN_CACHE_CACHED_FILE_IMAGE_H
#define QUIVEN_CACHE_CACHED_FILE_IMAGE_H

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <iostream>
#include <iterator>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include <vigra/accessor.hxx>
#include <vigra/diff2d.hxx>
#include <vigra/iteratortraits.hxx>
#include <vigra/numerictraits.hxx>
#include <vigra/rgbvalue.hxx>
#include <vigra/utilities.hxx>

#include "cli/diagnostics.h"
#include "cache/cached_file_image_base.h"
#include "cache/cached_file_image_director.h"

namespace vigra {

template <class PIXELTYPE>
class CachedFileImage;
template <class PIXELTYPE>
class CachedFileImageIterator;
template <class PIXELTYPE>
class ConstCachedFileImageIterator;

namespace cache_detail {

// Swap-file operations shared by all pixel types (cached_file_image.cpp).  Each throws the
// cache's std::runtime_error on failure, after writing the system's message on its own line
// to the standard error stream where the text calls for it.
void openSwapFile(int& fd, std::string& name);
void writeSwapBlock(int fd, const void* data, std::size_t bytes, std::uint64_t offset);
void readSwapBlock(int fd, void* data, std::size_t bytes, std::uint64_t offset);
void closeSwapFile(int fd);

[[noreturn]] void throwOutOfMemoryBlocks();
[[noreturn]] void throwNoBlockToFree();
[[noreturn]] void throwAllBlocksPinned();
[[noreturn]] void throwLineTooLong(std::uint64_t lineBytes, std::int32_t blockSize);

// The row part of a cached-image iterator: moving it fetches the new row for its owner.
template <class ITERATOR>
class CachedRowMover {
public:
    int row;
    ITERATOR* owner;

    CachedRowMover(int r, ITERATOR* o) : row(r), owner(o) {}
    // A mover belongs to one iterator; copies of iterators build their own.
    CachedRowMover(const CachedRowMover&) = delete;

    CachedRowMover& operator=(const CachedRowMover& other) {
        owner->moveToRow(other.row);
        return *this;
    }
    CachedRowMover& operator++() {
        owner->moveToRow(row + 1);
        return *this;
    }
    CachedRowMover& operator--() {
        owner->moveToRow(row - 1);
        return *this;
    }
    int operator++(int) {
        const int old = row;
        owner->moveToRow(row + 1);
        return old;
    }
    int operator--(int) {
        const int old = row;
        owner->moveToRow(row - 1);
        return old;
    }
    CachedRowMover& operator+=(int dy) {
        owner->moveToRow(row + dy);
        return *this;
    }
    CachedRowMover& operator-=(int dy) {
        owner->moveToRow(row - dy);
        return *this;
    }

    int operator-(const CachedRowMover& other) const { return row - other.row; }
    bool operator==(const CachedRowMover& other) const { return row == other.row; }
    bool operator!=(const CachedRowMover& other) const { return row != other.row; }
    bool operator<(const CachedRowMover& other) const { return row < other.row; }
    bool operator<=(const CachedRowMover& other) const { return row <= other.row; }
    bool operator>(const CachedRowMover& other) const { return row > other.row; }
    bool operator>=(const CachedRowMover& other) const { return row >= other.row; }
};

// A column of a cached image: a two-dimensional iterator that moves only in y.
template <class ITERATOR>
class CachedColumnIterator {
public:
    typedef typename ITERATOR::value_type value_type;
    typedef typename ITERATOR::reference reference;
    typedef typename ITERATOR::pointer pointer;
    typedef int difference_type;
    typedef std::random_access_iterator_tag iterator_category;

    CachedColumnIterator() {}
    explicit CachedColumnIterator(const ITERATOR& i) : it_(i) {}

    reference operator*() const { return *it_; }
    pointer operator->() const { return &*it_; }
    reference operator[](int dy) const { return it_[Diff2D(0, dy)]; }

    CachedColumnIterator& operator++() {
        ++it_.y;
        return *this;
    }
    CachedColumnIterator& operator--() {
        --it_.y;
        return *this;
    }
    CachedColumnIterator operator++(int) {
        CachedColumnIterator old(*this);
        ++it_.y;
        return old;
    }
    CachedColumnIterator operator--(int) {
        CachedColumnIterator old(*this);
        --it_.y;
        return old;
    }
    CachedColumnIterator& operator+=(int dy) {
        it_.y += dy;
        return *this;
    }
    CachedColumnIterator& operator-=(int dy) {
        it_.y -= dy;
        return *this;
    }
    CachedColumnIterator operator+(int dy) const {
        CachedColumnIterator moved(*this);
        moved += dy;
        return moved;
    }
    CachedColumnIterator operator-(int dy) const {
        CachedColumnIterator moved(*this);
        moved -= dy;
        return moved;
    }
    int operator-(const CachedColumnIterator& other) const { return it_.y - other.it_.y; }

    bool operator==(const CachedColumnIterator& other) const { return it_.y == other.it_.y; }
    bool operator!=(const CachedColumnIterator& other) const { return it_.y != other.it_.y; }
    bool operator<(const CachedColumnIterator& other) const { return it_.y < other.it_.y; }
    bool operator<=(const CachedColumnIterator& other) const { return it_.y <= other.it_.y; }
    bool operator>(const CachedColumnIterator& other) const { return it_.y > other.it_.y; }
    bool operator>=(const CachedColumnIterator& other) const { return it_.y >= other.it_.y; }

private:
    ITERATOR it_;
};

// What the two iterator kinds share: the position, the image, the current row and its pins.
// MUTABLE iterators mark every block they reach as changed.
template <class DERIVED, class PIXELTYPE, class IMAGEPTR, class POINTER, class REFERENCE, bool MUTABLE>
class CachedIteratorCore {
public:
    typedef PIXELTYPE value_type;
    typedef PIXELTYPE PixelType;
    typedef REFERENCE reference;
    typedef REFERENCE index_reference;
    typedef POINTER pointer;
    typedef Diff2D difference_type;
    typedef image_traverser_tag iterator_category;
    typedef POINTER row_iterator;
    typedef CachedColumnIterator<DERIVED> column_iterator;
    typedef CachedRowMover<CachedIteratorCore> MoveY;
    typedef int MoveX;

    int x;
    MoveY y;

    reference operator*() const { return currentLine_[x]; }
    pointer operator->() const { return currentLine_ + x; }

    // The pixel at (x + d.x, row + d.y).  With d.y != 0 the row is brought in when absent and
    // stays pinned until the next such access with another block, or the iterator's end.
    reference operator[](const Diff2D& d) const {
        if (d.y == 0) {
            return currentLine_[x + d.x];
        }
        return rowAt(y.row + d.y)[x + d.x];
    }
    reference operator()(int dx, int dy) const { return (*this)[Diff2D(dx, dy)]; }

    // The current row from column x on; null outside the image.
    row_iterator rowIterator() const { return currentLine_ != nullptr ? currentLine_ + x : nullptr; }
    column_iterator columnIterator() const { return column_iterator(self()); }

    bool operator==(const CachedIteratorCore& other) const { return x == other.x && y.row == other.y.row; }
    bool operator!=(const CachedIteratorCore& other) const { return x != other.x || y.row != other.y.row; }
    Diff2D operator-(const CachedIteratorCore& other) const { return Diff2D(x - other.x, y.row - other.y.row); }

    DERIVED& operator+=(const Diff2D& d) {
        x += d.x;
        moveToRow(y.row + d.y);
        return self();
    }
    DERIVED& operator-=(const Diff2D& d) {
        x -= d.x;
        moveToRow(y.row - d.y);
        return self();
    }
    DERIVED operator+(const Diff2D& d) const { return DERIVED(image_, x + d.x, y.row + d.y); }
    DERIVED operator-(const Diff2D& d) const { return DERIVED(image_, x - d.x, y.row - d.y); }

    IMAGEPTR image() const { return image_; }
    pointer currentLine() const { return currentLine_; }

    // Brings row r in (when it lies in the image), pins its block and makes it current.
    void moveToRow(int r) {
        y.row = r;
        if (image_ == nullptr) {
            return;
        }
        if (static_cast<unsigned>(r) < static_cast<unsigned>(image_->height_)) {
            pointer line = image_->lines_[r];
            if (line == nullptr) {
                line = image_->cacheMiss(r);
            }
            const int block = r >> image_->blockShift_;
            if (block != pinnedBlock_ || pinGeneration_ != image_->generation_) {
                repin(block);
            }
            if constexpr (MUTABLE) {
                image_->blockIsClean_[block] = 0;
            }
            currentLine_ = line;
        } else {
            currentLine_ = nullptr;
            unpinRow();
        }
    }

protected:
    CachedIteratorCore() : x(0), y(0, this), image_(nullptr), currentLine_(nullptr) {}
    CachedIteratorCore(IMAGEPTR image, int px, int py) : x(px), y(py, this), image_(image), currentLine_(nullptr) {
        moveToRow(py);
    }
    CachedIteratorCore(const CachedIteratorCore& other)
        : x(other.x), y(other.y.row, this), image_(other.image_), currentLine_(nullptr) {
        moveToRow(other.y.row);
    }
    CachedIteratorCore& operator=(const CachedIteratorCore& other) {
        if (this != &other) {
            if (image_ != other.image_) {
                releasePins();
                image_ = other.image_;
            }
            x = other.x;
            moveToRow(other.y.row);
        }
        return *this;
    }
    ~CachedIteratorCore() { releasePins(); }

private:
    DERIVED& self() { return static_cast<DERIVED&>(*this); }
    const DERIVED& self() const { return static_cast<const DERIVED&>(*this); }

    bool pinsCurrent() const { return pinGeneration_ == image_->generation_; }

    // Pins first, then unpins, so that the block stays pinned when it does not change.
    void repin(int block) {
        if (!pinsCurrent()) {
            pinnedBlock_ = extraBlock_ = -1;  // the image was resized: the old pins are gone
        }
        image_->pin(block);
        if (pinnedBlock_ >= 0) {
            image_->unpin(pinnedBlock_);
        }
        pinnedBlock_ = block;
        pinGeneration_ = image_->generation_;
    }

    void unpinRow() {
        if (pinnedBlock_ >= 0) {
            if (pinsCurrent()) {
                image_->unpin(pinnedBlock_);
            }
            pinnedBlock_ = -1;
        }
    }

    void releasePins() {
        if (image_ != nullptr && pinsCurrent()) {
            if (pinnedBlock_ >= 0) {
                image_->unpin(pinnedBlock_);
            }
            if (extraBlock_ >= 0) {
                image_->unpin(extraBlock_);
            }
        }
        pinnedBlock_ = extraBlock_ = -1;
    }

    // Row r of the image for an access with a row offset; keeps r's block pinned.
    pointer rowAt(int r) const {
        pointer line = image_->lines_[r];
        if (line == nullptr) {
            line = image_->cacheMiss(r);
        }
        const int block = r >> image_->blockShift_;
        if (!pinsCurrent()) {
            pinnedBlock_ = extraBlock_ = -1;
            pinGeneration_ = image_->generation_;
        }
        if (block != pinnedBlock_ && block != extraBlock_) {
            image_->pin(block);
            if (extraBlock_ >= 0) {
                image_->unpin(extraBlock_);
            }
            extraBlock_ = block;
        }
        if constexpr (MUTABLE) {
            image_->blockIsClean_[block] = 0;
        }
        return line;
    }

    IMAGEPTR image_;
    pointer currentLine_;
    mutable int pinnedBlock_ = -1;          // block of the current row, pinned by this iterator
    mutable int extraBlock_ = -1;           // block of the last row-offset access
    mutable std::uint64_t pinGeneration_ = 0;  // the image's generation when the pins were taken
};

}  // namespace cache_detail

// Mutable iterator: marks every block whose row it reaches as changed.
template <class PIXELTYPE>
class CachedFileImageIterator
    : public cache_detail::CachedIteratorCore<CachedFileImageIterator<PIXELTYPE>, PIXELTYPE, CachedFileImage<PIXELTYPE>*,
                                              PIXELTYPE*, PIXELTYPE&, true> {
    typedef cache_detail::CachedIteratorCore<CachedFileImageIterator<PIXELTYPE>, PIXELTYPE, CachedFileImage<PIXELTYPE>*,
                                             PIXELTYPE*, PIXELTYPE&, true>
        Core;

public:
    typedef typename Core::MoveY RowMover;

    CachedFileImageIterator() {}
    CachedFileImageIterator(CachedFileImage<PIXELTYPE>* image, int x, int y) : Core(image, x, y) {}
    CachedFileImageIterator(const CachedFileImageIterator& other) : Core(other) {}
    CachedFileImageIterator& operator=(const CachedFileImageIterator& other) {
        Core::operator=(other);
        return *this;
    }
};

// Read-only iterator: never marks a block as changed.
template <class PIXELTYPE>
class ConstCachedFileImageIterator
    : public cache_detail::CachedIteratorCore<ConstCachedFileImageIterator<PIXELTYPE>, PIXELTYPE,
                                              const CachedFileImage<PIXELTYPE>*, const PIXELTYPE*, const PIXELTYPE&,
                                              false> {
    typedef cache_detail::CachedIteratorCore<ConstCachedFileImageIterator<PIXELTYPE>, PIXELTYPE,
                                             const CachedFileImage<PIXELTYPE>*, const PIXELTYPE*, const PIXELTYPE&, false>
        Core;

public:
    typedef typename Core::MoveY ConstRowMover;

    ConstCachedFileImageIterator() {}
    ConstCachedFileImageIterator(const CachedFileImage<PIXELTYPE>* image, int x, int y) : Core(image, x, y) {}
    ConstCachedFileImageIterator(const ConstCachedFileImageIterator& other) : Core(other) {}
    // A read-only view of a mutable iterator's position.
    ConstCachedFileImageIterator(const CachedFileImageIterator<PIXELTYPE>& other)
        : Core(other.image(), other.x, other.y.row) {}
    ConstCachedFileImageIterator& operator=(const ConstCachedFileImageIterator& other) {
        Core::operator=(other);
        return *this;
    }
};

template <class PIXELTYPE>
class CachedFileImage : public CachedFileImageBase {
public:
    typedef PIXELTYPE value_type;
    typedef PIXELTYPE PixelType;
    typedef PIXELTYPE& reference;
    typedef const PIXELTYPE& const_reference;
    typedef PIXELTYPE* pointer;
    typedef const PIXELTYPE* const_pointer;
    typedef CachedFileImageIterator<PIXELTYPE> traverser;
    typedef ConstCachedFileImageIterator<PIXELTYPE> const_traverser;
    typedef CachedFileImageIterator<PIXELTYPE> Iterator;
    typedef ConstCachedFileImageIterator<PIXELTYPE> ConstIterator;
    typedef Diff2D difference_type;
    typedef Diff2D size_type;
    typedef typename AccessorTraits<PIXELTYPE>::default_accessor Accessor;
    typedef typename AccessorTraits<PIXELTYPE>::default_const_accessor ConstAccessor;

    // An empty image (0 x 0); it holds no block.
    CachedFileImage() { init(); }

    CachedFileImage(const Diff2D& size, const value_type& initial = value_type()) {
        ::checkPrecondition(size.x >= 0 && size.y >= 0,
                                        "CachedFileImage::CachedFileImage(Diff2D size): size.x and size.y must be >= 0.\n");
        setUp(size.x, size.y, initial);
    }

    CachedFileImage(int width, int height) {
        ::checkPrecondition(
            width >= 0 && height >= 0,
            "CachedFileImage::CachedFileImage(int width, int height): width and height must be >= 0.\n");
        setUp(width, height, value_type());
    }

    CachedFileImage(const CachedFileImage&) = delete;
    CachedFileImage& operator=(const CachedFileImage&) = delete;

    ~CachedFileImage() override { deinit(); }

    // Discards every pixel and the swap file; afterwards every pixel reads as initial.
    void resize(int width, int height, const value_type& initial) {
        ::checkPrecondition(
            width >= 0 && height >= 0,
            "CachedFileImage::resize(int width, int height, value_type const &): width and height must be >= 0.\n");
        checkLineFits(width);
        deinit();
        setUp(width, height, initial);
    }
    void resize(int width, int height) { resize(width, height, value_type()); }
    void resize(const Diff2D& size) { resize(size.x, size.y, value_type()); }

    int width() const { return width_; }
    int height() const { return height_; }
    Diff2D size() const { return Diff2D(width_, height_); }
    bool isInside(const Diff2D& d) const { return d.x >= 0 && d.y >= 0 && d.x < width_ && d.y < height_; }

    traverser upperLeft() { return traverser(this, 0, 0); }
    traverser lowerRight() { return traverser(this, width_, height_); }
    const_traverser upperLeft() const { return const_traverser(this, 0, 0); }
    const_traverser lowerRight() const { return const_traverser(this, width_, height_); }
    Accessor accessor() { return Accessor(); }
    ConstAccessor accessor() const { return ConstAccessor(); }

    // Row y (null outside the image); it stays valid only until the next cache miss of any
    // image.  The writing form marks the row's block as changed.
    const_pointer fetchLine(int y) const {
        if (static_cast<unsigned>(y) >= static_cast<unsigned>(height_)) {
            return nullptr;
        }
        pointer line = lines_[y];
        return line != nullptr ? line : cacheMiss(y);
    }
    pointer fetchLineForWriting(int y) {
        if (static_cast<unsigned>(y) >= static_cast<unsigned>(height_)) {
            return nullptr;
        }
        pointer line = lines_[y];
        if (line == nullptr) {
            line = cacheMiss(y);
        }
        blockIsClean_[y >> blockShift_] = 0;
        return line;
    }

    // Pixel access by coordinates (no bounds check); the reference is valid until the next miss.
    reference operator()(int x, int y) { return fetchLineForWriting(y)[x]; }
    const_reference operator()(int x, int y) const { return fetchLine(y)[x]; }
    reference operator[](const Diff2D& d) { return fetchLineForWriting(d.y)[d.x]; }
    const_reference operator[](const Diff2D& d) const { return fetchLine(d.y)[d.x]; }

    // Brings the block of row y (inside the image, block absent) into memory; returns the row.
    pointer cacheMiss(int y) const;

    int numBlocksAllocated() const override { return blocksAllocated_; }
    int numBlocksNeeded() const override { return blocksNeeded_; }
    int numBlocksPinned() const override { return blocksPinned_; }
    void swapOutBlock() override;
    void printStats() const override;

    // For a caller that writes every pixel before anything reads the image (a load that covers
    // it whole): while on, blocks that come into memory without a copy in the swap file keep
    // what their memory holds instead of being filled, since every pixel is overwritten anyway.
    void setFillSkipped(bool skipped) { fillSkipped_ = skipped; }

    // Block geometry and state, for statistics and tests.
    int linesPerBlock() const { return linesPerBlock_; }
    int blockShift() const { return blockShift_; }
    bool blockIsClean(int block) const { return blockIsClean_[block] != 0; }
    bool blockIsInFile(int block) const { return blockIsInFile_[block] != 0; }
    bool blockIsInMemory(int block) const { return blocksInMemory_.count(block) != 0; }
    std::vector<int> blocksInMemory() const { return std::vector<int>(blocksInMemory_.begin(), blocksInMemory_.end()); }
    // The block at the eviction mark, or -1 while the mark designates none.
    int mrlBlock() const { return mrl_ != blocksInMemory_.end() ? *mrl_ : -1; }
    int pinCount(int block) const { return pinCounts_[block]; }
    bool hasSwapFile() const { return swapFile_ >= 0; }
    const std::string& swapFileName() const { return swapFileName_; }

private:
    template <class, class, class, class, class, bool>
    friend class cache_detail::CachedIteratorCore;

    static std::uint64_t lineBytes(int width) {
        return static_cast<std::uint64_t>(width) * sizeof(value_type);
    }
    static void checkLineFits(int width) {
        const std::int32_t blockSize = CachedFileImageDirector::instance().blockSize();
        if (lineBytes(width) > static_cast<std::uint64_t>(blockSize)) {
            cache_detail::throwLineTooLong(lineBytes(width), blockSize);
        }
    }

    void setUp(int width, int height, const value_type& initial) {
        checkLineFits(width);
        width_ = width;
        height_ = height;
        initValue_ = initial;
        try {
            init();
        } catch (...) {
            deinit();
            throw;
        }
    }

    void init();
    void deinit();

    std::size_t blockPixels(int block) const {
        const int first = block << blockShift_;
        const int count = std::min(linesPerBlock_, height_ - first);
        return static_cast<std::size_t>(width_) * static_cast<std::size_t>(count);
    }
    std::uint64_t blockOffset(int block) const {
        return static_cast<std::uint64_t>(width_) * static_cast<std::uint64_t>(block << blockShift_) *
               sizeof(value_type);
    }
    // Fills a block's pixels with initValue.  A fill value whose bytes are all equal is one
    // memset, and none at all for zero bytes in memory that is still zero.  Memory that is
    // still zero is fresh from the system: its pages are faulted in at once.
    void fillBlock(pointer memory, std::size_t pixels, bool zeroed) const {
        if (zeroed) {
            prefaultBlockMemory(static_cast<void*>(memory), pixels * sizeof(value_type));
        }
        if (fillSkipped_) {
            return;
        }
        if (fillByte_ < 0) {
            std::uninitialized_fill_n(memory, pixels, initValue_);
        } else if (!(zeroed && fillByte_ == 0)) {
            std::memset(static_cast<void*>(memory), fillByte_, pixels * sizeof(value_type));
        }
    }
    // The byte that every byte of initValue equals, or -1.
    int uniformFillByte() const {
        unsigned char bytes[sizeof(value_type)];
        std::memcpy(bytes, static_cast<const void*>(&initValue_), sizeof(value_type));
        for (std::size_t i = 1; i < sizeof(value_type); ++i) {
            if (bytes[i] != bytes[0]) {
                return -1;
            }
        }
        return bytes[0];
    }

    void setBlockLines(int block, pointer memory) const {
        const int first = block << blockShift_;
        const int last = std::min(first + linesPerBlock_, height_);
        for (int line = first; line < last; ++line, memory += width_) {
            lines_[line] = memory;
        }
    }

    void pin(int block) const {
        if (pinCounts_[block]++ == 0) {
            ++blocksPinned_;
        }
    }
    void unpin(int block) const {
        if (--pinCounts_[block] == 0) {
            --blocksPinned_;
        }
    }

    typedef std::set<int> BlockSet;

    value_type initValue_ = value_type();
    int fillByte_ = -1;  // see uniformFillByte()
    int linesPerBlock_ = 1;
    int blockShift_ = 0;
    mutable int blocksAllocated_ = 0;
    int blocksNeeded_ = 0;
    mutable BlockSet blocksInMemory_;
    mutable BlockSet::iterator mrl_ = blocksInMemory_.end();
    std::unique_ptr<pointer[]> lines_;
    std::unique_ptr<unsigned char[]> blockIsClean_;
    std::unique_ptr<unsigned char[]> blockIsInFile_;
    std::unique_ptr<int[]> pinCounts_;
    mutable int blocksPinned_ = 0;
    int width_ = 0;
    int height_ = 0;
    mutable int swapFile_ = -1;
    mutable std::string swapFileName_;
    bool listed_ = false;            // holds its blocks from the director
    bool fillSkipped_ = false;       // see setFillSkipped()
    std::uint64_t generation_ = 0;   // changes at every release, so stale pins are ignored
};

template <class PIXELTYPE>
void CachedFileImage<PIXELTYPE>::init() {
    CachedFileImageDirector& director = CachedFileImageDirector::instance();
    const std::uint64_t bytesPerLine = lineBytes(width_);
    if (bytesPerLine == 0) {
        blockShift_ = 0;
    } else {
        const std::uint64_t fit = static_cast<std::uint64_t>(director.blockSize()) / bytesPerLine;
        blockShift_ = 0;
        while ((std::uint64_t(2) << blockShift_) <= fit) {
            ++blockShift_;
        }
    }
    linesPerBlock_ = 1 << blockShift_;
    fillByte_ = uniformFillByte();
    blocksNeeded_ = static_cast<int>((static_cast<std::int64_t>(height_) + linesPerBlock_ - 1) >> blockShift_);

    const std::size_t rows = static_cast<unsigned>(height_);
    const std::size_t blocks = static_cast<unsigned>(blocksNeeded_);
    lines_.reset(new pointer[rows]());
    blockIsClean_.reset(new unsigned char[blocks]);
    std::fill_n(blockIsClean_.get(), blocks, static_cast<unsigned char>(1));
    blockIsInFile_.reset(new unsigned char[blocks]());
    pinCounts_.reset(new int[blocks]());
    blocksPinned_ = 0;
    blocksAllocated_ = 0;
    blocksInMemory_.clear();
    mrl_ = blocksInMemory_.end();

    // An image without rows needs no block and is not listed.
    if (blocksNeeded_ == 0) {
        return;
    }
    director.requestBlocksForNewImage(this);
    void* memory = nullptr;
    bool zeroed = false;
    try {
        memory = director.allocateBlock(zeroed);
        mrl_ = blocksInMemory_.insert(0).first;
    } catch (...) {
        // Give the granted block back, so that the budget stays exact.
        director.deallocateBlock(memory);
        director.releaseImage(this, 1);
        throw;
    }
    listed_ = true;
    pointer block = static_cast<pointer>(memory);
    fillBlock(block, blockPixels(0), zeroed);
    setBlockLines(0, block);
    blocksAllocated_ = 1;
}

template <class PIXELTYPE>
void CachedFileImage<PIXELTYPE>::deinit() {
    CachedFileImageDirector& director = CachedFileImageDirector::instance();
    if (listed_) {
        director.releaseImage(this, blocksAllocated_);
        listed_ = false;
    }
    for (int block : blocksInMemory_) {
        director.deallocateBlock(lines_[block << blockShift_]);
    }
    blocksInMemory_.clear();
    mrl_ = blocksInMemory_.end();
    blocksAllocated_ = 0;
    blocksNeeded_ = 0;
    blocksPinned_ = 0;
    lines_.reset();
    blockIsClean_.reset();
    blockIsInFile_.reset();
    pinCounts_.reset();
    if (swapFile_ >= 0) {
        cache_detail::closeSwapFile(swapFile_);
        swapFile_ = -1;
    }
    swapFileName_.clear();
    width_ = height_ = 0;
    linesPerBlock_ = 1;
    blockShift_ = 0;
    ++generation_;
}

template <class PIXELTYPE>
typename CachedFileImage<PIXELTYPE>::pointer CachedFileImage<PIXELTYPE>::cacheMiss(int y) const {
    CachedFileImage& self = const_cast<CachedFileImage&>(*this);
    CachedFileImageDirector& director = CachedFileImageDirector::instance();
    const int block = y >> blockShift_;

    bool overBudget = false;
    if (director.registerCacheMiss(&self) == 0) {
        if (canSwapOutBlock()) {
            self.swapOutBlock();  // its memory serves the new block
        } else if (director.grantBlockOverBudget()) {
            overBudget = true;    // every block that could go is held by a live iterator
        } else {
            cache_detail::throwOutOfMemoryBlocks();
        }
    }

    void* memory = nullptr;
    try {
        // Blocks lent beyond the budget go back as soon as they can.
        while (director.overBudgetBlocks() > 0 && canSwapOutBlock()) {
            self.swapOutBlock();
            director.repayOverBudget();
        }
        bool zeroed = false;
        memory = director.allocateBlock(zeroed);
        pointer data = static_cast<pointer>(memory);
        if (blockIsInFile_[block]) {
            const std::size_t bytes = blockPixels(block) * sizeof(value_type);
            cache_detail::readSwapBlock(swapFile_, data, bytes, blockOffset(block));
            director.noteSwapRead(static_cast<std::int64_t>(bytes));
        } else {
            fillBlock(data, blockPixels(block), zeroed);
        }
        mrl_ = blocksInMemory_.insert(block).first;
    } catch (...) {
        director.deallocateBlock(memory);
        director.returnGrantedBlock(overBudget);
        throw;
    }
    setBlockLines(block, static_cast<pointer>(memory));
    blockIsClean_[block] = 1;
    for (BlockSet::iterator next = std::next(mrl_); next != blocksInMemory_.end() && *next == *mrl_ + 1; ++next) {
        mrl_ = next;
    }
    ++blocksAllocated_;
    return lines_[y];
}

template <class PIXELTYPE>
void CachedFileImage<PIXELTYPE>::swapOutBlock() {
    if (blocksAllocated_ == 0) {
        cache_detail::throwNoBlockToFree();
    }
    // The victim is the block before the mark (the highest block when the mark is first or
    // designates none); pinned blocks are passed over in the same backward, circular order.
    BlockSet::iterator victim = (mrl_ != blocksInMemory_.end() && mrl_ != blocksInMemory_.begin())
                                    ? std::prev(mrl_)
                                    : std::prev(blocksInMemory_.end());
    for (int tried = 0; pinCounts_[*victim] != 0; ++tried) {
        if (tried + 1 >= blocksAllocated_) {
            cache_detail::throwAllBlocksPinned();
        }
        victim = victim == blocksInMemory_.begin() ? std::prev(blocksInMemory_.end()) : std::prev(victim);
    }
    const int block = *victim;
    const int first = block << blockShift_;
    pointer memory = lines_[first];
    if (!blockIsClean_[block]) {
        if (swapFile_ < 0) {
            cache_detail::openSwapFile(swapFile_, swapFileName_);
        }
        const std::size_t bytes = blockPixels(block) * sizeof(value_type);
        cache_detail::writeSwapBlock(swapFile_, memory, bytes, blockOffset(block));
        CachedFileImageDirector::instance().noteSwapWrite(static_cast<std::int64_t>(bytes));
        // Marked only once the file holds the data, so a failed write leaves a consistent state.
        blockIsInFile_[block] = 1;
        blockIsClean_[block] = 1;
    }
    if (victim == mrl_) {
        mrl_ = blocksInMemory_.end();
    }
    blocksInMemory_.erase(victim);
    const int last = std::min(first + linesPerBlock_, height_);
    for (int line = first; line < last; ++line) {
        lines_[line] = nullptr;
    }
    CachedFileImageDirector::instance().deallocateBlock(memory);
    --blocksAllocated_;
}

template <class PIXELTYPE>
void CachedFileImage<PIXELTYPE>::printStats() const {
    std::cout << "image " << static_cast<const void*>(this) << " blocksAllocated=" << blocksAllocated_ << "/"
              << blocksNeeded_ << " mrl=";
    if (mrl_ != blocksInMemory_.end()) {
        std::cout << *mrl_;
    } else {
        std::cout << "none";
    }
    std::cout << " blocksInMemory={";
    for (int block : blocksInMemory_) {
        std::cout << block << " ";
    }
    std::cout << "}\n";
}

// The sixteen pixel types of the program are instantiated once, in cached_file_image.cpp.
#define QUIVEN_CACHED_FILE_IMAGE_TYPES(X)                                                                          \
    X(UInt8) X(Int8) X(UInt16) X(Int16) X(UInt32) X(Int32) X(float) X(double) X(RGBValue<UInt8>) X(RGBValue<Int8>) \
        X(RGBValue<UInt16>) X(RGBValue<Int16>) X(RGBValue<UInt32>) X(RGBValue<Int32>) X(RGBValue<float>)            \
            X(RGBValue<double>)
#define QUIVEN_EXTERN_CACHED_FILE_IMAGE(T) extern template class CachedFileImage<T>;
QUIVEN_CACHED_FILE_IMAGE_TYPES(QUIVEN_EXTERN_CACHED_FILE_IMAGE)
#undef QUIVEN_EXTERN_CACHED_FILE_IMAGE

template <class PIXELTYPE>
struct IteratorTraits<CachedFileImageIterator<PIXELTYPE>> : public IteratorTraitsBase<CachedFileImageIterator<PIXELTYPE>> {
    typedef CachedFileImageIterator<PIXELTYPE> mutable_iterator;
    typedef ConstCachedFileImageIterator<PIXELTYPE> const_iterator;
    typedef typename AccessorTraits<PIXELTYPE>::default_accessor DefaultAccessor;
    typedef DefaultAccessor default_accessor;
    typedef VigraFalseType hasConstantStrides;
};

template <class PIXELTYPE>
struct IteratorTraits<ConstCachedFileImageIterator<PIXELTYPE>>
    : public IteratorTraitsBase<ConstCachedFileImageIterator<PIXELTYPE>> {
    typedef CachedFileImageIterator<PIXELTYPE> mutable_iterator;
    typedef ConstCachedFileImageIterator<PIXELTYPE> const_iterator;
    typedef typename AccessorTraits<PIXELTYPE>::default_const_accessor DefaultAccessor;
    typedef DefaultAccessor default_accessor;
    typedef VigraFalseType hasConstantStrides;
};

// Argument objects for VIGRA's algorithms.  The read-only forms never mark a block as changed.

template <class PIXELTYPE, class ACCESSOR>
inline triple<ConstCachedFileImageIterator<PIXELTYPE>, ConstCachedFileImageIterator<PIXELTYPE>, ACCESSOR> srcImageRange(
    const CachedFileImage<PIXELTYPE>& image, ACCESSOR a) {
    return triple<ConstCachedFileImageIterator<PIXELTYPE>, ConstCachedFileImageIterator<PIXELTYPE>, ACCESSOR>(
        image.upperLeft(), image.lowerRight(), a);
}

template <class PIXELTYPE>
inline triple<ConstCachedFileImageIterator<PIXELTYPE>, ConstCachedFileImageIterator<PIXELTYPE>,
              typename CachedFileImage<PIXELTYPE>::ConstAccessor>
srcImageRange(const CachedFileImage<PIXELTYPE>& image) {
    return srcImageRange(image, image.accessor());
}

template <class PIXELTYPE, class ACCESSOR>
inline triple<ConstCachedFileImageIterator<PIXELTYPE>, ConstCachedFileImageIterator<PIXELTYPE>, ACCESSOR> srcImageRange(
    const CachedFileImage<PIXELTYPE>& image, const Rect2D& roi, ACCESSOR a) {
    ::checkPrecondition(
        roi.left() >= 0 && roi.top() >= 0 && roi.right() <= image.width() && roi.bottom() <= image.height(),
        "srcImageRange(): ROI rectangle outside image.");
    return triple<ConstCachedFileImageIterator<PIXELTYPE>, ConstCachedFileImageIterator<PIXELTYPE>, ACCESSOR>(
        ConstCachedFileImageIterator<PIXELTYPE>(&image, roi.left(), roi.top()),
        ConstCachedFileImageIterator<PIXELTYPE>(&image, roi.right(), roi.bottom()), a);
}

template <class PIXELTYPE>
inline triple<ConstCachedFileImageIterator<PIXELTYPE>, ConstCachedFileImageIterator<PIXELTYPE>,
              typename CachedFileImage<PIXELTYPE>::ConstAccessor>
srcImageRange(const CachedFileImage<PIXELTYPE>& image, const Rect2D& roi) {
    return srcImageRange(image, roi, image.accessor());
}

template <class PIXELTYPE, class ACCESSOR>
inline pair<ConstCachedFileImageIterator<PIXELTYPE>, ACCESSOR> srcImage(const CachedFileImage<PIXELTYPE>& image,
                                                                        ACCESSOR a) {
    return pair<ConstCachedFileImageIterator<PIXELTYPE>, ACCESSOR>(image.upperLeft(), a);
}

template <class PIXELTYPE>
inline pair<ConstCachedFileImageIterator<PIXELTYPE>, typename CachedFileImage<PIXELTYPE>::ConstAccessor> srcImage(
    const CachedFileImage<PIXELTYPE>& image) {
    return srcImage(image, image.accessor());
}

template <class PIXELTYPE, class ACCESSOR>
inline pair<ConstCachedFileImageIterator<PIXELTYPE>, ACCESSOR> srcImage(const CachedFileImage<PIXELTYPE>& image,
                                                                        const Point2D& ul, ACCESSOR a) {
    ::checkPrecondition(image.isInside(ul), "srcImage(): ROI rectangle outside image.");
    return pair<ConstCachedFileImageIterator<PIXELTYPE>, ACCESSOR>(
        ConstCachedFileImageIterator<PIXELTYPE>(&image, ul.x, ul.y), a);
}

template <class PIXELTYPE>
inline pair<ConstCachedFileImageIterator<PIXELTYPE>, typename CachedFileImage<PIXELTYPE>::ConstAccessor> srcImage(
    const CachedFileImage<PIXELTYPE>& image, const Point2D& ul) {
    return srcImage(image, ul, image.accessor());
}

template <class PIXELTYPE, class ACCESSOR>
inline pair<ConstCachedFileImageIterator<PIXELTYPE>, ACCESSOR> maskImage(const CachedFileImage<PIXELTYPE>& image,
                                                                         ACCESSOR a) {
    return pair<ConstCachedFileImageIterator<PIXELTYPE>, ACCESSOR>(image.upperLeft(), a);
}

template <class PIXELTYPE>
inline pair<ConstCachedFileImageIterator<PIXELTYPE>, typename CachedFileImage<PIXELTYPE>::ConstAccessor> maskImage(
    const CachedFileImage<PIXELTYPE>& image) {
    return maskImage(image, image.accessor());
}

template <class PIXELTYPE, class ACCESSOR>
inline pair<ConstCachedFileImageIterator<PIXELTYPE>, ACCESSOR> maskImage(const CachedFileImage<PIXELTYPE>& image,
                                                                         const Point2D& ul, ACCESSOR a) {
    ::checkPrecondition(image.isInside(ul), "maskImage(): ROI rectangle outside image.");
    return pair<ConstCachedFileImageIterator<PIXELTYPE>, ACCESSOR>(
        ConstCachedFileImageIterator<PIXELTYPE>(&image, ul.x, ul.y), a);
}

template <class PIXELTYPE>
inline pair<ConstCachedFileImageIterator<PIXELTYPE>, typename CachedFileImage<PIXELTYPE>::ConstAccessor> maskImage(
    const CachedFileImage<PIXELTYPE>& image, const Point2D& ul) {
    return maskImage(image, ul, image.accessor());
}

template <class PIXELTYPE, class ACCESSOR>
inline triple<CachedFileImageIterator<PIXELTYPE>, CachedFileImageIterator<PIXELTYPE>, ACCESSOR> destImageRange(
    CachedFileImage<PIXELTYPE>& image, ACCESSOR a) {
    return triple<CachedFileImageIterator<PIXELTYPE>, CachedFileImageIterator<PIXELTYPE>, ACCESSOR>(
        image.upperLeft(), image.lowerRight(), a);
}

template <class PIXELTYPE>
inline triple<CachedFileImageIterator<PIXELTYPE>, CachedFileImageIterator<PIXELTYPE>,
              typename CachedFileImage<PIXELTYPE>::Accessor>
destImageRange(CachedFileImage<PIXELTYPE>& image) {
    return destImageRange(image, image.accessor());
}

template <class PIXELTYPE, class ACCESSOR>
inline triple<CachedFileImageIterator<PIXELTYPE>, CachedFileImageIterator<PIXELTYPE>, ACCESSOR> destImageRange(
    CachedFileImage<PIXELTYPE>& image, const Rect2D& roi, ACCESSOR a) {
    ::checkPrecondition(
        roi.left() >= 0 && roi.top() >= 0 && roi.right() <= image.width() && roi.bottom() <= image.height(),
        "destImageRange(): ROI rectangle outside image.");
    return triple<CachedFileImageIterator<PIXELTYPE>, CachedFileImageIterator<PIXELTYPE>, ACCESSOR>(
        CachedFileImageIterator<PIXELTYPE>(&image, roi.left(), roi.top()),
        CachedFileImageIterator<PIXELTYPE>(&image, roi.right(), roi.bottom()), a);
}

template <class PIXELTYPE>
inline triple<CachedFileImageIterator<PIXELTYPE>, CachedFileImageIterator<PIXELTYPE>,
              typename CachedFileImage<PIXELTYPE>::Accessor>
destImageRange(CachedFileImage<PIXELTYPE>& image, const Rect2D& roi) {
    return destImageRange(image, roi, image.accessor());
}

template <class PIXELTYPE, class ACCESSOR>
inline pair<CachedFileImageIterator<PIXELTYPE>, ACCESSOR> destImage(CachedFileImage<PIXELTYPE>& image, ACCESSOR a) {
    return pair<CachedFileImageIterator<PIXELTYPE>, ACCESSOR>(image.upperLeft(), a);
}

template <class PIXELTYPE>
inline pair<CachedFileImageIterator<PIXELTYPE>, typename CachedFileImage<PIXELTYPE>::Accessor> destImage(
    CachedFileImage<PIXELTYPE>& image) {
    return destImage(image, image.accessor());
}

template <class PIXELTYPE, class ACCESSOR>
inline pair<CachedFileImageIterator<PIXELTYPE>, ACCESSOR> destImage(CachedFileImage<PIXELTYPE>& image,
                                                                    const Point2D& ul, ACCESSOR a) {
    ::checkPrecondition(image.isInside(ul), "destImage(): ROI rectangle outside image.");
    return pair<CachedFileImageIterator<PIXELTYPE>, ACCESSOR>(CachedFileImageIterator<PIXELTYPE>(&image, ul.x, ul.y),
                                                              a);
}

template <class PIXELTYPE>
inline pair<CachedFileImageIterator<PIXELTYPE>, typename CachedFileImage<PIXELTYPE>::Accessor> destImage(
    CachedFileImage<PIXELTYPE>& image, const Point2D& ul) {
    return destImage(image, ul, image.accessor());
}

}  // namespace vigra

#endif
