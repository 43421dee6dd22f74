// Sun raster files of every kind that writers produce read as the samples they hold; damaged
// and unsupported ones fail with one line before any pixel is read.  The files that we write are
// the standard type with padded rows, and read back as written.
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <vigra/imageinfo.hxx>

#include "io/image_info.h"
#include "io/image_reader.h"
#include "io/image_writer.h"
#include "support/image_fixtures.h"
#include "support/sun_raster.h"
#include "writer_refusal.h"

namespace {

// The inspected bands and every sample, pixels and bands interleaved, rows from the top.
struct Read {
    int bands = 0;
    std::vector<int> samples;
};

// Reads a whole file through a fresh ImageInfo and reader. The checks here are not fatal, so
// reading goes on after a mismatch, while exceptions from the inspection or from a row pass to the
// caller, which the damaged-data test relies on.
Read readAll(const std::string& path) {
    const ImageInfo info(path);
    std::unique_ptr<ImageRowReader> reader = ImageRowReader::open(info);
    EXPECT_EQ(info.getFileType(), "SUN");
    EXPECT_EQ(info.getPixelType(), "UINT8");
    EXPECT_EQ(reader->bands(), info.numBands());
    Read r;
    r.bands = info.numBands();
    std::vector<double> row(static_cast<size_t>(reader->width()) * reader->bands());
    for (int y = 0; y < reader->height(); ++y) {
        reader->readRow(row.data());
        // The doubles become ints without loss, since UINT8 samples are whole numbers from 0 to
        // 255.
        r.samples.insert(r.samples.end(), row.begin(), row.end());
    }
    return r;
}

// Lists the samples in the order in which readAll collects them, with the band innermost. Only the
// size is taken from s; sample must already answer in the reader's band order, not in the file's
// byte order.
std::vector<int> expected(const SunRaster& s, int bands, const std::function<int(int x, int y, int band)>& sample) {
    std::vector<int> out;
    for (uint32_t y = 0; y < s.height; ++y) {
        for (uint32_t x = 0; x < s.width; ++x) {
            for (int b = 0; b < bands; ++b) out.push_back(sample(x, y, b));
        }
    }
    return out;
}

// A map of n entries: red 10 + i, green 100 + i, blue 200 - i.
std::vector<uint8_t> colourMap(int n) {
    // The map is stored by colour and not by entry: two entries give 10 11, 100 101, 200 199.
    std::vector<uint8_t> map;
    for (int c = 0; c < 3; ++c) {
        for (int i = 0; i < n; ++i) map.push_back(static_cast<uint8_t>(c == 0 ? 10 + i : c == 1 ? 100 + i : 200 - i));
    }
    return map;
}

// The colour of one entry, by the same formulas as colourMap; the two must change together. Entry
// 6 is 16, 106, 194.
int mapped(int index, int band) { return band == 0 ? 10 + index : band == 1 ? 100 + index : 200 - index; }

TEST(SunRaster, EveryKindReadsAsItsSamples) {
    ScratchDirectory dir;
    const std::string path = dir.file("s.ras");
    // The fixture's default pattern. Its third argument counts the bytes of a pixel as they lie in
    // the file, so the expectations below have to translate a band into such a byte.
    const auto stored = SunRaster().stored;
    const auto bit = [](int x, int y, int) { return static_cast<uint8_t>((x * 3 + y) % 5 < 2); };
    // Yields 0 to 6, so the map of 7 entries used with it is just large enough.
    const auto index = [](int x, int y, int) { return static_cast<uint8_t>((x + 2 * y) % 7); };
    // Long runs, runs across rows and the escape byte itself for the byte encoding.
    const auto runs = [](int x, int y, int b) { return static_cast<uint8_t>(x < 6 ? 0x80 : y == 1 ? 9 : b + 40); };

    struct Case {
        const char* what;
        SunRaster sun;
        int bands;
        std::function<int(int x, int y, int band)> sample;
    };
    std::vector<Case> cases;
    // Each case starts from a default SunRaster, changes only what it is about and keeps a copy,
    // so no case inherits another's edits.
    const auto add = [&](const char* what, std::function<void(SunRaster&)> edit, int bands,
                         std::function<int(int, int, int)> sample) {
        SunRaster s;
        edit(s);
        cases.push_back({what, s, bands, sample});
    };
    // Odd widths make every row end in padding.
    add("8-bit gray", [](SunRaster&) {}, 1, [&](int x, int y, int) { return stored(x, y, 0); });
    add("8-bit gray, old type without length", [](SunRaster& s) { s.type = 0, s.lengthField = false; }, 1,
        [&](int x, int y, int) { return stored(x, y, 0); });
    // Three rows of 5 bytes make 15 bytes instead of the 18 that padded rows take.
    add("8-bit gray, unpadded rows counted by the length field", [](SunRaster& s) { s.padRows = false; }, 1,
        [&](int x, int y, int) { return stored(x, y, 0); });
    add("8-bit through a colour map", [&](SunRaster& s) { s.mapType = 1, s.map = colourMap(7), s.stored = index; },
        3, [&](int x, int y, int b) { return mapped(index(x, y, 0), b); });
    // 21 pixels take 3 bytes, the last one partly used, and a pad byte brings the row to 4.
    add("1-bit: a set bit is black", [&](SunRaster& s) { s.depth = 1, s.width = 21, s.stored = bit; }, 1,
        [&](int x, int y, int) { return bit(x, y, 0) ? 0 : 255; });
    // With a map the bit is simply the index, without the black and white inversion: a clear bit
    // gives 10, 100, 200 and a set one 11, 101, 199.
    add("1-bit through a colour map", [&](SunRaster& s) { s.depth = 1, s.width = 9, s.mapType = 1, s.map = colourMap(2), s.stored = bit; },
        3, [&](int x, int y, int b) { return mapped(bit(x, y, 0), b); });
    // The file holds blue, green, red, so band b lies in byte 2 - b.
    add("24-bit, blue first", [](SunRaster& s) { s.depth = 24; }, 3, [&](int x, int y, int b) { return stored(x, y, 2 - b); });
    add("24-bit of the RGB type", [](SunRaster& s) { s.depth = 24, s.type = 3; }, 3,
        [&](int x, int y, int b) { return stored(x, y, b); });
    add("24-bit, its colour map skipped", [](SunRaster& s) { s.depth = 24, s.mapType = 1, s.map = colourMap(5); }, 3,
        [&](int x, int y, int b) { return stored(x, y, 2 - b); });
    // Byte 0 is padding, then come blue, green and red: red is byte 3 and blue byte 1.
    add("32-bit, pad byte first", [](SunRaster& s) { s.depth = 32; }, 3,
        [&](int x, int y, int b) { return stored(x, y, 3 - b); });
    add("32-bit of the RGB type", [](SunRaster& s) { s.depth = 32, s.type = 3; }, 3,
        [&](int x, int y, int b) { return stored(x, y, 1 + b); });
    // After six escape bytes, 294 equal bytes follow in each row, more than the 256 that one run
    // can hold, so a row needs several runs.
    add("8-bit byte-encoded", [&](SunRaster& s) { s.type = 2, s.width = 300, s.stored = runs; }, 1,
        [&](int x, int y, int) { return runs(x, y, 0); });
    add("24-bit byte-encoded", [&](SunRaster& s) { s.type = 2, s.depth = 24, s.width = 101, s.stored = runs; }, 3,
        [&](int x, int y, int b) { return runs(x, y, 2 - b); });
    add("1-bit byte-encoded", [&](SunRaster& s) { s.type = 2, s.depth = 1, s.width = 3000, s.stored = bit; }, 1,
        [&](int x, int y, int) { return bit(x, y, 0) ? 0 : 255; });

    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        writeSunRaster(path, c.sun);
        const Read r = readAll(path);
        EXPECT_EQ(r.bands, c.bands);
        EXPECT_EQ(r.samples, expected(c.sun, c.bands, c.sample));
    }
}

