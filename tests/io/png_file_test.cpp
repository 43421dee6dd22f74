// PNG files of every colour type and bit depth, with and without interlace, read through our
// own reader: the samples, the alpha of a tRNS colour key, the header fields, and files too
// short for what they declare.
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <zlib.h>

#include "io/image_info.h"
#include "io/image_reader.h"
#include "support/foreign_images.h"
#include "support/image_fixtures.h"

namespace {

// Each test writes PNG files into the fixture's scratch directory and opens them with ImageInfo.
// The first test also reads the pixels through ImageRowReader and derives every expected sample
// from the same PngFixture that wrote the file. The second compares resolution, position and
// profile, first present and then absent. The last two change bytes of a small valid file so that
// a declared size no longer fits it, and expect the ImageInfo constructor itself to throw with an
// exact text, before any reader exists.
class PngFiles : public ::testing::Test {
protected:
    ScratchDirectory dir;
};

// Channels stored in the file, before a colour key adds alpha. Only types 0, 2, 4 and 6 are passed
// in, so the final 4 stands for type 6.
int channelsOf(int colourType) { return colourType == 0 ? 1 : colourType == 4 ? 2 : colourType == 2 ? 3 : 4; }

TEST_F(PngFiles, EveryColourTypeAndDepthReadsRightWithAndWithoutInterlace) {
    struct Case {
        int colourType;
        int bitDepth;
        bool key;  // a tRNS colour key: that of pixel (2, 1)
        const char* pixelType;
        // Bands the reader delivers: the stored channels plus one for alpha when there is a key,
        // so keyed gray has 2 and keyed RGB has 4.
        int bands;
    } const cases[] = {
        {0, 1, false, "UINT8", 1},  {0, 2, false, "UINT8", 1},   {0, 4, false, "UINT8", 1},
        {0, 8, false, "UINT8", 1},  {0, 16, false, "UINT16", 1}, {0, 2, true, "UINT8", 2},
        {0, 8, true, "UINT8", 2},   {0, 16, true, "UINT16", 2},  {4, 8, false, "UINT8", 2},
        {4, 16, false, "UINT16", 2}, {2, 8, false, "UINT8", 3},  {2, 16, false, "UINT16", 3},
        {2, 8, true, "UINT8", 4},   {2, 16, true, "UINT16", 4},  {6, 8, false, "UINT8", 4},
        {6, 16, false, "UINT16", 4},
    };
    for (const Case& c : cases) {
        for (bool interlaced : {false, true}) {
            SCOPED_TRACE("colour type " + std::to_string(c.colourType) + ", " + std::to_string(c.bitDepth) +
                         " bits" + (c.key ? ", key" : "") + (interlaced ? ", interlaced" : ""));
            PngFixture p;
            p.colourType = c.colourType;
            p.bitDepth = c.bitDepth;
            p.interlaced = interlaced;
            const int channels = channelsOf(c.colourType);
            const int mask = (1 << c.bitDepth) - 1;
            // The fixture's sample cut to the file's depth: at 2 bits the mask is 3, so a sample
            // of 6 is stored as 2. Key and expected values both go through this, or they would not
            // match the file.
            const auto stored = [&](int x, int y, int ch) { return p.sample(x, y, ch) & mask; };
            if (c.key) {
                for (int ch = 0; ch < channels; ++ch) p.key.push_back(stored(2, 1, ch));
            }
            writePng(dir.file("p.png"), p);

            ImageInfo info(dir.file("p.png"));
            EXPECT_EQ(info.getFileType(), "PNG");
            EXPECT_EQ(info.getPixelType(), c.pixelType);
            // Fatal on a mismatch, because the row buffer and its indices below are laid out for
            // c.bands.
            ASSERT_EQ(info.numBands(), c.bands);
            EXPECT_EQ(info.numExtraBands(), c.bands == 2 || c.bands == 4 ? 1 : 0);
            EXPECT_EQ(info.width(), p.width);
            EXPECT_EQ(info.height(), p.height);

            // The opaque alpha follows the delivered type and not the stored depth: keyed 2-bit
            // gray has alpha 255, not 3.
            const double maximum = c.bitDepth == 16 ? 65535.0 : 255.0;
            // Below 8 bits gray is widened to the full 8-bit range.
            const double scale = c.bitDepth < 8 ? 255.0 / mask : 1.0;
            // Neither row call takes a row number; each reader advances by itself. Two readers
            // therefore keep the converted and the raw row at the same y.
            std::unique_ptr<ImageRowReader> reader = ImageRowReader::open(info);
            std::unique_ptr<ImageRowReader> raw = ImageRowReader::open(info);
            ASSERT_EQ(reader->bands(), c.bands);
            EXPECT_EQ(reader->pixelType(), c.pixelType);
            std::vector<double> row(static_cast<size_t>(p.width) * c.bands);
            int keyed = 0;
            for (int y = 0; y < p.height; ++y) {
                reader->readRow(row.data());
                const void* rawRow = raw->readRawRow();
                ASSERT_NE(rawRow, nullptr);
                for (int x = 0; x < p.width; ++x) {
                    // A pixel is transparent only if all its channels equal the key. Starting from
                    // c.key also keeps the empty key from being indexed in cases without one.
                    bool isKey = c.key;
                    for (int ch = 0; ch < channels; ++ch) isKey = isKey && stored(x, y, ch) == p.key[ch];
                    keyed += isKey;
                    for (int b = 0; b < c.bands; ++b) {
                        // For 2-bit gray the scale is 255 / 3 = 85, so a stored 2 becomes 170. The
                        // scales for 1, 2 and 4 bits are the whole numbers 255, 85 and 17, which
                        // makes exact comparison of doubles possible.
                        const double expected = b < channels ? stored(x, y, b) * scale : (isKey ? 0.0 : maximum);
                        const size_t i = static_cast<size_t>(x) * c.bands + b;
                        ASSERT_EQ(row[i], expected) << x << "," << y << " band " << b;
                        const double rawSample = c.bitDepth == 16 ? static_cast<const uint16_t*>(rawRow)[i]
                                                                  : static_cast<const uint8_t*>(rawRow)[i];
                        ASSERT_EQ(rawSample, expected) << x << "," << y << " band " << b;
                    }
                }
            }
            if (c.key) {
                // Pixel (2, 1) supplied the key and must match it; others may match too. Without a
                // match the transparent branch would have gone untested.
                EXPECT_GE(keyed, 1);
            }
        }
    }
}

TEST_F(PngFiles, ResolutionPositionAndProfileAsTheLibraryReadThem) {
    PngFixture p;
    p.xPixelsPerUnit = 3937;
    p.yPixelsPerUnit = 7874;
    p.writeOffset = true;
    p.xOffset = -3;
    p.yOffset = 40;
    p.icc = smallIccProfile();
    writePng(dir.file("a.png"), p);
    ImageInfo a(dir.file("a.png"));
    // Pixels per metre become pixels per inch: 3937 * 0.0254 is 99.9998. The two axes differ, so
    // swapped values would show.
    EXPECT_EQ(a.getXResolution(), static_cast<float>(3937 * 0.0254));
    EXPECT_EQ(a.getYResolution(), static_cast<float>(7874 * 0.0254));
    EXPECT_EQ(a.getPosition(), vigra::Diff2D(-3, 40));
    EXPECT_EQ(std::vector<unsigned char>(a.getICCProfile().begin(), a.getICCProfile().end()), p.icc);

    // A resolution of unknown unit and an offset in micrometres give none.
    p.resolutionUnit = 0;
    p.offsetUnit = 1;
    p.icc.clear();
    // The fixture still holds the counts 3937 and 7874 and the offset -3, 40; only the units
    // changed, so the zeros below come from the units alone.
    writePng(dir.file("b.png"), p);
    ImageInfo b(dir.file("b.png"));
    EXPECT_EQ(b.getXResolution(), 0.0f);
    EXPECT_EQ(b.getYResolution(), 0.0f);
    EXPECT_EQ(b.getPosition(), vigra::Diff2D(0, 0));
    EXPECT_EQ(b.getICCProfile().size(), 0u);
}

// The file with its IHDR chunk set to width x height and the interlace method, the chunk's
// CRC made right again.
std::string withHeader(std::string png, uint32_t width, uint32_t height, bool interlaced) {
    // IHDR data starts at byte 16, after the 8-byte signature, the chunk length and the type. Both
    // sizes are big-endian: 200000 is stored as 00 03 0D 40.
    for (int i = 0; i < 4; ++i) {
        png[16 + i] = static_cast<char>(width >> (24 - 8 * i));
        png[20 + i] = static_cast<char>(height >> (24 - 8 * i));
    }
    png[28] = interlaced ? 1 : 0;
    // A chunk's CRC covers its type and data but not its length: 4 + 13 = 17 bytes from byte 12.
    const uint32_t crc = static_cast<uint32_t>(crc32(0, reinterpret_cast<const Bytef*>(png.data() + 12), 17));
    for (int i = 0; i < 4; ++i) png[29 + i] = static_cast<char>(crc >> (24 - 8 * i));
    return png;
}

TEST_F(PngFiles, FilesTooShortForTheirPixelsAreRefusedBeforeReading) {
    PngFixture p;
    p.width = 4;
    p.height = 4;
    writePng(dir.file("small.png"), p);
    const std::string small = readBytes(dir.file("small.png"));
    for (bool interlaced : {false, true}) {
        const std::string big = withHeader(small, 200000, 300000, interlaced);
        writeBytes(dir.file("big.png"), big);
        try {
            ImageInfo info(dir.file("big.png"));
            ADD_FAILURE() << "read";
        } catch (const std::runtime_error& e) {
            EXPECT_EQ(std::string(e.what()), "the file declares 200000x300000 pixels, more than its " +
                                                 std::to_string(big.size()) + " bytes can hold");
        }
    }
}

// A chunk that declares more bytes than the whole file (as a damaged length field does) is
// refused before libpng allocates that much for it, before the pixels and after them.
TEST_F(PngFiles, ChunksLongerThanTheFileAreRefusedBeforeReading) {
    PngFixture p;
    p.width = 4;
    p.height = 4;
    writePng(dir.file("small.png"), p);
    const std::string small = readBytes(dir.file("small.png"));
    const auto chunk = [](const std::string& type, uint32_t declared) {
        std::string c;
        for (int i = 0; i < 4; ++i) c += static_cast<char>(declared >> (24 - 8 * i));
        return c + type + std::string(8, '\0');
    };
    // IEND has no data, so it is the last 12 bytes: length, type and CRC.
    const size_t iend = small.size() - 12;
    // Byte 33 is the end of IHDR (8 + 25), which puts sPLT ahead of the pixels. The declared
    // 0x40000000 is within PNG's own limit for a length, so only the comparison with the file's
    // size can refuse it.
    const struct {
        std::string bytes;
        const char* type;
    } cases[] = {{small.substr(0, 33) + chunk("sPLT", 0x40000000u) + small.substr(33), "sPLT"},
                 {small.substr(0, iend) + chunk("tEXt", 0x40000000u) + small.substr(iend), "tEXt"}};
    for (const auto& c : cases) {
        writeBytes(dir.file("long.png"), c.bytes);
        try {
            ImageInfo info(dir.file("long.png"));
            ADD_FAILURE() << "read";
        } catch (const std::runtime_error& e) {
            EXPECT_EQ(std::string(e.what()), std::string("the PNG chunk \"") + c.type +
                                                 "\" declares 1073741824 bytes, more than the file's " +
                                                 std::to_string(c.bytes.size()) + " bytes");
        }
    }
}

}  // namespace
