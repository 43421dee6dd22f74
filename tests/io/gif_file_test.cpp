// GIF files read over giflib: the first image at its frame's size, the colour map deciding gray
// or RGB, the transparent index as alpha, and damaged files refused with one line.
#include <array>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "io/image_info.h"
#include "io/image_reader.h"
#include "support/damaged_files.h"
#include "support/foreign_images.h"
#include "support/image_fixtures.h"

namespace {

class GifFiles : public ::testing::Test {
protected:
    // The cause of the failure to inspect or read path, or "" when it decodes.  The row reader
    // names the file; the inspection's caller does that for the header.
    std::string failure(const std::string& path) {
        try {
            ImageInfo info(path);
            std::unique_ptr<ImageRowReader> reader = ImageRowReader::open(info);
            std::vector<double> row(static_cast<size_t>(reader->width()) * reader->bands());
            for (int y = 0; y < reader->height(); ++y) reader->readRow(row.data());
            return "";
        } catch (const std::exception& e) {
            const std::string prefix = "cannot load image \"" + path + "\": ";
            const std::string text = e.what();
            return text.compare(0, prefix.size(), prefix) == 0 ? text.substr(prefix.size()) : text;
        }
    }

    ScratchDirectory dir;
};

std::array<uint8_t, 3> grayEntry(uint8_t v) { return {{v, v, v}}; }

TEST_F(GifFiles, FirstImageAtItsFrameSize) {
    struct Case {
        const char* what;
        GifFixture gif;
        int colourBands;
    };
    std::vector<Case> cases;
    cases.push_back({"global colour map", GifFixture(), 3});
    GifFixture g;
    g.palette = {grayEntry(0), grayEntry(90), grayEntry(180), grayEntry(255)};
    cases.push_back({"gray colour map", g, 1});
    // The whole map decides, as the library's decoder did, entries that no pixel uses too.
    g.palette[3] = {{255, 0, 0}};
    g.index = [](int x, int y) { return (x + y) % 3; };
    cases.push_back({"gray entries used, one colour entry unused", g, 3});
    g = GifFixture();
    g.localMap = true;
    g.interlaced = true;
    g.width = 7;
    g.height = 11;  // rows in all four passes, the last pass not full
    g.index = [](int x, int y) { return (x * 3 + y * y) % 4; };
    cases.push_back({"interlaced with a local colour map", g, 3});
    g.height = 1;
    cases.push_back({"interlaced, one row", g, 3});
    g = GifFixture();
    g.screenWidth = 12;
    g.screenHeight = 10;
    g.left = 3;
    g.top = 2;
    cases.push_back({"frame inside a larger screen", g, 3});
    g.transparentIndex = 2;
    g.frames = 3;
    cases.push_back({"transparent index, animated", g, 3});
    g.palette = {grayEntry(5), grayEntry(6), grayEntry(7), grayEntry(8), grayEntry(9), grayEntry(10),
                 grayEntry(11), grayEntry(12)};
    g.transparentIndex = 0;
    g.index = [](int x, int y) { return (x * y) % 8; };
    cases.push_back({"gray with a transparent index", g, 1});
    g.transparentIndex = 200;  // beyond the map: no pixel is transparent
    cases.push_back({"transparent index beyond the map", g, 1});

    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const GifFixture& gif = c.gif;
        writeGif(dir.file("a.gif"), gif);
        ImageInfo info(dir.file("a.gif"));
        const bool alpha = gif.transparentIndex >= 0;
        EXPECT_EQ(info.getFileType(), "GIF");
        EXPECT_EQ(info.getPixelType(), "UINT8");
        EXPECT_EQ(info.width(), gif.width);
        EXPECT_EQ(info.height(), gif.height);
        EXPECT_EQ(info.numBands(), c.colourBands + (alpha ? 1 : 0));
        EXPECT_EQ(info.numExtraBands(), alpha ? 1 : 0);
        EXPECT_EQ(info.getPosition(), vigra::Diff2D(0, 0));
        EXPECT_EQ(info.getXResolution(), 0.0f);

        std::unique_ptr<ImageRowReader> reader = ImageRowReader::open(info);
        ASSERT_EQ(reader->bands(), info.numBands());
        std::vector<double> row(static_cast<size_t>(gif.width) * reader->bands());
        for (int y = 0; y < gif.height; ++y) {
            reader->readRow(row.data());
            for (int x = 0; x < gif.width; ++x) {
                const int i = gif.index(x, y);
                const double* pixel = &row[static_cast<size_t>(x) * reader->bands()];
                for (int b = 0; b < c.colourBands; ++b) ASSERT_EQ(pixel[b], gif.palette[i][b]) << x << "," << y;
                if (alpha) {
                    ASSERT_EQ(pixel[c.colourBands], i == gif.transparentIndex ? 0 : 255) << x << "," << y;
                }
            }
        }
        EXPECT_THROW(reader->readRow(row.data()), std::runtime_error);
    }
}