// What the inspection says of path: "" when it reads the header, else the failure's text.
std::string inspectionFailure(const std::string& path) {
    try {
        ImageInfo info(path);
        return "";
    } catch (const std::exception& e) {
        return e.what();
    }
}

TEST(SunRaster, UnsupportedAndDamagedHeadersAreRefusedByTheInspection) {
    ScratchDirectory dir;
    const std::string path = dir.file("s.ras");
    const std::string good = sunRasterBytes(SunRaster());
    // Replaces one of the header's eight big-endian 32-bit words: 1 width, 2 height, 3 depth, 5
    // type, 6 map type, 7 map length. The bytes are taken by value, so good stays intact and calls
    // can be nested to change two words.
    const auto field = [](int index, uint32_t value, std::string bytes) {
        std::string big;
        for (int i = 3; i >= 0; --i) big += static_cast<char>((value >> (8 * i)) & 0xFF);
        return bytes.replace(static_cast<size_t>(4 * index), 4, big);
    };
    // Three bytes would be a valid length for an RGB map, so only the map type can be the reason
    // for this refusal.
    SunRaster rawMap;
    rawMap.mapType = 2;
    rawMap.map = {1, 2, 3};
    SunRaster oddMap;
    oddMap.mapType = 1;
    oddMap.map = {1, 2, 3, 4};
    // The good file is 32 header bytes and 3 rows of 6, hence the 18 bytes in the texts. A height
    // of 0x40000000 needs 6 * 1073741824 bytes, which no longer fits in 32 bits. The coded case
    // has its own bound: 18 bytes are at most six runs of 256, or 1536 bytes, far below 16777216
    // rows.
    const std::pair<std::string, std::string> cases[] = {
        {field(3, 4, good), "Sun raster with 4 bits per pixel is not supported"},
        {field(3, 16, good), "Sun raster with 16 bits per pixel is not supported"},
        {field(5, 4, good), "Sun raster of type 4 is not supported"},
        {field(5, 0xffff, good), "Sun raster of type 65535 is not supported"},
        {field(6, 3, good), "Sun raster with colour map type 3 is not supported"},
        {sunRasterBytes(rawMap), "Sun raster with a raw colour map is not supported"},
        {sunRasterBytes(oddMap), "the colour map's length 4 is not a multiple of 3"},
        {good.substr(0, 16), "the file ends within its 32-byte header"},
        {good.substr(0, 40), "the file declares 5x3 pixels, more than its 8 bytes of pixel data can hold"},
        {field(7, 1000, good), "the file ends within its colour map of 1000 bytes"},
        {field(1, 0, good), "the header declares an empty image of 0x3 pixels"},
        {field(1, 0xffffffffu, good), "the header declares 4294967295x3 pixels, more than can be read"},
        {field(2, 0x40000000u, good), "the file declares 5x1073741824 pixels, more than its 18 bytes of pixel data can hold"},
        {field(5, 2, field(2, 0x1000000u, good)),
         "the file declares 5x16777216 pixels, more than its 18 bytes of run-length coded pixel data can hold"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.second);
        writeBytes(path, c.first);
        EXPECT_EQ(inspectionFailure(path), c.second);
    }
}

