// The statistics lines of the director and the image's block-state dump.
#include <gtest/gtest.h>

#include <iostream>
#include <sstream>
#include <string>

#include "cache/cached_file_image.h"
#include "cache_fixture.h"

using vigra::CachedFileImage;

namespace {

// Captures what a stream receives while it lives.
class StreamCapture {
public:
    // The old buffer is saved in the same step that installs the new one. This relies on the order
    // of the members: buffer_ is constructed before old_, so it exists when its rdbuf is taken.
    explicit StreamCapture(std::ostream& stream) : stream_(stream), old_(stream.rdbuf(buffer_.rdbuf())) {}
    // The body runs before the members are destroyed, so the stream never points at a dead buffer.
    ~StreamCapture() { stream_.rdbuf(old_); }
    std::string text() const { return buffer_.str(); }

private:
    std::ostream& stream_;
    std::ostringstream buffer_;
    std::streambuf* old_;
};

// Formats the pointer with the stream's own operator, as addresses differ from run to run and the
// expected lines cannot spell them out.
std::string address(const void* pointer) {
    std::ostringstream text;
    text << pointer;
    return text.str();
}

class StatisticsTest : public CacheTest {};

TEST_F(StatisticsTest, SummaryWithNothingCreated) {
    StreamCapture err(std::cerr);
    director().printStats("quiven: info: ");
    EXPECT_EQ(err.text(), "quiven: info: summary: cache misses=0  blocks managed=512  allocated=0  free=512\n");
}

TEST_F(StatisticsTest, LinesCountMissesSinceTheLastReset) {
    // Three blocks for an image that needs four: its first block and two free ones are used up by
    // rows 4 and 8, and row 12 makes it evict one of its own.
    configure(64, 3 * 64);
    CachedFileImage<vigra::UInt8> image(16, 16);  // 4 blocks
    image.fetchLine(4);
    image.fetchLine(8);
    image.fetchLine(12);
    {
        StreamCapture err(std::cerr);
        // With an image, a space and its address follow the prefix. Without one, the word summary
        // follows directly, so the caller supplies any separator in the prefix.
        director().printStats("quiven: info:     image", &image);
        director().printStats("quiven: info: ");
        EXPECT_EQ(err.text(), "quiven: info:     image " + address(&image) +
                                  ": cache misses=3  blocks allocated=3  blocks required=4\n"
                                  "quiven: info: summary: cache misses=3  blocks managed=3  allocated=3  free=0\n");
    }
    // Clears the total and the count of each image, but not the blocks held: the image still has
    // three.
    director().resetCacheMisses();
    CachedFileImage<vigra::UInt8> later(16, 16);  // takes a block of image
    // Creating the later image took one block and this miss takes a second. Both come from the
    // first image, which stays at the head of the list and drops from three to one.
    later.fetchLine(4);
    {
        StreamCapture err(std::cerr);
        director().printStats("p", &image);
        director().printStats("p", &later);
        director().printStats("p");
        EXPECT_EQ(err.text(), "p " + address(&image) + ": cache misses=0  blocks allocated=1  blocks required=4\n" +
                                  "p " + address(&later) +
                                  ": cache misses=1  blocks allocated=2  blocks required=4\n"
                                  "psummary: cache misses=1  blocks managed=3  allocated=3  free=0\n");
    }
}

TEST_F(StatisticsTest, ImageWithoutCountShowsZero) {
    CachedFileImage<float> empty(10, 0);  // never listed, so the director has no count for it
    // Capturing starts after the images exist, so the buffer receives only the line under test.
    StreamCapture err(std::cerr);
    director().printStats("x", &empty);
    EXPECT_EQ(err.text(), "x " + address(&empty) + ": cache misses=0  blocks allocated=0  blocks required=0\n");
}

TEST_F(StatisticsTest, ImageDumpShowsBlocksAndMark) {
    configure(64, 8 * 64);
    CachedFileImage<vigra::UInt8> image(16, 16);
    // Fetching row 12 and then row 8 loads block 3 before block 2. The dump lists blocks by index,
    // not in order of loading, and the mark is still at 3.
    image.fetchLine(12);
    image.fetchLine(8);
    StreamCapture out(std::cout);
    image.printStats();
    image.swapOutBlock();  // block 2, before the mark
    image.swapOutBlock();  // block 0, now before the mark
    image.swapOutBlock();  // the mark's own block, the last one left
    image.printStats();
    // The first figure counts the blocks held and the second those needed. Once the last block is
    // gone, the mark has nothing to refer to and prints as none.
    EXPECT_EQ(out.text(), "image " + address(&image) + " blocksAllocated=3/4 mrl=3 blocksInMemory={0 2 3 }\n" +
                              "image " + address(&image) + " blocksAllocated=0/4 mrl=none blocksInMemory={}\n");
    director().releaseImage(&image, 3);  // the three blocks given up outside a miss
}

}  // namespace
