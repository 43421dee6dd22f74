// Loading one input: placement in the box, alpha threshold, range mapping, messages, failures.
#include <cmath>
#include <limits>
#include <list>
#include <memory>
#include <random>

#include <gtest/gtest.h>
#include <vigra/basicimage.hxx>
#include <vigra/error.hxx>
#include <vigra/impex.hxx>
#include <vigra/rgbvalue.hxx>

#include "cli/settings.h"
#include "io/image_info.h"
#include "io/image_reader.h"
#include "io/load_image.h"
#include "support/image_fixtures.h"

namespace {

// Coverage mask loaded beside each image. The tests expect 255 where an opaque input pixel lies
// and 0 for transparent pixels and for box area outside the input.
typedef vigra::BasicImage<vigra::UInt8> Alpha;

// Tests change the global Verbose, so the settings are reset on both sides of each test. TearDown
// also runs after a failed ASSERT has left a test early, so a changed verbosity does not leak into
// the next test.
class LoadImageTest : public ::testing::Test {
protected:
    void SetUp() override { resetGlobalSettings(); }
    void TearDown() override { resetGlobalSettings(); }

    // Loads one file into images of the given box; returns the bounding box.
    template <class Image>
    vigra::Rect2D load(const std::string& path, const vigra::Rect2D& box, std::unique_ptr<Image>& image,
                       std::unique_ptr<Alpha>& alpha) {
        // The list holds plain pointers, so info has to stay alive until assembleNextImage
        // returns.
        ImageInfo info(path);
        std::list<ImageInfo*> list{&info};
        // Filled with an unlikely rectangle so that a call which forgets to set the bounds shows
        // up in the caller's comparison.
        vigra::Rect2D bounds(1, 2, 3, 4);
        std::pair<Image*, Alpha*> result = assembleNextImage<Image, Alpha>(list, box, bounds);
        // The pair carries raw pointers that the caller must free, so both go straight into the
        // caller's smart pointers. If the load throws, these lines are not reached and the
        // pointers keep what they held before.
        image.reset(result.first);
        alpha.reset(result.second);
        // A successful load takes its entry off the list; Failures checks the opposite case, where
        // the entry stays.
        EXPECT_TRUE(list.empty());
        return bounds;
    }