TEST(SunRaster, DamagedPixelDataFailsTheRowThatHoldsIt) {
    ScratchDirectory dir;
    const std::string path = dir.file("s.ras");
    SunRaster beyondMap;  // indices up to 6 in a map of 4 entries
    beyondMap.mapType = 1;
    beyondMap.map = colourMap(4);
    // Row 2 holds the indices 2 to 6. The first one outside a map of 4 entries is 4, at x = 2; the
    // rows before it are valid and must still read.
    beyondMap.stored = [](int x, int y, int) { return static_cast<uint8_t>(y == 2 ? x + 2 : 0); };
    SunRaster coded;
    coded.type = 2;
    coded.width = 600;
    // Runs of 7 equal bytes. Even at three coded bytes per run a row takes some 258 bytes, so the
    // 20 bytes cut off below all belong to the last row.
    coded.stored = [](int x, int, int) { return static_cast<uint8_t>(x / 7); };
    std::string cutRuns = sunRasterBytes(coded);
    cutRuns.resize(cutRuns.size() - 20);
    const std::pair<std::string, std::string> cases[] = {
        {sunRasterBytes(beyondMap), "pixel 2,2 refers to entry 4 of a colour map of 4 entries"},
        {cutRuns, "the run-length coded data ends within row 2"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.second);
        writeBytes(path, c.first);
        try {
            readAll(path);
            ADD_FAILURE() << "read";
        } catch (const std::exception& e) {
            // Failures while reading rows name the file in front of the reason, unlike the
            // inspection's texts in the test above.
            EXPECT_EQ(std::string(e.what()), "cannot load image \"" + path + "\": " + c.second);
        }
    }
}

uint32_t bigEndianAt(const std::string& bytes, size_t at) {
    uint32_t v = 0;
    // The cast keeps a byte of 0x80 or more from being sign-extended, which would set all the
    // higher bits of v.
    for (int i = 0; i < 4; ++i) v = v << 8 | static_cast<unsigned char>(bytes[at + i]);
    return v;
}

