// The Sun raster files that the program writes, results and masks, through the binary: the
// standard type with rows padded to 16 bits and a length field that counts them, nothing after
// the last row, and pixels that read back as they were fused.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <string>
#include <vector>

#include "support/image_fixtures.h"
#include "support/run_binary.h"

namespace {

class SunOutputRun : public ::testing::Test {
protected:
    RunResult run(const std::vector<std::string>& arguments) { return runQuiven(arguments, dir.path()); }
    ScratchDirectory dir;
};

uint32_t be32(const std::string& bytes, size_t at) {
    uint32_t v = 0;
    for (int i = 0; i < 4; ++i) v = v << 8 | static_cast<unsigned char>(bytes[at + i]);
    return v;
}

unsigned char byteAt(const std::string& bytes, size_t at) { return static_cast<unsigned char>(bytes[at]); }

// The header of a standard-type file without colour map, 8 bits per band, rows of rowBytes.
void expectStandardHeader(const std::string& bytes, uint32_t width, uint32_t height, uint32_t bands, uint32_t rowBytes) {
    ASSERT_GE(bytes.size(), 32u);
    EXPECT_EQ(be32(bytes, 0), 0x59a66a95u);
    EXPECT_EQ(be32(bytes, 4), width);
    EXPECT_EQ(be32(bytes, 8), height);
    EXPECT_EQ(be32(bytes, 12), 8 * bands);
    EXPECT_EQ(be32(bytes, 16), rowBytes * height);
    EXPECT_EQ(be32(bytes, 20), 1u);
    EXPECT_EQ(be32(bytes, 24), 0u);
    EXPECT_EQ(be32(bytes, 28), 0u);
    EXPECT_EQ(bytes.size(), 32 + rowBytes * height);
}

// Odd widths, so that gray rows (7 bytes) and RGB rows (21 bytes) both end in a pad byte; the
// inputs' alpha is dropped, as the format holds none.
TEST_F(SunOutputRun, OddWidthResultsArePaddedAndReadBack) {
    for (const int colourBands : {1, 3}) {
        SCOPED_TRACE(colourBands);
        const int width = 7;
        const int height = 5;
        TiffFixture f;
        f.width = width;
        f.height = height;
        f.colourBands = colourBands;
        f.extraBands = 1;
        f.sample = [&](int x, int y, int band) {
            return band == colourBands ? 255.0 : static_cast<double>((x * 37 + y * 23 + band * 71) % 256);
        };
        writeTiff(dir.file("in.tif"), f);
        RunResult r = run({"-o", "out.ras", "in.tif", "in.tif"});
        ASSERT_EQ(r.exitStatus, 0) << r.standardError;
        const std::string bytes = readBytes(dir.file("out.ras"));
        const uint32_t rowBytes = colourBands == 1 ? 8 : 22;
        expectStandardHeader(bytes, width, height, colourBands, rowBytes);
        ASSERT_EQ(bytes.size(), 32 + rowBytes * height);
        for (int y = 0; y < height; ++y) {
            for (int x = 0; x < width; ++x) {
                for (int b = 0; b < colourBands; ++b) {
                    // Blue first in RGB files.
                    const size_t at = 32 + y * rowBytes + x * colourBands + (colourBands == 3 ? 2 - b : 0);
                    ASSERT_EQ(byteAt(bytes, at), f.sample(x, y, b)) << x << "," << y;
                }
            }
            EXPECT_EQ(byteAt(bytes, 32 + y * rowBytes + rowBytes - 1), 0) << "pad of row " << y;
        }

        r = run({"-o", "back.tif", "out.ras", "out.ras"});
        ASSERT_EQ(r.exitStatus, 0) << r.standardError;
        const TiffLayerContents back = readTiffBack(dir.file("back.tif")).layers.at(0);
        ASSERT_EQ(back.samplesPerPixel, colourBands + 1);
        for (int y = 0; y < height; ++y) {
            for (int x = 0; x < width; ++x) {
                for (int b = 0; b < colourBands; ++b) ASSERT_EQ(back.at(x, y, b), f.sample(x, y, b)) << x << "," << y;
                ASSERT_EQ(back.at(x, y, colourBands), 255);
            }
        }
    }
}

// Masks saved as Sun raster: padded rows of the weights of the TIFF masks mapped onto 0..255 (as
// the image library maps them for its 8-bit formats), and they read back as stored.
TEST_F(SunOutputRun, MasksSavedAsSunRasterArePaddedAndReadBack) {
    const int width = 9;
    const int height = 7;
    const uint32_t rowBytes = 10;
    for (const char* name : {"a.tif", "b.tif"}) {
        TiffFixture f;
        f.width = width;
        f.height = height;
        f.colourBands = 3;
        f.sample = [name](int x, int y, int band) {
            return static_cast<double>((x * (name[0] == 'a' ? 23 : 41) + y * 13 + band * 5) % 256);
        };
        writeTiff(dir.file(name), f);
    }
    RunResult r = run({"-l", "1", "--save-masks=soft-%n.tif:hard-%n.tif", "-o", "out.tif", "a.tif", "b.tif"});
    ASSERT_EQ(r.exitStatus, 0) << r.standardError;
    r = run({"-l", "1", "--save-masks=soft-%n.ras:hard-%n.ras", "-o", "out.tif", "a.tif", "b.tif"});
    ASSERT_EQ(r.exitStatus, 0) << r.standardError;
    for (const char* mask : {"soft-1", "soft-2"}) {
        SCOPED_TRACE(mask);
        const std::string bytes = readBytes(dir.file(std::string(mask) + ".ras"));
        expectStandardHeader(bytes, width, height, 1, rowBytes);
        ASSERT_EQ(bytes.size(), 32 + rowBytes * height);
        const std::vector<int> expected = maskAsEightBits(readTiffBack(dir.file(std::string(mask) + ".tif")).layers.at(0));
        std::vector<int> stored;
        for (int y = 0; y < height; ++y) {
            for (int x = 0; x < width; ++x) {
                stored.push_back(byteAt(bytes, 32 + y * rowBytes + x));
                ASSERT_EQ(stored.back(), expected.at(y * width + x)) << x << "," << y;
            }
        }

        // Read back through the program: two copies fuse to the mask itself.
        const std::string copy = std::string(mask) + ".ras";
        r = run({"-o", "back.tif", copy, copy});
        ASSERT_EQ(r.exitStatus, 0) << r.standardError;
        const TiffLayerContents back = readTiffBack(dir.file("back.tif")).layers.at(0);
        ASSERT_EQ(back.samplesPerPixel, 2);
        for (int y = 0; y < height; ++y)
            for (int x = 0; x < width; ++x) ASSERT_EQ(back.at(x, y, 0), stored[y * width + x]) << x << "," << y;
    }
}

}  // namespace
