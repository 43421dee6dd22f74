// Damaged files of every format that the program reads end in a decoded image or one error
// naming the file: never a crash, a hang or an allocation beyond what the file can hold.
#include <cctype>
#include <functional>
#include <string>

#include <gtest/gtest.h>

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

INSTANTIATE_TEST_SUITE_P(
    Formats, DamagedFiles,
    ::testing::Values(GoodFile{"strips.tif", [](const std::string& p) { writeTiff(p, smallTiff(false, 1)); }, 200},
                      GoodFile{"tiles-lzw.tif", [](const std::string& p) { writeTiff(p, smallTiff(true, 5)); }, 200},
                      GoodFile{"frame.gif", [](const std::string& p) { writeGif(p, smallGif(false)); }, 64},
                      GoodFile{"global-map.gif", [](const std::string& p) { writeGif(p, smallGif(true)); }, 32}),
    [](const ::testing::TestParamInfo<GoodFile>& info) {
        std::string name;
        for (const char* c = info.param.name; *c; ++c) name += std::isalnum(static_cast<unsigned char>(*c)) ? *c : '_';
        return name;
    });

}  // namespace