TEST_F(GifFiles, RefusedVariantsSaySo) {
    // giflib writes no file without a colour map: take the global one out of a good file.
    writeGif(dir.file("good.gif"), GifFixture());
    std::string bytes = readBytes(dir.file("good.gif"));
    bytes[10] = 0;
    bytes.erase(13, 12);
    writeBytes(dir.file("nomap.gif"), bytes);
    try {
        ImageInfo info(dir.file("nomap.gif"));
        ADD_FAILURE() << "read";
    } catch (const UnsupportedImageVariant& e) {
        EXPECT_STREQ(e.what(), "GIF without a colour map is not supported");
    }
    writeBytes(dir.file("odd.gif"), "GIF88a" + readBytes(dir.file("nomap.gif")).substr(6));
    EXPECT_EQ(failure(dir.file("odd.gif")), "this GIF variant is not supported (the stored magic number is invalid)");
}

TEST_F(GifFiles, DamageIsOneLine) {
    // The default fixture: a 4-entry global map at 13, the image descriptor at 25 (its width at
    // 30, its flags at 34), the LZW code size at 35, the image data from 36.
    writeGif(dir.file("good.gif"), GifFixture());
    const std::string good = readBytes(dir.file("good.gif"));
    ASSERT_EQ(good[25], ',');
    const auto edited = [&](size_t at, const std::string& bytes) {
        std::string s = good;
        s.replace(at, bytes.size(), bytes);
        return s;
    };
    const std::string damaged = dir.file("d.gif");
    const std::string size = std::to_string(good.size());
    struct Case {
        const char* what;
        std::string bytes;
        std::string cause;  // "" for any one line
    } const cases[] = {
        {"truncated in the image data", good.substr(0, 40), "the GIF data is damaged (failed to read from given file)"},
        {"truncated after the descriptor", good.substr(0, 35), "the GIF data is damaged (failed to read from given file)"},
        {"LZW code size 1", edited(35, "\x01"), ""},
        {"LZW code size 12", edited(35, "\x0c"), "the GIF data is damaged (failed to read from given file)"},
        {"LZW code size 255", edited(35, "\xff"), "the GIF data is damaged (failed to read from given file)"},
        {"image width 0", edited(30, std::string(2, '\0')), "the image has no pixels (0x4)"},
        {"image flags 0x80", edited(34, "\x80"), ""},
        {"image flags 0xff", edited(34, "\xff"), ""},
        {"screen flags 0", edited(10, std::string(1, '\0')), "the GIF data is damaged (wrong record type detected)"},
        {"65535x65535 pixels", edited(30, "\xff\xff\xff\xff"),
         "the image declares 65535x65535 pixels, more than the " + size + " bytes of the file can hold"},
        {"no image", good.substr(0, 25) + ";", "the GIF file holds no image"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_FALSE(expectDecodedOrOneError(damaged, std::vector<unsigned char>(c.bytes.begin(), c.bytes.end())));
        const std::string text = failure(damaged);
        EXPECT_NE(text, "");
        if (!c.cause.empty()) {
            EXPECT_EQ(text, c.cause);
        }
    }
}

// Out-of-range indices are damage, not pixels of some other colour.
TEST_F(GifFiles, IndexBeyondTheMapIsDamage) {
    // giflib writes only indices within the map: cut a 4-entry map down to 2 entries afterwards.
    GifFixture g;
    g.index = [](int x, int) { return x == 4 ? 3 : x % 2; };
    writeGif(dir.file("four.gif"), g);
    std::string bytes = readBytes(dir.file("four.gif"));
    bytes[10] = static_cast<char>(bytes[10] & ~0x07);
    bytes.erase(13 + 6, 6);
    writeBytes(dir.file("a.gif"), bytes);
    const std::string text = failure(dir.file("a.gif"));
    EXPECT_EQ(text, "the GIF data is damaged (colour index 3 lies beyond the colour map of 2 entries)");
}

}  // namespace
