// OpenEXR inputs through our reader: FLOAT channels bit for bit, HALF channels as OpenEXR's
// RGBA interface gives them, luminance as gray, and the channel kinds that are refused.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "io/image_info.h"
#include "io/image_reader.h"
#include "support/exr_images.h"
#include "support/image_fixtures.h"

namespace {

// Every sample of a file as our reader gives it, (y * width + x) * bands + band.
std::vector<double> readAll(const ImageInfo& info) {
    // ImageRowReader hands out rows in sequence: readRow takes no row number, so the loop has to
    // run from the top down and skip nothing.
    std::unique_ptr<ImageRowReader> reader = ImageRowReader::open(info);
    // The cast comes first so that the product is formed in size_t instead of int; the buffer size
    // and the row offsets below inherit that width.
    const size_t rowSamples = static_cast<size_t>(reader->width()) * reader->bands();
    std::vector<double> samples(rowSamples * reader->height());
    for (int y = 0; y < reader->height(); ++y) reader->readRow(samples.data() + y * rowSamples);
    return samples;
}

// These are OpenEXR's own pixel type numbers.
const int HALF = 1;
const int FLOAT = 2;
const int UINT = 0;

TEST(ExrFile, FloatChannelsKeepEveryBitAndTheWindowOrigin) {
    ScratchDirectory dir;
    const std::string path = dir.file("f.exr");
    const auto value = [](int x, int y, int c) { return 0.1234567 * (1 + x + 5 * y) + 0.01 * c; };
    // The lambda's c is the position in this channel list, so R is c = 3. The last two arguments
    // place the data window's corner, negative here, and have to come back as getPosition().
    writeExr(path, 5, 3, {{"A", FLOAT}, {"B", FLOAT}, {"G", FLOAT}, {"R", FLOAT}}, value, -10, -5);
    const ImageInfo info(path);
    EXPECT_EQ(info.getFileType(), "EXR");
    EXPECT_EQ(info.getPixelType(), "FLOAT");
    EXPECT_EQ(info.width(), 5);
    EXPECT_EQ(info.height(), 3);
    EXPECT_EQ(info.numBands(), 4);
    EXPECT_EQ(info.numExtraBands(), 1);
    EXPECT_EQ(info.getPosition(), vigra::Diff2D(-10, -5));
    EXPECT_EQ(info.getXResolution(), 0.0f);
    const std::vector<double> samples = readAll(info);
    // The file's channels are A, B, G, R (by name); the bands are R, G, B, A.
    const int channelOfBand[4] = {3, 2, 1, 0};
    for (int y = 0; y < 3; ++y) {
        for (int x = 0; x < 5; ++x) {
            for (int b = 0; b < 4; ++b) {
                // The file stores floats, so the expected double is rounded to float before the
                // exact comparison. Example: x = 2, y = 1, b = 0 reads sample 28 and expects
                // channel 3, 0.1234567 * 8 + 0.03 = 1.0176536 as a float.
                EXPECT_EQ(samples[(y * 5 + x) * 4 + b], static_cast<float>(value(x, y, channelOfBand[b])))
                    << x << "," << y << "," << b;
            }
        }
    }
}

// No pixel values are written down here: each file is decoded twice, by readRgbaExr and by our
// reader, and the two results are compared. Every case must give four bands, even a file that
// stores no alpha or no colour.
TEST(ExrFile, HalfChannelsReadAsTheRgbaInterfaceGivesThem) {
    ScratchDirectory dir;
    struct Case {
        const char* what;
        std::function<void(const std::string&)> write;
    };
    const Case cases[] = {
        {"RGBA PIZ", [](const std::string& p) { writeRgbaExr(p, 9, 7, 4); }},
        {"RGBA ZIP tiled", [](const std::string& p) { writeRgbaExr(p, 19, 11, 3, true); }},
        {"R and G only", [](const std::string& p) {
             writeExr(p, 4, 3, {{"G", HALF}, {"R", HALF}}, [](int x, int y, int c) { return 0.3 * x + 0.7 * y + c; });
         }},
        {"float R among half", [](const std::string& p) {
             // c == 2 is R. Near 0.1234567 half values lie 1/16384 apart, so rounding to half
             // gives 2023/16384 = 0.123474, a difference the exact checks below can see.
             writeExr(p, 4, 3, {{"B", HALF}, {"G", HALF}, {"R", FLOAT}},
                      [](int x, int y, int c) { return c == 2 ? 0.1234567 : 0.3 * x + 0.7 * y + c; });
         }},
        {"luminance and chroma", [](const std::string& p) { writeLuminanceExr(p, 6, 4, true); }},
        {"no colour channel", [](const std::string& p) {
             // A UINT channel is no obstacle while it is not a colour: "id" is passed over here,
             // whereas a UINT "R" makes the file refused in the last test.
             writeExr(p, 4, 3, {{"Z", FLOAT}, {"id", UINT}}, [](int x, int, int) { return x; });
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string path = dir.file("h.exr");
        c.write(path);
        int width = 0;
        int height = 0;
        const std::vector<float> expected = readRgbaExr(path, width, height);
        const ImageInfo info(path);
        ASSERT_EQ(info.numBands(), 4);
        ASSERT_EQ(info.numExtraBands(), 1);
        const std::vector<double> samples = readAll(info);
        // This must stop the test on a mismatch, since the loop below uses one index for both
        // vectors.
        ASSERT_EQ(samples.size(), expected.size());
        if (std::string(c.what) == "float R among half") {
            // A FLOAT channel keeps its bits where the RGBA interface rounds it to half.
            EXPECT_EQ(samples[0], 0.1234567f);
            EXPECT_NE(expected[0], 0.1234567f);
            continue;
        }
        for (size_t i = 0; i < samples.size(); ++i) EXPECT_EQ(samples[i], expected[i]) << i;
    }
}

TEST(ExrFile, LuminanceIsGray) {
    ScratchDirectory dir;
    // Channel 0 is constant and later channels are a ramp. In the R and Y case, R taken for
    // luminance would therefore show as 0.5 throughout; with Y alone, Y itself is channel 0 and
    // constant.
    const auto value = [](int x, int y, int c) { return c == 0 ? 0.5 : 0.1234567 * (1 + x + 4 * y); };
    struct Case {
        std::vector<ExrChannelSpec> channels;
        bool alpha;
    };
    const Case cases[] = {
        {{{"Y", FLOAT}}, false},
        {{{"A", FLOAT}, {"Y", FLOAT}}, true},
        // The luminance wins over colour channels, as in OpenEXR's RGBA interface.
        {{{"R", FLOAT}, {"Y", FLOAT}}, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.channels.size());
        const std::string path = dir.file("y.exr");
        writeExr(path, 4, 2, c.channels, value);
        const ImageInfo info(path);
        ASSERT_EQ(info.numBands(), 2);
        ASSERT_EQ(info.numExtraBands(), 1);
        EXPECT_TRUE(info.isGrayscale());
        const std::vector<double> samples = readAll(info);
        const int yChannel = c.channels.size() == 1 ? 0 : 1;
        for (int y = 0; y < 2; ++y) {
            for (int x = 0; x < 4; ++x) {
                EXPECT_EQ(samples[(y * 4 + x) * 2], static_cast<float>(value(x, y, yChannel)));
                // Alpha is stored only in the second case, as channel 0 with 0.5. Without an A
                // channel the second band must be opaque, 1.0.
                EXPECT_EQ(samples[(y * 4 + x) * 2 + 1], c.alpha ? 0.5 : 1.0);
            }
        }
    }
    writeLuminanceExr(dir.file("l.exr"), 6, 5, false);
    int width = 0;
    int height = 0;
    const std::vector<float> rgba = readRgbaExr(dir.file("l.exr"), width, height);
    const std::vector<double> samples = readAll(ImageInfo(dir.file("l.exr")));
    ASSERT_EQ(samples.size() * 2, rgba.size());
    // Gray with alpha has two samples per pixel and RGBA four, so i * 2 is the red of the same
    // pixel: for pixel 3, i = 6 and rgba[12]. Red is enough to compare because a gray pixel has
    // equal colours.
    for (size_t i = 0; i < samples.size(); i += 2) EXPECT_EQ(samples[i], rgba[i * 2]) << i;
}

TEST(ExrFile, UintChannelsAreRefused) {
    ScratchDirectory dir;
    const std::string path = dir.file("u.exr");
    writeExr(path, 3, 2, {{"B", FLOAT}, {"G", FLOAT}, {"R", UINT}}, [](int x, int, int) { return x; });
    try {
        // The refusal has to come from the constructor, before a reader exists. An exception of
        // another type is not caught below and fails the test.
        ImageInfo info(path);
        FAIL() << "read";
    } catch (const UnsupportedImageVariant& e) {
        EXPECT_STREQ(e.what(), "OpenEXR with UINT samples in channel \"R\" is not supported");
    }
}

}  // namespace