    ScratchDirectory dir;
};

// With nothing to load the call returns two null pointers, prints nothing and leaves the bounds as
// they were, which is why they start from recognisable values here.
TEST_F(LoadImageTest, EmptyListChangesNothing) {
    std::list<ImageInfo*> list;
    vigra::Rect2D bounds(1, 2, 3, 4);
    testing::internal::CaptureStderr();
    auto result = assembleNextImage<vigra::BasicImage<float>, Alpha>(list, vigra::Rect2D(0, 0, 5, 5), bounds);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
    EXPECT_EQ(result.first, nullptr);
    EXPECT_EQ(result.second, nullptr);
    EXPECT_EQ(bounds, vigra::Rect2D(1, 2, 3, 4));
}

TEST_F(LoadImageTest, InputWithoutAlphaInsideALargerBox) {
    TiffFixture f;
    f.width = 100;
    f.height = 50;
    // The TIFF position is given in resolution units, so the pixel offset is position times
    // resolution: 3.0 * 10 = 30 and 2.0 * 10 = 20.
    f.xResolution = f.yResolution = 10.0f;
    f.writePosition = true;
    f.xPosition = 3.0f;  // 30 pixels
    f.yPosition = 2.0f;  // 20 pixels
    f.sample = [](int x, int y, int) { return (x + y) % 256; };
    writeTiff(dir.file("in.tif"), f);
    Verbose = 4;
    std::unique_ptr<vigra::BasicImage<vigra::UInt8>> image;
    std::unique_ptr<Alpha> alpha;
    testing::internal::CaptureStderr();
    // The box starts at (10, 10), so the input at (30, 20) lands at (20, 10) inside the image. The
    // returned bounds are relative to the box in the same way, with an exclusive lower right
    // corner: 20 + 100 = 120 and 10 + 50 = 60.
    const vigra::Rect2D bounds = load(dir.file("in.tif"), vigra::Rect2D(10, 10, 150, 90), image, alpha);
    EXPECT_EQ(testing::internal::GetCapturedStderr(),
              "quiven: info: loading next image: " + dir.file("in.tif") +
                  " 1/1\nquiven: info: assembled images bounding box: [(20, 10) to (120, 60) = (100x50)]\n");
    EXPECT_EQ(bounds, vigra::Rect2D(20, 10, 120, 60));
    // The image takes the size of the box, not of the input: 150 - 10 = 140 by 90 - 10 = 80.
    EXPECT_EQ(image->width(), 140);
    EXPECT_EQ(image->height(), 80);
    for (int y = 0; y < 80; ++y) {
        for (int x = 0; x < 140; ++x) {
            const bool inside = x >= 20 && x < 120 && y >= 10 && y < 60;
            // A file without an alpha band counts as opaque over its whole area, and the margin
            // around it stays 0 in both mask and image.
            ASSERT_EQ((*alpha)(x, y), inside ? 255 : 0) << x << "," << y;
            ASSERT_EQ((*image)(x, y), inside ? (x - 20 + y - 10) % 256 : 0) << x << "," << y;
        }
    }
}

// When no pixel passes the alpha threshold the bounds become the empty rectangle (0, 0, 0, 0)
// instead of keeping their old value, and the box line is still printed.
TEST_F(LoadImageTest, TransparentInputAndQuietVerbosity) {
    TiffFixture f;
    f.extraBands = 1;
    f.sample = [](int, int, int band) { return band == 1 ? 0.0 : 9.0; };
    writeTiff(dir.file("clear.tif"), f);
    Verbose = 4;
    std::unique_ptr<vigra::BasicImage<vigra::UInt8>> image;
    std::unique_ptr<Alpha> alpha;
    testing::internal::CaptureStderr();
    EXPECT_EQ(load(dir.file("clear.tif"), vigra::Rect2D(0, 0, 4, 3), image, alpha), vigra::Rect2D(0, 0, 0, 0));
    const std::string err = testing::internal::GetCapturedStderr();
    EXPECT_NE(err.find("bounding box: [(0, 0) to (0, 0) = (0x0)]\n"), std::string::npos) << err;
    // Colour is stored whatever the alpha says: the pixel keeps its 9 although the mask marks it
    // transparent.
    EXPECT_EQ((*image)(1, 1), 9);

    // At verbosity 0 both the loading line and the bounding box line disappear.
    Verbose = 0;
    testing::internal::CaptureStderr();
    load(dir.file("clear.tif"), vigra::Rect2D(0, 0, 4, 3), image, alpha);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
}

// The "~2" suffix counts layers from zero while the message counts from one, so it reads 3/5 for a
// stack of five. The file name in the message comes without the suffix. Verbose is left at its
// reset value, which prints the loading line but not the bounding box line.
TEST_F(LoadImageTest, LayerLineNamesFileAndLayer) {
    std::vector<TiffFixture> layers(5);
    writeTiff(dir.file("stack.tif"), layers);
    ImageInfo info(dir.file("stack.tif") + "~2");
    std::list<ImageInfo*> list{&info};
    vigra::Rect2D bounds;
    testing::internal::CaptureStderr();
    auto result = assembleNextImage<vigra::BasicImage<vigra::UInt8>, Alpha>(list, vigra::Rect2D(0, 0, 4, 3), bounds);
    EXPECT_EQ(testing::internal::GetCapturedStderr(),
              "quiven: info: loading next image: " + dir.file("stack.tif") + " 3/5\n");
    // This test calls assembleNextImage directly rather than through load, so it has to free both
    // results itself.
    delete result.first;
    delete result.second;
}

// Alpha threshold by file type and working type.
TEST_F(LoadImageTest, AlphaThreshold) {
    TiffFixture f8;
    f8.width = 6;
    f8.height = 1;
    f8.extraBands = 1;
    // The values sit around half of 255. Integer halving gives 255 / 2 = 127, and 127 already
    // counts as opaque in the integer runs, while 126 does not.
    const double alpha8[] = {0, 126, 127, 128, 255, 200};
    f8.sample = [&](int x, int, int band) { return band == 1 ? alpha8[x] : 1.0; };
    writeTiff(dir.file("a8.tif"), f8);
    std::unique_ptr<Alpha> alpha;
    {
        std::unique_ptr<vigra::BasicImage<vigra::UInt8>> image;
        load(dir.file("a8.tif"), vigra::Rect2D(0, 0, 6, 1), image, alpha);
        const int expected[] = {0, 0, 255, 255, 255, 255};
        for (int x = 0; x < 6; ++x) EXPECT_EQ((*alpha)(x, 0), expected[x]) << "UINT8 run " << x;
    }
    {
        // A wider integer working type does not move the threshold of an 8-bit file: 127 is still
        // opaque.
        std::unique_ptr<vigra::BasicImage<vigra::UInt16>> image;
        load(dir.file("a8.tif"), vigra::Rect2D(0, 0, 6, 1), image, alpha);
        EXPECT_EQ((*alpha)(2, 0), 255);
    }
    {
        std::unique_ptr<vigra::BasicImage<float>> image;
        load(dir.file("a8.tif"), vigra::Rect2D(0, 0, 6, 1), image, alpha);
        // In a floating-point run 127 falls below the exact half of 127.5 and turns transparent,
        // so 128 is the first opaque value. The same file thus gives a different mask from the
        // UINT8 run at x = 2.
        const int expected[] = {0, 0, 0, 255, 255, 255};
        for (int x = 0; x < 6; ++x) EXPECT_EQ((*alpha)(x, 0), expected[x]) << "FLOAT run " << x;
    }
    TiffFixture ff = f8;
    ff.pixelType = "FLOAT";
    // Floating-point alpha is opaque from 0.5 to 1.0 with both ends included. Values outside 0 to
    // 1 are transparent, so 1.5 gives 0 just as -0.5 does.
    const double alphaF[] = {0.49, 0.5, 1.0, 1.5, -0.5, 0.75};
    ff.sample = [&](int x, int, int band) { return band == 1 ? alphaF[x] : 0.5; };
    writeTiff(dir.file("af.tif"), ff);
    // The float and double runs must agree, since the threshold for this file is the same in both.
    for (int run = 0; run < 2; ++run) {
        if (run == 0) {
            std::unique_ptr<vigra::BasicImage<float>> image;
            load(dir.file("af.tif"), vigra::Rect2D(0, 0, 6, 1), image, alpha);
        } else {
            std::unique_ptr<vigra::BasicImage<double>> image;
            load(dir.file("af.tif"), vigra::Rect2D(0, 0, 6, 1), image, alpha);
        }
        const int expected[] = {0, 255, 255, 0, 0, 255};
        for (int x = 0; x < 6; ++x) EXPECT_EQ((*alpha)(x, 0), expected[x]) << run << " " << x;
    }
    TiffFixture fs = f8;
    fs.pixelType = "INT16";
    // For signed samples the threshold is half the positive maximum, 32767 / 2 = 16383, not the
    // middle of the whole range. Negative alpha is transparent.
    const double alphaS[] = {-1, 16382, 16383, 32767, -32768, 20000};
    fs.sample = [&](int x, int, int band) { return band == 1 ? alphaS[x] : 0.0; };
    writeTiff(dir.file("as.tif"), fs);
    std::unique_ptr<vigra::BasicImage<vigra::Int16>> image;
    load(dir.file("as.tif"), vigra::Rect2D(0, 0, 6, 1), image, alpha);
    const int expected[] = {0, 0, 255, 255, 0, 255};
    for (int x = 0; x < 6; ++x) EXPECT_EQ((*alpha)(x, 0), expected[x]) << "INT16 " << x;
}

// Loads a one-row file into a box one pixel wider than the file and returns the row as doubles,
// which hold the samples of these working types exactly. The extra last entry shows what uncovered
// box area contains. Verbose is silenced for the load and then put back, so the helper leaves the
// caller's setting alone.
template <class Image>
std::vector<double> loadRow(const std::string& path, int width) {
    ImageInfo info(path);
    std::list<ImageInfo*> list{&info};
    vigra::Rect2D bounds;
    const int saved = Verbose;
    Verbose = 0;
    auto result = assembleNextImage<Image, Alpha>(list, vigra::Rect2D(0, 0, width + 1, 1), bounds);
    Verbose = saved;
    std::vector<double> row;
    for (int x = 0; x <= width; ++x) row.push_back(static_cast<double>((*result.first)(x, 0)));
    delete result.first;
    delete result.second;
    return row;
}

// Writes the values as a single gray row of the given pixel type. The file is named after the
// type, so a second call with the same type in one directory replaces the first file. The lambda
// captures the values by copy and so does not depend on the caller's vector.
std::string rowFile(ScratchDirectory& dir, const std::string& type, const std::vector<double>& values) {
    TiffFixture f;
    f.pixelType = type;
    f.width = static_cast<int>(values.size());
    f.height = 1;
    f.sample = [values](int x, int, int) { return values[x]; };
    const std::string path = dir.file(type + ".tif");
    writeTiff(path, f);
    return path;
}

TEST_F(LoadImageTest, RangeMappingIntoTheWorkingType) {
    // The last entry of each row is the box outside the input, which stays 0.
    const std::string u8 = rowFile(dir, "UINT8", {0, 1, 128, 255});
    // The full range of the file type is stretched over the full range of the working type. From
    // UINT8 to UInt16 the factor is 65535 / 255 = 257, so 128 becomes 32896.
    EXPECT_EQ(loadRow<vigra::BasicImage<vigra::UInt16>>(u8, 4), (std::vector<double>{0, 257, 32896, 65535, 0}));
    // A signed target adds an offset: 1 * 257 - 32768 = -32511. File value 0 becomes -32768, yet
    // the uncovered last entry stays a plain 0, so the mapping must not be run over the empty part
    // of the box.
    EXPECT_EQ(loadRow<vigra::BasicImage<vigra::Int16>>(u8, 4), (std::vector<double>{-32768, -32511, 128, 32767, 0}));
    EXPECT_EQ(loadRow<vigra::BasicImage<vigra::UInt8>>(u8, 4), (std::vector<double>{0, 1, 128, 255, 0}));

    const std::string u16 = rowFile(dir, "UINT16", {0, 65535, 32768});
    // Integer files map onto 0 to 1 in a floating-point run, and the maximum must come out as
    // exactly 1.0.
    const std::vector<double> f = loadRow<vigra::BasicImage<float>>(u16, 3);
    EXPECT_EQ(f[0], 0.0);
    EXPECT_EQ(f[1], 1.0);
    EXPECT_FLOAT_EQ(f[2], 32768.0f / 65535.0f);

    const std::string s16 = rowFile(dir, "INT16", {-32768, 32767, 0, 1});
    // The factor is 4294967295 / 65535 = 65537, applied to the distance from the lower bound. For
    // 0 this gives 32768 * 65537 - 2147483648 = 32768.
    EXPECT_EQ(loadRow<vigra::BasicImage<vigra::Int32>>(s16, 4),
              (std::vector<double>{-2147483648.0, 2147483647.0, 65537.0 * 32768 - 2147483648.0,
                                   65537.0 * 32769 - 2147483648.0, 0}));

    // A "UINT32" file in an "INT32" run: bounds beyond the working type still map correctly.
    const std::string u32 = rowFile(dir, "UINT32", {0, 4294967295.0, 2147483648.0});
    EXPECT_EQ(loadRow<vigra::BasicImage<vigra::Int32>>(u32, 3),
              (std::vector<double>{-2147483648.0, 2147483647.0, 0.0, 0}));

    const std::string fl = rowFile(dir, "FLOAT", {1.5, -0.25, 0.5});
    // Floating-point files pass through unscaled and unclamped, so 1.5 and -0.25 survive.
    EXPECT_EQ(loadRow<vigra::BasicImage<float>>(fl, 3), (std::vector<double>{1.5, -0.25, 0.5, 0}));
    EXPECT_EQ(loadRow<vigra::BasicImage<double>>(fl, 3), (std::vector<double>{1.5, -0.25, 0.5, 0}));

    const std::string s8 = rowFile(dir, "INT8", {-128, 127, 0});
    EXPECT_EQ(loadRow<vigra::BasicImage<vigra::Int8>>(s8, 3), (std::vector<double>{-128, 127, 0, 0}));
    // Signed to signed still goes from bound to bound, so zero does not stay zero: (0 + 128) * 257
    // - 32768 = 128.
    EXPECT_EQ(loadRow<vigra::BasicImage<vigra::Int16>>(s8, 3), (std::vector<double>{-32768, 32767, 128, 0}));
    const std::vector<double> d = loadRow<vigra::BasicImage<double>>(s8, 3);
    // Signed files also map onto 0 to 1 in a floating-point run: their minimum becomes 0.0, not
    // -1.0.
    EXPECT_EQ(d[0], 0.0);
    EXPECT_EQ(d[1], 1.0);
}

// Strips, tiles, contiguous and separate planes give the same pixels.
TEST_F(LoadImageTest, EveryTiffLayoutReadsTheSame) {
    TiffFixture base;
    base.pixelType = "UINT16";
    base.colourBands = 3;
    base.extraBands = 1;
    base.width = 37;
    base.height = 21;
    // Each colour sample differs from all others in the image, so a swapped band, row or column
    // shows up at once. The largest is 36 * 1000 + 20 * 10 + 2 = 36202, which fits into UINT16.
    // Every fifth column is transparent.
    base.sample = [](int x, int y, int b) { return b == 3 ? (x % 5 ? 65535.0 : 0.0) : x * 1000.0 + y * 10 + b; };
    struct Layout {
        bool tiled;
        bool separate;
        int rowsPerStrip;
        // The 21 rows do not divide by 8, so the second layout ends in a short strip of 5 rows.
        uint16_t compression;
    } const layouts[] = {{false, false, 1, 1}, {false, false, 8, 5}, {false, true, 3, 8},
                         {true, false, 0, 1},  {true, true, 0, 32773}};
    typedef vigra::BasicImage<vigra::RGBValue<vigra::UInt16>> Image;
    std::unique_ptr<Image> reference;
    std::unique_ptr<Alpha> referenceAlpha;
    int i = 0;
    for (const Layout& l : layouts) {
        TiffFixture f = base;
        f.tiled = l.tiled;
        f.separatePlanes = l.separate;
        // A value of 0, used by the tiled layouts, keeps the fixture's own setting.
        if (l.rowsPerStrip) f.rowsPerStrip = l.rowsPerStrip;
        f.compression = l.compression;
        const std::string path = dir.file("layout" + std::to_string(i++) + ".tif");
        writeTiff(path, f);
        std::unique_ptr<Image> image;
        std::unique_ptr<Alpha> alpha;
        Verbose = 0;
        load(path, vigra::Rect2D(0, 0, 37, 21), image, alpha);
        for (int y = 0; y < 21; ++y)
            for (int x = 0; x < 37; ++x) {
                // File and working type are both 16 bits wide, so the samples are expected back
                // unscaled, also in the transparent columns.
                ASSERT_EQ((*image)(x, y), vigra::RGBValue<vigra::UInt16>(x * 1000 + y * 10, x * 1000 + y * 10 + 1,
                                                                         x * 1000 + y * 10 + 2))
                    << path << " " << x << "," << y;
                ASSERT_EQ((*alpha)(x, y), x % 5 ? 255 : 0) << path;
            }
    }
}

TEST_F(LoadImageTest, PngAndJpegThroughTheLibrary) {
    // Band 3 is the alpha here and clears the column x = 1.
    writePng8(dir.file("a.png"), 3, 2, 3, true, [](int x, int y, int b) { return b == 3 ? (x == 1 ? 0 : 255) : 10 * x + y + b; });
    std::unique_ptr<vigra::BasicImage<vigra::RGBValue<vigra::UInt16>>> image;
    std::unique_ptr<Alpha> alpha;
    Verbose = 0;
    load(dir.file("a.png"), vigra::Rect2D(0, 0, 3, 2), image, alpha);
    // At (2, 1) the file holds 10 * 2 + 1 + band, that is 21, 22 and 23, and each is scaled by 257
    // from 8 to 16 bits.
    EXPECT_EQ((*image)(2, 1), vigra::RGBValue<vigra::UInt16>(21 * 257, 22 * 257, 23 * 257));
    EXPECT_EQ((*alpha)(1, 0), 0);
    EXPECT_EQ((*alpha)(2, 0), 255);

    writeJpeg8(dir.file("g.jpg"), 8, 8, 1, [](int, int, int) { return 200.0; });
    std::unique_ptr<vigra::BasicImage<vigra::UInt8>> gray;
    load(dir.file("g.jpg"), vigra::Rect2D(0, 0, 8, 8), gray, alpha);
    // JPEG is lossy, so the gray value is allowed to be off by 2. With no alpha band, the mask is
    // 255 up to the last pixel.
    EXPECT_NEAR((*gray)(3, 3), 200, 2);
    EXPECT_EQ((*alpha)(7, 7), 255);
}

TEST_F(LoadImageTest, Failures) {
    Verbose = 0;
    TiffFixture two;
    two.extraBands = 2;
    writeTiff(dir.file("two.tif"), two);
    std::unique_ptr<vigra::BasicImage<vigra::UInt8>> image;
    std::unique_ptr<Alpha> alpha;
    try {
        load(dir.file("two.tif"), vigra::Rect2D(0, 0, 4, 3), image, alpha);
        ADD_FAILURE();
    } catch (const std::runtime_error& e) {
        // The error text names the file ahead of the reason, so a user with many inputs can tell
        // which one failed.
        EXPECT_EQ(std::string(e.what()), "cannot load image \"" + dir.file("two.tif") +
                                             "\": Images with two or more alpha channel are not supported");
    }

    // A file whose pixel type is none of the eight: the range lookup refuses it before reading.
    ImageInfo odd;
    odd.setFields(dir.file("two.tif"), "TIFF", "BILEVEL", 4, 3, 1, 1, 0, vigra::Diff2D(0, 0), 0, 0,
                  ImageInfo::ICCProfile());
    std::list<ImageInfo*> list{&odd};
    vigra::Rect2D bounds;
    try {
        assembleNextImage<vigra::BasicImage<vigra::UInt8>, Alpha>(list, vigra::Rect2D(0, 0, 4, 3), bounds);
        ADD_FAILURE();
    } catch (const std::invalid_argument& e) {
        EXPECT_STREQ(e.what(), "unknown pixel type \"BILEVEL\"");
    }
    EXPECT_EQ(list.size(), 1u);  // a failed load keeps its entry

    // Truncated pixel data: the directory (placed before the pixels) survives, the strip does not.
    const std::string truncated = dir.file("truncated.tif");
    writeBytes(truncated, truncatedTiff(64, 64, 1000));
    // Inspection alone succeeds on this file; the failure comes later, when load reads the pixels.
    ImageInfo info(truncated);
    EXPECT_EQ(info.width(), 64);
    // Keeps library messages out of the test output. GoogleTest allows one stderr capture at a
    // time, so the catch block must fall through to the line that ends it.
    testing::internal::CaptureStderr();
    try {
        load(truncated, vigra::Rect2D(0, 0, 64, 64), image, alpha);
        ADD_FAILURE();
    } catch (const std::runtime_error& e) {
        EXPECT_EQ(std::string(e.what()), "cannot load image \"" + truncated + "\": Unable to read strip 0 of file '" +
                                             truncated + "'.");
    }
    testing::internal::GetCapturedStderr();
}

// Damaged files end in an exception (or load), never in a crash: bytes of small files of every
// layout are overwritten at random (fixed seed) and the files opened and read.
// A library codec whose numbers differ from the inspection's (as a decoder that reads a header
// cut short from indeterminate memory does) is refused before a row is walked.
TEST_F(LoadImageTest, CodecDisagreeingWithTheInspectionIsRefused) {
    Verbose = 0;
    const std::string path = dir.file("gray.xv");
    vigra::exportImage(vigra::srcImageRange(vigra::BImage(4, 3, vigra::UInt8(0x40))), vigra::ImageExportInfo(path.c_str()));
    const ImageInfo good(path);
    // Opening with the true inspection works, which shows that the refusals below come from the
    // altered numbers and not from the file.
    EXPECT_EQ(ImageRowReader::open(good)->bands(), 1);
    struct Case {
        int width, height, bands;
        const char* pixelType;
        const char* found;
    };
    // Each case changes exactly one number of the real 4x3 single-band UINT8 image: bands, width,
    // height or pixel type. The text also checks singular and plural, "1 band" against "3 bands".
    const Case cases[] = {
        {4, 3, 3, "UINT8", "4x3 pixels of 3 bands of UINT8"},
        {5, 3, 1, "UINT8", "5x3 pixels of 1 band of UINT8"},
        {4, 2, 1, "UINT8", "4x2 pixels of 1 band of UINT8"},
        {4, 3, 1, "UINT16", "4x3 pixels of 1 band of UINT16"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.found);
        ImageInfo info;
        // Path and file type stay true, so the decoder opens the real file and the disagreement is
        // found by comparing its numbers with these fields.
        info.setFields(path, "VIFF", c.pixelType, c.width, c.height, 1, c.bands, 0, vigra::Diff2D(0, 0), 0, 0,
                       ImageInfo::ICCProfile());
        try {
            ImageRowReader::open(info);
            ADD_FAILURE();
        } catch (const std::runtime_error& e) {
            EXPECT_EQ(std::string(e.what()), "cannot load image \"" + path +
                                                 "\": the decoder gives 4x3 pixels of 1 band of UINT8, but the "
                                                 "file's inspection found " + c.found);
        }
    }
}

TEST_F(LoadImageTest, DamagedFilesFailCleanly) {
    Verbose = 0;
    std::vector<TiffFixture> fixtures(4);
    fixtures[0].pixelType = "UINT16";
    fixtures[0].colourBands = 3;
    fixtures[0].extraBands = 1;
    fixtures[1].tiled = true;
    fixtures[1].width = 33;
    fixtures[1].height = 20;
    fixtures[2].separatePlanes = true;
    fixtures[2].colourBands = 3;
    fixtures[2].compression = 8;
    fixtures[2].rowsPerStrip = 2;
    fixtures[3].pixelType = "FLOAT";
    fixtures[3].compression = 5;
    fixtures[3].extraBands = 1;
    std::mt19937 random(12345);
    testing::internal::CaptureStderr();
    int failures = 0;
    for (size_t f = 0; f < fixtures.size(); ++f) {
        const std::string clean = dir.file("clean.tif");
        writeTiff(clean, fixtures[f]);
        const std::string bytes = readBytes(clean);
        for (int round = 0; round < 60; ++round) {
            std::string damaged = bytes;
            // Overwrites one to four bytes. A position may be drawn twice or receive its old
            // value, so a round can leave the file unchanged.
            const int flips = 1 + static_cast<int>(random() % 4);
            for (int i = 0; i < flips; ++i) damaged[random() % damaged.size()] = static_cast<char>(random());
            // Every fifth round also cuts the file to a random length, possibly zero.
            if (round % 5 == 0) damaged.resize(random() % damaged.size());
            const std::string path = dir.file("damaged.tif");
            writeBytes(path, damaged);
            try {
                ImageInfo info(path);
                // A damaged header can claim enormous dimensions, and the box below would allocate
                // that many pixels. Such rounds are skipped and do not count as failures.
                if (info.width() > 4096 || info.height() > 4096) continue;
                // The box follows the position and size that the file claims, so the input fills
                // it even when the damage has moved it.
                const vigra::Rect2D box(vigra::Point2D(info.getPosition()), info.size());
                if (info.isColor()) {
                    std::unique_ptr<vigra::BasicImage<vigra::RGBValue<double>>> image;
                    std::unique_ptr<Alpha> alpha;
                    load(path, box, image, alpha);
                } else {
                    std::unique_ptr<vigra::BasicImage<double>> image;
                    std::unique_ptr<Alpha> alpha;
                    load(path, box, image, alpha);
                }
            } catch (const std::exception&) {
                ++failures;
            }
        }
    }
    testing::internal::GetCapturedStderr();
    // Guards against a loop that damages nothing: at least one of the 240 rounds has to be
    // rejected.
    EXPECT_GT(failures, 0);
}

}  // namespace
