// BMP files of every layout that we read, as other programs write them; the variants that are
// refused, and damage, each with one line; and the files that we write.
#include <cmath>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <vigra/imageinfo.hxx>

#include "io/bmp_file.h"
#include "io/image_info.h"
#include "io/image_reader.h"
#include "io/image_writer.h"
#include "support/bmp_images.h"
#include "support/image_fixtures.h"
#include "writer_refusal.h"

namespace {

struct Decoded {
    int width = 0;
    int height = 0;
    int bands = 0;
    int extraBands = 0;
    std::vector<double> samples;
    double at(int x, int y, int band) const { return samples[(static_cast<size_t>(y) * width + x) * bands + band]; }
};

// Inspects the file and reads every row as the program does.
Decoded decode(const std::string& path) {
    ImageInfo info(path);
    std::unique_ptr<ImageRowReader> reader = ImageRowReader::open(info);
    Decoded d;
    d.width = info.width();
    d.height = info.height();
    d.bands = info.numBands();
    d.extraBands = info.numExtraBands();
    EXPECT_EQ(info.getFileType(), "BMP");
    EXPECT_EQ(info.getPixelType(), "UINT8");
    EXPECT_EQ(info.getXResolution(), 0.0f);
    EXPECT_EQ(reader->bands(), d.bands);
    d.samples.resize(static_cast<size_t>(d.width) * d.height * d.bands);
    for (int y = 0; y < d.height; ++y) reader->readRow(&d.samples[static_cast<size_t>(y) * d.width * d.bands]);
    return d;
}

// The text with which inspecting the file fails, or "" when it succeeds.
std::string failure(const std::string& path) {
    try {
        ImageInfo info(path);
        return "";
    } catch (const std::exception& e) {
        return e.what();
    }
}

// The bytes of a literal, its NULs included.
template <size_t N>
std::string raw(const char (&text)[N]) {
    return std::string(text, N - 1);
}

// An RLE8 file of width x height pixels with a colour palette of the given size, and its data.
BmpFixture rle8(int width, int height, int paletteSize, const std::string& data = std::string()) {
    BmpFixture b;
    b.width = width;
    b.height = height;
    b.bits = 8;
    b.compression = 1;
    b.palette = colourPalette(paletteSize);
    b.runLengthData = data;
    return b;
}

int scaled(uint32_t v, uint32_t maximum) { return static_cast<int>(std::lround(v * 255.0 / maximum)); }

typedef std::vector<int> Pixel;

struct ReadCase {
    const char* what;
    BmpFixture file;
    int bands;
    int extraBands;
    std::function<Pixel(int x, int y)> expected;
};

BmpFixture layout(int bits, uint32_t compression, uint32_t headerSize, std::array<uint32_t, 4> masks,
                  std::function<uint32_t(int, int)> pixel) {
    BmpFixture b;
    b.bits = bits;
    b.compression = compression;
    b.headerSize = headerSize;
    b.masks = masks;
    b.pixel = std::move(pixel);
    return b;
}

BmpFixture withPalette(BmpFixture b, std::vector<std::array<uint8_t, 3>> palette) {
    b.palette = std::move(palette);
    return b;
}

BmpFixture topDown(BmpFixture b) {
    b.topDown = true;
    return b;
}

Pixel entry(const std::vector<std::array<uint8_t, 3>>& p, uint32_t i) {
    if (i >= p.size()) return {0, 0, 0};
    return {p[i][0], p[i][1], p[i][2]};
}

// A pixel word of 16 bits from 5-bit fields at shifts 10, 5, 0, and its reading.
uint32_t word555(int x, int y) { return static_cast<uint32_t>((x * 7) % 32 << 10 | (y * 11) % 32 << 5 | (x + y * 3) % 32); }
Pixel read555(int x, int y) {
    return {scaled((x * 7) % 32, 31), scaled((y * 11) % 32, 31), scaled((x + y * 3) % 32, 31)};
}

uint32_t word32(int x, int y) { return static_cast<uint32_t>(x * 40 << 16 | y * 60 << 8 | (x + y)) | 0x5A000000u; }
Pixel read32(int x, int y) { return {x * 40, y * 60, x + y}; }

TEST(BmpReading, EveryLayoutReadsAsStored) {
    const auto gray2 = std::vector<std::array<uint8_t, 3>>{{{0, 0, 0}}, {{200, 200, 200}}};
    const auto colour16 = colourPalette(16);
    const auto colour10 = colourPalette(10);
    const auto gray = grayPalette();
    const auto index1 = [](int x, int y) { return static_cast<uint32_t>((x + y) % 2); };
    const auto index4 = [](int x, int y) { return static_cast<uint32_t>((x * 3 + y) % 16); };
    const auto index8 = [](int x, int y) { return static_cast<uint32_t>((x * 50 + y * 7) % 256); };
    const auto index13 = [](int x, int y) { return static_cast<uint32_t>((x * 4 + y) % 13); };
    const std::array<uint32_t, 4> none{{0, 0, 0, 0}};
    const std::array<uint32_t, 4> argb{{0xFF0000, 0xFF00, 0xFF, 0xFF000000u}};
    const std::array<uint32_t, 4> rgbOnly{{0xFF0000, 0xFF00, 0xFF, 0}};
    // 16 bits with 5-6-5 fields; with 4-4-4-4 fields and alpha in the top bits.
    const auto word565 = [](int x, int y) { return static_cast<uint32_t>((x * 5) % 32 << 11 | (y * 20) % 64 << 5 | 31); };
    const auto word4444 = [](int x, int y) { return static_cast<uint32_t>((x + y) % 16 << 12 | x << 8 | y << 4 | 15); };
    // 32 bits with 2-10-10-10 fields, the top two bits unused.
    const auto word1010 = [](int x, int y) { return static_cast<uint32_t>(x * 200 << 20 | y * 300 << 10 | 1023); };

    const ReadCase cases[] = {
        {"1-bit gray palette", withPalette(layout(1, 0, 40, none, index1), gray2), 1, 0,
         [&](int x, int y) { return Pixel{entry(gray2, index1(x, y))[0]}; }},
        {"4-bit colour palette", withPalette(layout(4, 0, 40, none, index4), colour16), 3, 0,
         [&](int x, int y) { return entry(colour16, index4(x, y)); }},
        {"4-bit top-down", topDown(withPalette(layout(4, 0, 40, none, index4), colour16)), 3, 0,
         [&](int x, int y) { return entry(colour16, index4(x, y)); }},
        {"8-bit gray palette", withPalette(layout(8, 0, 40, none, index8), gray), 1, 0,
         [&](int x, int y) { return Pixel{static_cast<int>(index8(x, y))}; }},
        {"8-bit, indices beyond a short palette are black", withPalette(layout(8, 0, 40, none, index13), colour10), 3,
         0, [&](int x, int y) { return entry(colour10, index13(x, y)); }},
        {"8-bit with the alpha mask of a 124-byte header", withPalette(layout(8, 0, 124, argb, index8), gray), 1, 0,
         [&](int x, int y) { return Pixel{static_cast<int>(index8(x, y))}; }},
        {"16-bit uncompressed is 5-5-5", layout(16, 0, 40, none, word555), 3, 0, read555},
        {"16-bit 5-6-5 bit fields", layout(16, 3, 40, {{0xF800, 0x07E0, 0x001F, 0}}, word565), 3, 0,
         [](int x, int y) { return Pixel{scaled((x * 5) % 32, 31), scaled((y * 20) % 64, 63), 255}; }},
        {"16-bit 4-4-4-4 with alpha, 108-byte header", layout(16, 3, 108, {{0x0F00, 0x00F0, 0x000F, 0xF000}}, word4444),
         4, 1, [](int x, int y) { return Pixel{scaled(x, 15), scaled(y, 15), 255, scaled((x + y) % 16, 15)}; }},
        {"24-bit bottom-up", layout(24, 0, 40, none, word32), 3, 0, read32},
        {"24-bit top-down", topDown(layout(24, 0, 40, none, word32)), 3, 0, read32},
        {"24-bit with the alpha mask of a 124-byte header", layout(24, 0, 124, argb, word32), 3, 0, read32},
        {"32-bit, 40-byte header: the fourth byte is unused", layout(32, 0, 40, none, word32), 3, 0, read32},
        {"32-bit bit fields without alpha", layout(32, 3, 40, rgbOnly, word32), 3, 0, read32},
        {"32-bit bit fields with alpha, 124-byte header", layout(32, 3, 124, argb, word32), 4, 1,
         [](int x, int y) { return Pixel{x * 40, y * 60, x + y, 0x5A}; }},
        {"32-bit uncompressed, alpha declared by a 108-byte header", topDown(layout(32, 0, 108, argb, word32)), 4, 1,
         [](int x, int y) { return Pixel{x * 40, y * 60, x + y, 0x5A}; }},
        {"32-bit 10-bit fields", layout(32, 3, 40, {{0x3FF00000, 0xFFC00, 0x3FF, 0}}, word1010), 3, 0,
         [](int x, int y) { return Pixel{scaled(x * 200, 1023), scaled(y * 300, 1023), 255}; }},
    };
    ScratchDirectory dir;
    for (const ReadCase& c : cases) {
        SCOPED_TRACE(c.what);
        writeBmpFile(dir.file("a.bmp"), c.file);
        const Decoded d = decode(dir.file("a.bmp"));
        ASSERT_EQ(d.width, c.file.width);
        ASSERT_EQ(d.height, c.file.height);
        ASSERT_EQ(d.bands, c.bands);
        ASSERT_EQ(d.extraBands, c.extraBands);
        for (int y = 0; y < d.height; ++y) {
            for (int x = 0; x < d.width; ++x) {
                const Pixel want = c.expected(x, y);
                for (int b = 0; b < d.bands; ++b) ASSERT_EQ(d.at(x, y, b), want[b]) << x << "," << y << " band " << b;
            }
        }
    }
}

TEST(BmpReading, BitFieldsScaleToEightBitsRounded) {
    struct Case {
        uint32_t v;
        uint32_t maximum;
        int expected;
    } const cases[] = {
        {0, 31, 0},      {31, 31, 255},  {15, 31, 123},         {16, 31, 132},  {1, 1, 255},
        {3, 7, 109},     {4, 7, 146},    {200, 255, 200},       {512, 1023, 128}, {0xFFFFFFFFu, 0xFFFFFFFFu, 255},
        {0x80000000u, 0xFFFFFFFFu, 128},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(bmp_detail::scaledField(c.v, c.maximum), c.expected) << c.v << " of " << c.maximum;
    }
}

// Runs, literal runs with their pad byte, end-of-line, delta and end-of-bitmap escapes; pixels
// that the data never writes are transparent.
TEST(BmpReading, RunLengthCodedFiles) {
    ScratchDirectory dir;
    const auto palette = colourPalette(8);

    // From the bottom row: a run; a literal run of 3 (padded) and a run; two runs; the end.
    const BmpFixture full =
        rle8(4, 3, 8, raw("\x04\x01\0\0" "\0\x03\x02\x03\x04\0\x01\x05\0\0" "\x02\x06\x02\x07\0\0\0\x01"));
    writeBmpFile(dir.file("full.bmp"), full);
    Decoded d = decode(dir.file("full.bmp"));
    ASSERT_EQ(d.bands, 3);
    const int fullIndices[3][4] = {{6, 6, 7, 7}, {2, 3, 4, 5}, {1, 1, 1, 1}};
    for (int y = 0; y < 3; ++y)
        for (int x = 0; x < 4; ++x)
            for (int b = 0; b < 3; ++b) EXPECT_EQ(d.at(x, y, b), palette[fullIndices[y][x]][b]) << x << "," << y;

    // The bottom row ends after two pixels; a delta skips the middle row to x 1 of the top row,
    // where one pixel is written before the end of the bitmap.
    BmpFixture gaps = full;
    gaps.runLengthData = raw("\x02\x01\0\0" "\0\x02\x01\x01" "\x01\x03\0\x01");
    writeBmpFile(dir.file("gaps.bmp"), gaps);
    d = decode(dir.file("gaps.bmp"));
    ASSERT_EQ(d.bands, 4);
    ASSERT_EQ(d.extraBands, 1);
    for (int y = 0; y < 3; ++y) {
        for (int x = 0; x < 4; ++x) {
            const int index = y == 2 && x < 2 ? 1 : y == 0 && x == 1 ? 3 : -1;
            SCOPED_TRACE(std::to_string(x) + "," + std::to_string(y));
            EXPECT_EQ(d.at(x, y, 3), index < 0 ? 0 : 255);
            for (int b = 0; b < 3; ++b) EXPECT_EQ(d.at(x, y, b), index < 0 ? 0 : palette[index][b]);
        }
    }

    // RLE4, top-down, gray palette: a run alternates its two nibbles; a literal run of 5
    // nibbles takes 3 bytes and a pad byte.
    BmpFixture four;
    four.width = 5;
    four.height = 2;
    four.topDown = true;
    four.bits = 4;
    four.compression = 2;
    four.palette = std::vector<std::array<uint8_t, 3>>(16);
    for (int i = 0; i < 16; ++i) four.palette[i] = {{uint8_t(i * 16), uint8_t(i * 16), uint8_t(i * 16)}};
    four.runLengthData = raw("\x05\x12\0\0" "\0\x05\x34\x56\x70\0" "\0\x01");
    writeBmpFile(dir.file("four.bmp"), four);
    d = decode(dir.file("four.bmp"));
    ASSERT_EQ(d.bands, 1);
    const int fourIndices[2][5] = {{1, 2, 1, 2, 1}, {3, 4, 5, 6, 7}};
    for (int y = 0; y < 2; ++y)
        for (int x = 0; x < 5; ++x) EXPECT_EQ(d.at(x, y, 0), fourIndices[y][x] * 16) << x << "," << y;
}

// A bottom-up file of more rows than are decoded at once, with a delta that skips rows across
// such a block; and a 4 x 700 file whose only pixels are the first and the last stored rows,
// with an end of line and three deltas between (rows that deltas skip count whole, however
// many): every row in its place.
TEST(BmpReading, TallRunLengthFilesKeepEveryRowInPlace) {
    std::string data;
    for (int r = 0; r < 200; ++r) {
        if (r > 60 && r < 130) continue;
        const char index = static_cast<char>(r % 7);
        if (r == 60) {
            data += std::string(1, '\x01') + index + raw("\0\x02\x00\x46");  // to x 1 of row 130
        } else if (r == 130) {
            data += std::string(1, '\x02') + index + std::string(2, '\0');
        } else {
            data += std::string(1, '\x03') + index + std::string(2, '\0');
        }
    }
    const struct {
        BmpFixture file;
        std::function<int(int x, int r)> index;  // of the pixel at x in stored row r; -1 if left out
    } cases[] = {
        {rle8(3, 200, 8, data + raw("\0\x01")),
         [](int x, int r) {
             return r < 60 || r > 130 || (r == 60 && x == 0) || (r == 130 && x > 0) ? r % 7 : -1;
         }},
        {rle8(4, 700, 4, raw("\x04\x01\0\0" "\0\x02\0\xff" "\0\x02\0\xff" "\0\x02\0\xbc" "\x04\x02\0\x01")),
         [](int, int r) { return r == 0 ? 1 : r == 699 ? 2 : -1; }},
    };
    ScratchDirectory dir;
    for (const auto& c : cases) {
        writeBmpFile(dir.file("tall.bmp"), c.file);
        const Decoded d = decode(dir.file("tall.bmp"));
        ASSERT_EQ(d.bands, 4);
        for (int y = 0; y < d.height; ++y) {
            const int r = d.height - 1 - y;
            for (int x = 0; x < d.width; ++x) {
                const int index = c.index(x, r);
                ASSERT_EQ(d.at(x, y, 3), index >= 0 ? 255 : 0) << x << "," << y;
                if (index >= 0) {
                    ASSERT_EQ(d.at(x, y, 0), c.file.palette[index][0]) << x << "," << y;
                }
            }
        }
    }
}

TEST(BmpReading, RefusedVariantsSayWhich) {
    const auto refusal = [](const std::string& path) {
        try {
            ImageInfo info(path);
            return std::string();
        } catch (const UnsupportedImageVariant& e) {
            return std::string(e.what());
        }
    };
    const auto with = [](int bits, uint32_t compression, uint32_t headerSize, std::array<uint32_t, 4> masks) {
        BmpFixture b;
        b.bits = bits;
        b.compression = compression;
        b.headerSize = headerSize;
        b.masks = masks;
        if (bits <= 8 && bits > 0) b.palette = colourPalette(1 << bits);
        return b;
    };
    const std::array<uint32_t, 4> none{{0, 0, 0, 0}};
    const struct {
        BmpFixture file;
        const char* message;
    } cases[] = {
        {with(0, 4, 40, none), "BMP with JPEG compression is not supported"},
        {with(0, 5, 124, none), "BMP with PNG compression is not supported"},
        {with(32, 6, 40, none), "BMP with compression 6 is not supported"},
        {with(24, 0, 12, none), "BMP with a 12-byte (OS/2) information header is not supported"},
        {with(24, 0, 64, none), "BMP with a 64-byte (OS/2) information header is not supported"},
        {with(24, 0, 56, none), "BMP with a 56-byte information header is not supported"},
        {with(2, 0, 40, none), "BMP with 2 bits per pixel is not supported"},
        {with(4, 1, 40, none), "BMP with RLE8 compression and 4 bits per pixel is not supported"},
        {with(8, 2, 40, none), "BMP with RLE4 compression and 8 bits per pixel is not supported"},
        {with(24, 3, 40, none), "BMP with bit fields and 24 bits per pixel is not supported"},
        {with(16, 3, 40, {{0xF0F0, 0x0F00, 0x000F, 0}}),
         "BMP with bit fields that are empty, overlap or are not contiguous is not supported"},
        {with(32, 3, 40, {{0xFF0000, 0xFFFF, 0xFF, 0}}),
         "BMP with bit fields that are empty, overlap or are not contiguous is not supported"},
        {with(32, 3, 108, {{0xFF0000, 0, 0xFF, 0}}),
         "BMP with bit fields that are empty, overlap or are not contiguous is not supported"},
        {with(32, 0, 124, {{0, 0, 0, 0xFF}}),
         "BMP with bit fields that are empty, overlap or are not contiguous is not supported"},
    };
    ScratchDirectory dir;
    for (const auto& c : cases) {
        writeBmpFile(dir.file("v.bmp"), c.file);
        EXPECT_EQ(refusal(dir.file("v.bmp")), c.message);
    }
}

// Every run and offset stays inside its row, the image and the file; what falls outside fails
// the inspection with the cause.
TEST(BmpReading, DamageFailsWithTheCause) {
    const BmpFixture rle = rle8(4, 3, 4);
    const auto coded = [&](const std::string& data) {
        BmpFixture b = rle;
        b.runLengthData = data;
        return bmpBytes(b);
    };
    const auto sized = [&](const std::string& data, int width, int height) { return bmpBytes(rle8(width, height, 4, data)); };
    const std::string rows = raw("\x04\x01\0\0");
    const std::string rgb = bmpBytes(BmpFixture());
    const auto patched = [](std::string bytes, size_t at, uint32_t v) {
        for (int i = 0; i < 4; ++i) bytes[at + i] = static_cast<char>((v >> (8 * i)) & 0xFF);
        return bytes;
    };
    const struct {
        std::string bytes;
        const char* cause;
    } cases[] = {
        {coded(raw("\x05\x01")), "a run goes past the end of its row"},
        {coded(raw("\x02\x01\0\x03\x01\x02\x03\0")), "a run goes past the end of its row"},
        {coded(raw("\x04\x01\x01\x01")), "a run goes past the end of its row"},
        {coded(raw("\0\x02\x05\0")), "a delta moves outside the image"},
        {coded(raw("\0\x02\0\x03")), "a delta moves outside the image"},
        {coded(rows + rows + rows + raw("\x01\x01")), "the run-length data goes on past the last row"},
        {coded(rows), "the run-length data ends before the end of the image"},
        {coded(raw("\x04")), "the run-length data ends inside a command"},
        {coded(raw("\0\x04\x01\x02")), "the run-length data ends inside a command"},
        {rgb.substr(0, rgb.size() - 1), "the file declares 5x3 pixels, more than its 47 bytes of pixel data can hold"},
        {rgb.substr(0, 40), "the file ends inside its header"},
        {patched(rgb, 18, 0), "the header declares a width of 0 pixels"},
        {patched(rgb, 22, 0x80000000u), "the header declares a height of -2147483648 pixels"},
        {patched(rgb, 10, 20), "the pixel data offset 20 lies inside the header"},
        {patched(rgb, 10, 1000), "the pixel data offset 1000 lies beyond the end of the file"},
        {patched(bmpBytes(rle), 10, 54), "the file has no palette"},
        {patched(coded(rows + rows + rows), 18, 1000000),
         "the file declares 1000000x3 pixels, more than its 12 bytes of run-length coded pixel data can reach"},
        {patched(coded(raw("\0\x01")), 22, 256),
         "the file declares 4x256 pixels, more than its 2 bytes of run-length coded pixel data can reach"},
        // An end-of-bitmap mark and padding: the header's sizes, each within what runs could
        // reach, but not both; and rows left out beyond the 255 that the mark may skip.
        {sized(raw("\0\x01") + std::string(98, '\x10'), 12750, 12750),
         "the file declares 12750x12750 pixels, more than its 100 bytes of run-length coded pixel data can reach"},
        {sized(raw("\0\x01") + std::string(98, '\x10'), 4, 300),
         "the file declares 4x300 pixels, more than its 100 bytes of run-length coded pixel data can reach"},
        {sized(rows + raw("\0\x01"), 4, 257),
         "the file declares 4x257 pixels, more than its 6 bytes of run-length coded pixel data can reach"},
        // 141080 bytes for 4194304 x 16777216 pixels; and a size that deltas could reach but
        // whose blocks of rows would need 2 GiB of buffers.
        {sized(std::string(141080 - 54 - 16, '\x10'), 4194304, 16777216),
         "the file declares 4194304x16777216 pixels, more than its 141010 bytes of run-length coded pixel data can "
         "reach"},
        // End-of-line codes pay for every row, but a row of any width: the pixels that no run
        // writes are bounded too (here 50000 codes and the mark).
        {[&] {
             std::string eol;
             for (int i = 0; i < 50000; ++i) eol += raw("\0\0");
             return sized(eol + raw("\0\x01"), 25500, 50000);
         }(),
         "the file declares 25500x50000 pixels, more than its 100002 bytes of run-length coded pixel data can reach"},
        {sized(std::string(40000, '\x10'), 4194304, 2031617),
         "the file declares 4194304x2031617 pixels, more than 268435456 bytes of run-length decoding buffers can take"},
    };
    ScratchDirectory dir;
    for (const auto& c : cases) {
        writeBytes(dir.file("d.bmp"), c.bytes);
        EXPECT_EQ(failure(dir.file("d.bmp")), c.cause);
    }
    // Complete rows with a last end-of-line and no end-of-bitmap mark are whole.
    writeBytes(dir.file("d.bmp"), coded(rows + rows + rows));
    EXPECT_EQ(failure(dir.file("d.bmp")), "");
    // A lone end-of-bitmap mark reaches 255 x 255 pixels, all left out; after a row, the 255
    // rows from the next.
    writeBytes(dir.file("d.bmp"), patched(patched(coded(raw("\0\x01")), 18, 255), 22, 255));
    EXPECT_EQ(failure(dir.file("d.bmp")), "");
    // Rows skipped by end-of-line codes up to 2^26 unwritten pixels; one column more is refused,
    // unless runs write a 255th of the pixels left out.
    std::string eol;
    for (int i = 0; i < 8192; ++i) eol += raw("\0\0");
    writeBytes(dir.file("d.bmp"), sized(eol + raw("\0\x01"), 8192, 8192));
    EXPECT_EQ(failure(dir.file("d.bmp")), "");
    writeBytes(dir.file("d.bmp"), sized(eol + raw("\0\x01"), 8193, 8192));
    EXPECT_EQ(failure(dir.file("d.bmp")),
              "the file declares 8193x8192 pixels, more than its 16386 bytes of run-length coded pixel data can reach");
    std::string runs;
    for (int i = 0; i < 8192; ++i) runs += raw("\xff\x01\0\0");
    writeBytes(dir.file("d.bmp"), sized(runs + raw("\0\x01"), 8193, 8192));
    EXPECT_EQ(failure(dir.file("d.bmp")), "");
    writeBytes(dir.file("d.bmp"), sized(rows + raw("\0\x01"), 4, 256));
    EXPECT_EQ(failure(dir.file("d.bmp")), "");
}

// What we write: header sizes that match the file, bottom-up rows padded to 4 bytes, a gray
// palette for gray images; and it reads back as written.
TEST(BmpWriting, HeaderSizesMatchTheFileAndRowsReadBack) {
    ScratchDirectory dir;
    for (const int bands : {1, 3}) {
        SCOPED_TRACE(bands);
        const std::string path = dir.file(bands == 1 ? "g.bmp" : "c.bmp");
        const int width = 5;
        const int height = 3;
        const auto value = [](int x, int y, int b) { return (x * 50 + y * 20 + b * 7) % 256; };
        vigra::ImageExportInfo info(path.c_str());
        info.setXResolution(300.0f);
        info.setYResolution(300.0f);
        std::unique_ptr<ImageRowWriter> writer = ImageRowWriter::open(info, width, height, bands, false, "UINT8");
        for (int y = 0; y < height; ++y) {
            std::vector<double> row;
            for (int x = 0; x < width; ++x)
                for (int b = 0; b < bands; ++b) row.push_back(value(x, y, b));
            writer->writeRow(row.data());
        }
        writer->close();

        const std::string bytes = readBytes(path);
        const auto le32 = [&](size_t at) {
            uint32_t v = 0;
            for (int i = 3; i >= 0; --i) v = v << 8 | static_cast<unsigned char>(bytes[at + i]);
            return v;
        };
        const uint32_t rowBytes = bands == 1 ? 8 : 16;
        const uint32_t offset = bands == 1 ? 54 + 1024 : 54;
        EXPECT_EQ(le32(2), bytes.size());
        EXPECT_EQ(le32(10), offset);
        EXPECT_EQ(le32(14), 40u);
        EXPECT_EQ(le32(30), 0u);  // uncompressed
        EXPECT_EQ(le32(34), rowBytes * height);
        EXPECT_EQ(bytes.size(), offset + rowBytes * height);
        EXPECT_EQ(le32(38), 11811u);  // 300 dpi in pixels per metre, rounded
        EXPECT_EQ(le32(42), 11811u);
        EXPECT_EQ(le32(46), bands == 1 ? 256u : 0u);
        if (bands == 1) {
            for (uint32_t i = 0; i < 256; ++i) EXPECT_EQ(le32(54 + 4 * i), i * 0x010101u);
        }
        // The first stored row is the bottom one, blue first.
        EXPECT_EQ(static_cast<unsigned char>(bytes[offset]), value(0, height - 1, bands - 1));

        const Decoded d = decode(path);
        ASSERT_EQ(d.bands, bands);
        for (int y = 0; y < height; ++y)
            for (int x = 0; x < width; ++x)
                for (int b = 0; b < bands; ++b) EXPECT_EQ(d.at(x, y, b), value(x, y, b)) << x << "," << y;
    }
}

TEST(BmpWriting, RefusesWhatTheFormatCannotHold) {
    ScratchDirectory dir;
    const std::string path = dir.file("o.bmp");
    const auto failure = [&](int colourBands, bool alpha, const std::string& type) {
        return writerRefusal(path, colourBands, alpha, type);
    };
    const std::string prefix = "cannot write output file \"" + path + "\": ";
    EXPECT_EQ(failure(3, false, "UINT16"), prefix + "exportImage(): file type BMP does not support requested pixel type UINT16.");
    EXPECT_EQ(failure(3, true, "UINT8"),
              prefix + "exportImageAlpha(): file format does not support requested number of bands (color channels)");
    EXPECT_EQ(fileTypeTakesBands("BMP", 3), true);
    EXPECT_EQ(fileTypeTakesBands("BMP", 4), false);
}

}  // namespace
