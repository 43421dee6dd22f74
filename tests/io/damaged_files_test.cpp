// Damaged files of every format that the program reads end in a decoded image or one error
// naming the file: never a crash, a hang or an allocation beyond what the file can hold.
#include <cctype>
#include <functional>
#include <string>

#include <gtest/gtest.h>

#include "support/damaged_files.h"
#include "support/image_fixtures.h"
#include "support/sun_raster.h"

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

// A Sun raster of 19 x 7 pixels (odd, so that rows are padded) with runs for the byte encoding.
SunRaster smallSun(uint32_t depth, uint32_t type, bool mapped) {
    SunRaster s;
    s.width = 19;
    s.height = 7;
    s.depth = depth;
    s.type = type;
    if (mapped) {
        s.mapType = 1;
        s.map = {0, 50, 100, 150, 10, 60, 110, 160, 20, 70, 120, 170};
    }
    s.stored = [](int x, int y, int b) { return static_cast<uint8_t>(x < 8 ? y % 4 : (x * 3 + b) % 4); };
    return s;
}

INSTANTIATE_TEST_SUITE_P(
    Formats, DamagedFiles,
    ::testing::Values(GoodFile{"strips.tif", [](const std::string& p) { writeTiff(p, smallTiff(false, 1)); }, 200},
                      GoodFile{"tiles-lzw.tif", [](const std::string& p) { writeTiff(p, smallTiff(true, 5)); }, 200},
                      GoodFile{"tiles.tif", [](const std::string& p) { writeTiff(p, smallTiff(true, 1)); }, 200},
                      GoodFile{"mapped.ras", [](const std::string& p) { writeSunRaster(p, smallSun(8, 1, true)); }, 32 + 12},
                      GoodFile{"bits.ras", [](const std::string& p) { writeSunRaster(p, smallSun(1, 1, false)); }, 32},
                      GoodFile{"coded.ras", [](const std::string& p) { writeSunRaster(p, smallSun(24, 2, false)); }, 32},
                      GoodFile{"rgb32.ras", [](const std::string& p) { writeSunRaster(p, smallSun(32, 3, false)); }, 32}),
    [](const ::testing::TestParamInfo<GoodFile>& info) {
        std::string name;
        for (const char* c = info.param.name; *c; ++c) name += std::isalnum(static_cast<unsigned char>(*c)) ? *c : '_';
        return name;
    });

// The fields that size the buffers of a TIFF (image and tile sizes, rows per strip, offsets and
// byte counts) sit in the directory, which libtiff writes after the pixels: each entry of it
// set to extreme values, as its own type and as a 32-bit one.
TEST(DamagedTiffDirectories, DecodeOrFailWithOneLine) {
    ScratchDirectory dir;
    const std::string damaged = dir.file("d.tif");
    for (const bool tiled : {false, true}) {
        for (const uint16_t compression : {1, 5}) {
            const std::string good = dir.file("good.tif");
            writeTiff(good, smallTiff(tiled, compression));
            const std::vector<unsigned char> bytes = bytesOf(good);
            ASSERT_EQ(bytes[0], 'I');  // little-endian, as libtiff writes on this machine
            const auto get = [&](size_t at, int n) {
                uint32_t v = 0;
                for (int i = n - 1; i >= 0; --i) v = v << 8 | bytes[at + i];
                return v;
            };
            const uint32_t directory = get(4, 4);
            const uint32_t entries = get(directory, 2);
            for (uint32_t e = 0; e < entries; ++e) {
                const size_t at = directory + 2 + 12 * e;
                for (const uint32_t value : {0u, 1u, 15u, 0xffffu, 6422544u, 0x80000000u, 0xffffffffu}) {
                    for (const bool asLong : {false, true}) {
                        std::vector<unsigned char> edited = bytes;
                        if (asLong) edited[at + 2] = 4, edited[at + 3] = 0;
                        for (int i = 0; i < 4; ++i) edited[at + 8 + i] = static_cast<unsigned char>(value >> (8 * i));
                        SCOPED_TRACE((tiled ? "tiles " : "strips ") + std::to_string(compression) + ": tag " +
                                     std::to_string(get(at, 2)) + (asLong ? " as LONG" : "") + " set to " +
                                     std::to_string(value));
                        expectDecodedOrOneError(damaged, edited);
                    }
                }
            }
        }
    }
}

}  // namespace