// What we write: the standard type without colour map, blue first, rows padded to 16 bits, the
// length field the padded data's size and nothing after the last row; odd widths of gray and
// of RGB both need the pad byte, even ones neither.
TEST(SunRasterWriting, HeaderAndPaddedRowsMatchTheStandardAndReadBack) {
    ScratchDirectory dir;
    const std::string path = dir.file("w.ras");
    const int height = 3;
    // The largest value, at x 4, y 2 and band 2, is 200 + 40 + 14 + 1 = 255.
    const auto value = [](int x, int y, int b) { return (x * 50 + y * 20 + b * 7 + 1) % 256; };
    // Row bytes are width times bands, rounded up to even: 5 * 3 = 15 becomes 16, while 4 * 3 = 12
    // stays.
    const struct {
        int width;
        int bands;
        uint32_t rowBytes;
    } cases[] = {{5, 1, 6}, {4, 1, 4}, {5, 3, 16}, {4, 3, 12}, {1, 1, 2}};
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.width) + " wide, " + std::to_string(c.bands) + " bands");
        std::unique_ptr<ImageRowWriter> writer =
            ImageRowWriter::open(vigra::ImageExportInfo(path.c_str()), c.width, height, c.bands, false, "UINT8");
        for (int y = 0; y < height; ++y) {
            std::vector<double> row;
            for (int x = 0; x < c.width; ++x)
                for (int b = 0; b < c.bands; ++b) row.push_back(value(x, y, b));
            writer->writeRow(row.data());
        }
        // The file is complete only after this, so it has to come before the bytes are read.
        writer->close();

        const std::string bytes = readBytes(path);
        ASSERT_EQ(bytes.size(), 32 + c.rowBytes * height);
        EXPECT_EQ(bigEndianAt(bytes, 12), 8u * c.bands);
        EXPECT_EQ(bigEndianAt(bytes, 16), c.rowBytes * height);
        EXPECT_EQ(bigEndianAt(bytes, 20), 1u);  // standard type
        EXPECT_EQ(bigEndianAt(bytes, 24), 0u);  // no colour map
        SunRaster standard;
        standard.width = static_cast<uint32_t>(c.width);
        standard.height = height;
        standard.depth = 8 * static_cast<uint32_t>(c.bands);
        const int bands = c.bands;
        // The fixture asks for bytes in file order, so band 2, blue, is given for byte 0.
        // Comparing the whole file then also covers the magic number and the pad bytes.
        standard.stored = [&](int x, int y, int b) { return static_cast<uint8_t>(value(x, y, bands == 3 ? 2 - b : 0)); };
        EXPECT_EQ(bytes, sunRasterBytes(standard));

        const Read r = readAll(path);
        EXPECT_EQ(r.bands, c.bands);
        // Here value is used without the swap, because the reader gives the bands back as red,
        // green, blue; standard supplies only the size.
        EXPECT_EQ(r.samples, expected(standard, c.bands, value));
    }
}

TEST(SunRasterWriting, RefusesWhatTheFormatCannotHold) {
    ScratchDirectory dir;
    const std::string path = dir.file("o.ras");
    const auto failure = [&](int colourBands, bool alpha, const std::string& type) {
        return writerRefusal(path, colourBands, alpha, type);
    };
    const std::string prefix = "cannot write output file \"" + path + "\": ";
    // Each refusal has one cause: the first two ask for a sample type other than UINT8, the next
    // two for alpha with a type that is otherwise accepted.
    EXPECT_EQ(failure(1, false, "UINT16"), prefix + "exportImage(): file type SUN does not support requested pixel type UINT16.");
    EXPECT_EQ(failure(3, false, "FLOAT"), prefix + "exportImage(): file type SUN does not support requested pixel type FLOAT.");
    EXPECT_EQ(failure(3, true, "UINT8"),
              prefix + "exportImageAlpha(): file format does not support requested number of bands (color channels)");
    EXPECT_EQ(failure(1, true, "UINT8"),
              prefix + "exportImageAlpha(): file format does not support requested number of bands (color channels)");
    // So the result's alpha is dropped.
    EXPECT_EQ(fileTypeTakesBands("SUN", 3), true);
    EXPECT_EQ(fileTypeTakesBands("SUN", 2), false);
    EXPECT_EQ(fileTypeTakesBands("SUN", 4), false);
}

}  // namespace
