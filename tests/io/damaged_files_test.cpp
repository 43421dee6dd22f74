// Damaged files of every format that the program reads end in a decoded image or one error
// naming the file: never a crash, a hang or an allocation beyond what the file can hold.
#include <cctype>
#include <functional>
#include <string>

#include <gtest/gtest.h>

#include "support/bmp_images.h"
#include "support/damaged_files.h"
#include "support/foreign_images.h"
#include "support/image_fixtures.h"

namespace {

// Each format's good file, small enough that every variant reads quickly.
struct GoodFile {
    const char* name;
    std::function<void(const std::string& path)> write;
    std::size_t headerBytes;
};

class DamagedFiles : public ::testing::TestWithParam<GoodFile> {};

TEST_P(DamagedFiles, DecodeOrFailWithOneLine) {
    ScratchDirectory dir;
    const std::string good = dir.file(std::string("good-") + GetParam().name);
    GetParam().write(good);
    const std::string damaged = dir.file(GetParam().name);
    ASSERT_TRUE(expectDecodedOrOneError(damaged, bytesOf(good)));
    for (const DamagedFile& d : damagedVariants(bytesOf(good), GetParam().headerBytes)) {
        SCOPED_TRACE(d.what);
        expectDecodedOrOneError(damaged, d.bytes);
    }
}

// An interlaced frame with a local map and a transparent index inside a larger screen,
// followed by a second frame; and a plain image with a full global map.
GifFixture smallGif(bool plain) {
    GifFixture g;
    if (plain) {
        g.width = 16;
        g.height = 12;
        g.palette.clear();
        for (int i = 0; i < 256; ++i) g.palette.push_back({{uint8_t(i), uint8_t(255 - i), uint8_t(i / 2)}});
        g.index = [](int x, int y) { return (x * 16 + y * 7) % 256; };
        return g;
    }
    g.screenWidth = 30;
    g.screenHeight = 20;
    g.left = 4;
    g.top = 3;
    g.width = 13;
    g.height = 11;
    g.interlaced = true;
    g.localMap = true;
    g.transparentIndex = 1;
    g.frames = 2;
    return g;
}

TiffFixture smallTiff(bool tiled, uint16_t compression) {
    TiffFixture t;
    t.width = 20;
    t.height = 18;
    t.colourBands = 3;
    t.extraBands = 1;
    t.tiled = tiled;
    t.rowsPerStrip = 4;
    t.compression = compression;
    return t;
}

PngFixture smallPng(int colourType, int bitDepth, bool interlaced, std::vector<int> key = {}) {
    PngFixture p;
    p.width = 13;
    p.height = 10;
    p.colourType = colourType;
    p.bitDepth = bitDepth;
    p.interlaced = interlaced;
    p.key = key;
    p.xPixelsPerUnit = p.yPixelsPerUnit = 3937;
    return p;
}

PalettePng smallPalettePng() {
    PalettePng p;
    p.width = 13;
    p.height = 10;
    p.bitDepth = 4;
    p.alphas = {0, 255, 128};
    return p;
}

// BMP: a 4-bit palette file, a 32-bit file with alpha in a 124-byte header, and an RLE8 file of
// runs, literal runs, deltas and end-of-line marks.
BmpFixture smallBmp(int bits, uint32_t compression) {
    BmpFixture b;
    b.width = 20;
    b.height = 18;
    b.bits = bits;
    b.compression = compression;
    if (bits <= 8) b.palette = colourPalette(1 << bits);
    if (bits == 32) {
        b.headerSize = 124;
        b.masks = {{0xFF0000, 0xFF00, 0xFF, 0xFF000000u}};
        b.pixel = [](int x, int y) { return static_cast<uint32_t>(x * 12 + y) * 0x01030507u; };
    } else {
        b.pixel = [bits](int x, int y) { return static_cast<uint32_t>(x * 3 + y) % (1u << bits); };
    }
    for (int r = 0; r < b.height && compression == 1; ++r) {
        if (r == 9) {
            // A run, a delta from x 5 to x 8 of row 11, a literal run and a run to the end.
            b.runLengthData += std::string("\x05\x01\0\x02\x03\x02\0\x06", 8) + "abcdef" + std::string("\x06\x02\0\0", 4);
            r = 11;
            continue;
        }
        b.runLengthData += std::string("\x05") + static_cast<char>(r) + std::string("\0\x06", 2) + "abcdef" +
                           std::string("\x09\x02", 2) + std::string("\0\0", 2);
    }
    if (compression == 1) b.runLengthData += std::string("\0\x01", 2);
    return b;
}

INSTANTIATE_TEST_SUITE_P(
    Formats, DamagedFiles,
    ::testing::Values(GoodFile{"strips.tif", [](const std::string& p) { writeTiff(p, smallTiff(false, 1)); }, 200},
                      GoodFile{"tiles-lzw.tif", [](const std::string& p) { writeTiff(p, smallTiff(true, 5)); }, 200},
                      GoodFile{"rgba-interlaced.png", [](const std::string& p) { writePng(p, smallPng(6, 8, true)); }, 60},
                      GoodFile{"gray16-key.png", [](const std::string& p) { writePng(p, smallPng(0, 16, false, {300})); }, 60},
                      GoodFile{"palette.png", [](const std::string& p) { writePalettePng(p, smallPalettePng()); }, 80},
                      GoodFile{"palette4.bmp", [](const std::string& p) { writeBmpFile(p, smallBmp(4, 0)); }, 130},
                      GoodFile{"argb32.bmp", [](const std::string& p) { writeBmpFile(p, smallBmp(32, 3)); }, 140},
                      GoodFile{"rle8.bmp", [](const std::string& p) { writeBmpFile(p, smallBmp(8, 1)); }, 160},
                      GoodFile{"frame.gif", [](const std::string& p) { writeGif(p, smallGif(false)); }, 64},
                      GoodFile{"global-map.gif", [](const std::string& p) { writeGif(p, smallGif(true)); }, 32}),
    [](const ::testing::TestParamInfo<GoodFile>& info) {
        std::string name;
        for (const char* c = info.param.name; *c; ++c) name += std::isalnum(static_cast<unsigned char>(*c)) ? *c : '_';
        return name;
    });

}  // namespace
