// Damaged files of every format that the program reads end in a decoded image or one error
// naming the file: never a crash, a hang or an allocation beyond what the file can hold.
#include <cctype>
#include <functional>
#include <string>

#include <gtest/gtest.h>

#include <vigra/impex.hxx>
#include <vigra/impexalpha.hxx>
#include <vigra/stdimage.hxx>

#include "support/bmp_images.h"
#include "support/damaged_files.h"
#include "support/foreign_images.h"
#include "support/image_fixtures.h"
#include "support/sun_raster.h"

namespace {

// Each format's good file, small enough that every variant reads quickly.
struct GoodFile {
    const char* name;
    std::function<void(const std::string& path)> write;
    std::size_t headerBytes;
    bool decodes = true;  // false for a variant that is refused even undamaged
};

class DamagedFiles : public ::testing::TestWithParam<GoodFile> {};

TEST_P(DamagedFiles, DecodeOrFailWithOneLine) {
    ScratchDirectory dir;
    const std::string good = dir.file(std::string("good-") + GetParam().name);
    GetParam().write(good);
    const std::string damaged = dir.file(GetParam().name);
    ASSERT_EQ(expectDecodedOrOneError(damaged, bytesOf(good)), GetParam().decodes);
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

// BMP: a 4-bit palette file, a 32-bit file with alpha in a 124-byte header, an RLE8 file of
// runs, literal runs, deltas and end-of-line marks, and an RLE4 file that ends early.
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
    if (compression == 2) {
        // RLE4: a run and a literal run in each of the first rows, then an end of bitmap that
        // leaves the others out.
        for (int r = 0; r < 5; ++r) b.runLengthData += std::string("\x07\x4b\0\x06\x12\x3c\xde\0\0", 10);
        b.runLengthData += std::string("\0\x01", 2);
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

// A small JPEG: RGB without JFIF but with EXIF resolution, so that the EXIF reader meets the
// damage too, or gray with JFIF.
void writeSmallJpeg(const std::string& path, bool rgb) {
    JpegFixture j;
    j.width = 20;
    j.height = 18;
    j.colourSpace = rgb ? "RGB" : "GRAY";
    j.writeJfif = !rgb;
    if (rgb) j.exif = exifData(ExifResolution());
    writeJpeg(path, j);
}

// A PNM file of any kind, by hand: P1-P3 in text, P4-P6 binary, 16-bit samples when maximum
// is above 255.  A comment in the header, as some writers add.
void writePnm(const std::string& path, char kind, int maximum) {
    const int width = 13;
    const int height = 9;
    const bool bitmap = kind == '1' || kind == '4';
    const int bands = kind == '3' || kind == '6' ? 3 : 1;
    std::string bytes = std::string("P") + kind + "\n# small\n" + std::to_string(width) + " " +
                        std::to_string(height) + "\n";
    if (!bitmap) bytes += std::to_string(maximum) + "\n";
    const auto sample = [&](int x, int y, int b) {
        return bitmap ? (x + y) % 2 : (x * 37 + y * 91 + b * 53) % (maximum + 1);
    };
    for (int y = 0; y < height; ++y) {
        if (kind == '4') {
            for (int x = 0; x < width; x += 8) {
                int byte = 0;
                for (int k = 0; k < 8; ++k) byte |= (x + k < width ? sample(x + k, y, 0) : 0) << (7 - k);
                bytes += static_cast<char>(byte);
            }
            continue;
        }
        for (int x = 0; x < width; ++x) {
            for (int b = 0; b < bands; ++b) {
                const int v = sample(x, y, b);
                if (kind <= '3') {
                    bytes += std::to_string(v) + " ";
                } else {
                    if (maximum > 255) bytes += static_cast<char>(v >> 8);
                    bytes += static_cast<char>(v & 0xff);
                }
            }
        }
        if (kind <= '3') bytes += "\n";
    }
    writeBytes(path, bytes);
}

// Small images through the image library's own encoders (VIFF, Radiance HDR, OpenEXR, which
// takes RGB only with alpha).
void writeThroughLibrary(const std::string& path, bool rgb, const char* pixelType, bool alpha = false) {
    const int width = 20;
    const int height = 18;
    vigra::ImageExportInfo info(path.c_str());
    info.setPixelType(pixelType);
    if (rgb) {
        vigra::FRGBImage image(width, height);
        vigra::FImage mask(width, height);
        for (int y = 0; y < height; ++y) {
            for (int x = 0; x < width; ++x) {
                image(x, y) = vigra::RGBValue<float>(x * 0.05f, y * 0.05f, (x + y) % 7 * 0.1f);
                mask(x, y) = x < 5 ? 0.0f : 1.0f;
            }
        }
        if (alpha) {
            vigra::exportImageAlpha(srcImageRange(image), srcImage(mask), info);
        } else {
            vigra::exportImage(srcImageRange(image), info);
        }
    } else {
        vigra::FImage image(width, height);
        for (int y = 0; y < height; ++y)
            for (int x = 0; x < width; ++x) image(x, y) = (x * 3 + y * 5) % 11 * 0.1f;
        vigra::exportImage(srcImageRange(image), info);
    }
}

// A VIFF file of 20 x 18 one-byte indices into a colour map of 16 RGB entries (one map, one
// band), as ImageMagick writes palette images.
void writeMappedViff(const std::string& path) {
    std::string viff(1024, '\0');
    const auto le32 = [&](std::size_t at, uint32_t v) {
        for (int i = 0; i < 4; ++i) viff[at + i] = static_cast<char>((v >> (8 * i)) & 0xFF);
    };
    viff[0] = '\xab', viff[1] = 1, viff[2] = 1, viff[3] = 3, viff[4] = 8;
    le32(520, 20), le32(524, 18), le32(556, 1), le32(560, 1), le32(564, 1);
    le32(572, 1), le32(576, 1), le32(580, 3), le32(584, 16), le32(600, 15);
    for (int i = 0; i < 48; ++i) viff += static_cast<char>(i * 5);
    for (int i = 0; i < 20 * 18; ++i) viff += static_cast<char>((i * 7) % 16);
    writeBytes(path, viff);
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
                      GoodFile{"rgba-interlaced.png", [](const std::string& p) { writePng(p, smallPng(6, 8, true)); }, 60},
                      GoodFile{"gray16-key.png", [](const std::string& p) { writePng(p, smallPng(0, 16, false, {300})); }, 60},
                      GoodFile{"palette.png", [](const std::string& p) { writePalettePng(p, smallPalettePng()); }, 80},
                      GoodFile{"palette4.bmp", [](const std::string& p) { writeBmpFile(p, smallBmp(4, 0)); }, 130},
                      GoodFile{"argb32.bmp", [](const std::string& p) { writeBmpFile(p, smallBmp(32, 3)); }, 140},
                      GoodFile{"rle8.bmp", [](const std::string& p) { writeBmpFile(p, smallBmp(8, 1)); }, 160},
                      GoodFile{"rle4-end.bmp", [](const std::string& p) { writeBmpFile(p, smallBmp(4, 2)); }, 100},
                      GoodFile{"frame.gif", [](const std::string& p) { writeGif(p, smallGif(false)); }, 64},
                      GoodFile{"global-map.gif", [](const std::string& p) { writeGif(p, smallGif(true)); }, 32},
                      GoodFile{"exif.jpg", [](const std::string& p) { writeSmallJpeg(p, true); }, 300},
                      GoodFile{"gray.jpg", [](const std::string& p) { writeSmallJpeg(p, false); }, 200},
                      GoodFile{"p1.pbm", [](const std::string& p) { writePnm(p, '1', 1); }, 20},
                      GoodFile{"p2.pgm", [](const std::string& p) { writePnm(p, '2', 255); }, 24},
                      GoodFile{"p3.ppm", [](const std::string& p) { writePnm(p, '3', 255); }, 24},
                      GoodFile{"p4.pbm", [](const std::string& p) { writePnm(p, '4', 1); }, 20},
                      GoodFile{"p5.pgm", [](const std::string& p) { writePnm(p, '5', 255); }, 24},
                      GoodFile{"p6.ppm", [](const std::string& p) { writePnm(p, '6', 255); }, 24},
                      GoodFile{"p5-16.pgm", [](const std::string& p) { writePnm(p, '5', 65535); }, 24},
                      GoodFile{"p6-16.ppm", [](const std::string& p) { writePnm(p, '6', 65535); }, 24},
                      GoodFile{"p2-16.pgm", [](const std::string& p) { writePnm(p, '2', 65535); }, 24},
                      GoodFile{"p3-1000.ppm", [](const std::string& p) { writePnm(p, '3', 1000); }, 24},
                      GoodFile{"p5-100.pgm", [](const std::string& p) { writePnm(p, '5', 100); }, 24},
                      GoodFile{"p6-300.ppm", [](const std::string& p) { writePnm(p, '6', 300); }, 24},
                      GoodFile{"rgb.xv", [](const std::string& p) { writeThroughLibrary(p, true, "UINT8"); }, 128},
                      GoodFile{"float.xv", [](const std::string& p) { writeThroughLibrary(p, false, "FLOAT"); }, 128},
                      GoodFile{"mapped.xv", [](const std::string& p) { writeMappedViff(p); }, 604},
                      GoodFile{"rgb.hdr", [](const std::string& p) { writeThroughLibrary(p, true, "FLOAT"); }, 80},
                      GoodFile{"rgba.exr", [](const std::string& p) { writeThroughLibrary(p, true, "FLOAT", true); }, 400},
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
