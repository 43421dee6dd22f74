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

INSTANTIATE_TEST_SUITE_P(
    Formats, DamagedFiles,
    ::testing::Values(GoodFile{"strips.tif", [](const std::string& p) { writeTiff(p, smallTiff(false, 1)); }, 200},
                      GoodFile{"tiles-lzw.tif", [](const std::string& p) { writeTiff(p, smallTiff(true, 5)); }, 200},
                      GoodFile{"rgba-interlaced.png", [](const std::string& p) { writePng(p, smallPng(6, 8, true)); }, 60},
                      GoodFile{"gray16-key.png", [](const std::string& p) { writePng(p, smallPng(0, 16, false, {300})); }, 60},
                      GoodFile{"palette.png", [](const std::string& p) { writePalettePng(p, smallPalettePng()); }, 80}),
    [](const ::testing::TestParamInfo<GoodFile>& info) {
        std::string name;
        for (const char* c = info.param.name; *c; ++c) name += std::isalnum(static_cast<unsigned char>(*c)) ? *c : '_';
        return name;
    });

}  // namespace
