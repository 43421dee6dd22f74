// BMP inputs as other programs write them, and the BMP files that the program writes, through
// the binary: two copies of an image fuse to that image.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <string>
#include <vector>

#include "support/bmp_images.h"
#include "support/image_fixtures.h"
#include "support/run_binary.h"

namespace {

class BmpRun : public ::testing::Test {
protected:
    RunResult run(const std::vector<std::string>& arguments) { return runQuiven(arguments, dir.path()); }
    // Fuses two copies of name into out.tif and gives what it holds (with an alpha band).
    TiffLayerContents fusedCopies(const std::string& name) {
        const RunResult r = run({"-o", "out.tif", name, name});
        EXPECT_EQ(r.exitStatus, 0) << r.standardError;
        EXPECT_EQ(r.standardError.find("cannot"), std::string::npos) << r.standardError;
        return readTiffBack(dir.file("out.tif")).layers.at(0);
    }
    ScratchDirectory dir;
};

uint32_t le32(const std::string& bytes, size_t at) {
    uint32_t v = 0;
    for (int i = 3; i >= 0; --i) v = v << 8 | static_cast<unsigned char>(bytes[at + i]);
    return v;
}

// A 32-bit file with alpha as ImageMagick writes it (bit fields, 124-byte header), an RLE8 file
// with gaps, and a top-down 24-bit file.
TEST_F(BmpRun, InputsEqualTheirSources) {
    BmpFixture alpha;
    alpha.width = 9;
    alpha.height = 6;
    alpha.bits = 32;
    alpha.compression = 3;
    alpha.headerSize = 124;
    alpha.masks = {{0xFF0000, 0xFF00, 0xFF, 0xFF000000u}};
    const auto covered = [](int x, int y) { return (x + 2 * y) % 5 != 0; };
    const auto colour = [](int x, int y, int band) { return (x * 29 + y * 41 + band * 67) % 256; };
    alpha.pixel = [&](int x, int y) {
        return (covered(x, y) ? 0xFF000000u : 0u) | static_cast<uint32_t>(colour(x, y, 0)) << 16 |
               static_cast<uint32_t>(colour(x, y, 1)) << 8 | static_cast<uint32_t>(colour(x, y, 2));
    };
    writeBmpFile(dir.file("alpha.bmp"), alpha);
    TiffLayerContents out = fusedCopies("alpha.bmp");
    ASSERT_EQ(out.width, 9);
    ASSERT_EQ(out.height, 6);
    ASSERT_EQ(out.samplesPerPixel, 4);
    for (int y = 0; y < 6; ++y) {
        for (int x = 0; x < 9; ++x) {
            ASSERT_EQ(out.at(x, y, 3), covered(x, y) ? 255 : 0) << x << "," << y;
            for (int b = 0; b < 3 && covered(x, y); ++b) ASSERT_EQ(out.at(x, y, b), colour(x, y, b)) << x << "," << y;
        }
    }

    // 4 x 3 from the bottom row: a run of 3 and the end of the line; a literal run of 4 and the
    // end of the line; a delta past the first pixel of the top row, a run of 3 and the end of
    // the bitmap.
    BmpFixture rle;
    rle.width = 4;
    rle.height = 3;
    rle.bits = 8;
    rle.compression = 1;
    rle.palette = colourPalette(8);
    static const char coded[] = "\x03\x05\0\0" "\0\x04\x01\x02\x03\x04\0\0" "\0\x02\x01\0\x03\x07\0\x01";
    rle.runLengthData = std::string(coded, sizeof coded - 1);
    writeBmpFile(dir.file("rle.bmp"), rle);
    out = fusedCopies("rle.bmp");
    ASSERT_EQ(out.samplesPerPixel, 4);
    const int indices[3][4] = {{-1, 7, 7, 7}, {1, 2, 3, 4}, {5, 5, 5, -1}};
    for (int y = 0; y < 3; ++y) {
        for (int x = 0; x < 4; ++x) {
            const int i = indices[y][x];
            ASSERT_EQ(out.at(x, y, 3), i < 0 ? 0 : 255) << x << "," << y;
            for (int b = 0; b < 3 && i >= 0; ++b) ASSERT_EQ(out.at(x, y, b), rle.palette[i][b]) << x << "," << y;
        }
    }

    BmpFixture top;
    top.width = 7;
    top.height = 4;
    top.topDown = true;
    writeBmpFile(dir.file("top.bmp"), top);
    out = fusedCopies("top.bmp");
    ASSERT_EQ(out.samplesPerPixel, 4);
    for (int y = 0; y < 4; ++y) {
        for (int x = 0; x < 7; ++x) {
            const uint32_t p = top.pixel(x, y);
            ASSERT_EQ(out.at(x, y, 3), 255);
            for (int b = 0; b < 3; ++b) ASSERT_EQ(out.at(x, y, b), (p >> (16 - 8 * b)) & 0xFF) << x << "," << y;
        }
    }
}

// The sizes in both headers match the file, and the file reads back as the image fused.
TEST_F(BmpRun, OutputHeadersMatchTheFileAndReadBack) {
    for (const int colourBands : {1, 3}) {
        SCOPED_TRACE(colourBands);
        TiffFixture f;
        f.width = 7;  // rows of 7 or 21 bytes, padded
        f.height = 5;
        f.colourBands = colourBands;
        f.sample = [](int x, int y, int band) { return static_cast<double>((x * 37 + y * 23 + band * 71) % 256); };
        writeTiff(dir.file("in.tif"), f);
        RunResult r = run({"-o", "out.bmp", "in.tif", "in.tif"});
        ASSERT_EQ(r.exitStatus, 0) << r.standardError;
        const std::string bytes = readBytes(dir.file("out.bmp"));
        const uint32_t rowBytes = colourBands == 1 ? 8 : 24;
        const uint32_t offset = colourBands == 1 ? 54 + 1024 : 54;
        ASSERT_GE(bytes.size(), 54u);
        EXPECT_EQ(le32(bytes, 2), bytes.size());
        EXPECT_EQ(le32(bytes, 10), offset);
        EXPECT_EQ(le32(bytes, 34), rowBytes * 5);
        EXPECT_EQ(bytes.size(), offset + rowBytes * 5);

        r = run({"-o", "back.tif", "out.bmp", "out.bmp"});
        ASSERT_EQ(r.exitStatus, 0) << r.standardError;
        const TiffLayerContents in = readTiffBack(dir.file("in.tif")).layers.at(0);
        const TiffLayerContents back = readTiffBack(dir.file("back.tif")).layers.at(0);
        ASSERT_EQ(back.samplesPerPixel, colourBands + 1);
        for (int y = 0; y < 5; ++y) {
            for (int x = 0; x < 7; ++x) {
                for (int b = 0; b < colourBands; ++b) ASSERT_EQ(back.at(x, y, b), in.at(x, y, b)) << x << "," << y;
                ASSERT_EQ(back.at(x, y, colourBands), 255);
            }
        }
    }
}

// 8-bit files with every compression field that made the library's decoder loop for ever:
// each read or refused at once with one line.
TEST_F(BmpRun, EveryCompressionOfAnEightBitFileEndsAtOnce) {
    const struct {
        uint32_t compression;
        const char* cause;
    } cases[] = {
        {1, "a run goes past the end of its row"},
        {2, "BMP with RLE4 compression and 8 bits per pixel is not supported"},
        {3, "BMP with bit fields and 8 bits per pixel is not supported"},
        {4, "BMP with JPEG compression is not supported"},
        {5, "BMP with PNG compression is not supported"},
        {0x63, "BMP with compression 99 is not supported"},
    };
    for (const auto& c : cases) {
        BmpFixture b;
        b.bits = 8;
        b.compression = c.compression;
        b.palette = grayPalette();
        b.pixel = [](int x, int) { return static_cast<uint32_t>(200 + x); };
        b.runLengthData = std::string(3, '\xc8') + std::string(21, '\x10');  // stored pixels, not a coding
        const std::string name = "c" + std::to_string(c.compression) + ".bmp";
        writeBmpFile(dir.file(name), b);
        const RunResult r = run({"-o", "out.tif", name});
        EXPECT_EQ(r.exitStatus, 1);
        EXPECT_EQ(r.standardError, "quiven: cannot load image \"" + name + "\": " + c.cause + "\n");
        EXPECT_FALSE(fileExists(dir.file("out.tif")));
    }
}

// Masks saved as BMP: header sizes that match the file, and the weights of the TIFF masks
// mapped onto 0..255 (as the image library maps them for its 8-bit formats).
TEST_F(BmpRun, MasksSavedAsBmpHaveRightSizes) {
    for (const char* name : {"a.tif", "b.tif"}) {
        TiffFixture f;
        f.width = 9;
        f.height = 7;
        f.colourBands = 3;
        f.sample = [name](int x, int y, int band) { return static_cast<double>((x * (name[0] == 'a' ? 23 : 41) + y * 13 + band * 5) % 256); };
        writeTiff(dir.file(name), f);
    }
    RunResult r = run({"-l", "1", "--save-masks=soft-%n.tif:hard-%n.tif", "-o", "out.tif", "a.tif", "b.tif"});
    ASSERT_EQ(r.exitStatus, 0) << r.standardError;
    r = run({"-l", "1", "--save-masks=soft-%n.bmp:hard-%n.bmp", "-o", "out.tif", "a.tif", "b.tif"});
    ASSERT_EQ(r.exitStatus, 0) << r.standardError;
    for (const char* mask : {"soft-1", "soft-2"}) {
        SCOPED_TRACE(mask);
        const std::string bytes = readBytes(dir.file(std::string(mask) + ".bmp"));
        ASSERT_GE(bytes.size(), 54u);
        EXPECT_EQ(le32(bytes, 2), bytes.size());
        EXPECT_EQ(le32(bytes, 10), 54u + 1024u);
        EXPECT_EQ(le32(bytes, 34), 12u * 7u);  // rows of 9 bytes padded to 12
        EXPECT_EQ(bytes.size(), 54u + 1024u + 12u * 7u);
        const std::vector<int> expected = maskAsEightBits(readTiffBack(dir.file(std::string(mask) + ".tif")).layers.at(0));
        for (int y = 0; y < 7; ++y) {
            for (int x = 0; x < 9; ++x) {
                const unsigned char stored = static_cast<unsigned char>(bytes[54 + 1024 + (6 - y) * 12 + x]);
                ASSERT_EQ(stored, expected.at(y * 9 + x)) << x << "," << y;
            }
        }
    }
}

}  // namespace
