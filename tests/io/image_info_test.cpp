// Layer names and the image-information record.
#include <string>

#include <gtest/gtest.h>
#include <vigra/error.hxx>

#include "cli/settings.h"
#include "io/image_info.h"
#include "support/image_fixtures.h"

namespace {

// Checks how a name splits into file and layer, and what ImageInfo reports for files written by
// the fixtures. The helper below wraps a message in the text that VIGRA puts around a failed
// precondition, so refusals can be compared in full. The file tests follow one path: write a file,
// construct ImageInfo from its name and read the getters; refusals come out of the constructor.
// Fixtures are often changed and written again, so settings carry over from one file to the next
// within a test.
std::string preconditionText(const std::string& message) { return "\nPrecondition violation!\n" + message + "\n"; }

// The number may have a leading blank or a sign, and -1 wraps round to the largest unsigned value,
// 4294967295. Nothing after the tilde means layer 0.
TEST(SplitFilename, Accepted) {
    struct Case {
        const char* name;
        const char* file;
        unsigned layer;
    } const cases[] = {{"a.tif", "a.tif", 0},    {"a.tif~3", "a.tif", 3},     {"a.tif~", "a.tif", 0},
                       {"~3", "", 3},            {"", "", 0},                 {"a.tif~ 3", "a.tif", 3},
                       {"a.tif~+3", "a.tif", 3}, {"a.tif~-1", "a.tif", 4294967295u},
                       {"a.tif~4294967295", "a.tif", 4294967295u}};
    for (const Case& c : cases) {
        const auto split = split_filename(c.name);
        EXPECT_EQ(split.first, c.file) << c.name;
        EXPECT_EQ(split.second, c.layer) << c.name;
    }
}

// The split is at the first tilde, so "a.tif~1~2" leaves "1~2", which has garbage after the 1. A
// blank alone is refused although an empty suffix is accepted, and 4294967296 is one more than 32
// bits hold.
TEST(SplitFilename, Refused) {
    struct Case {
        const char* name;
        const char* message;
    } const cases[] = {{"a.tif~3x", "codecmanager: split_filename: trailing garbage"},
                       {"a.tif~1~2", "codecmanager: split_filename: trailing garbage"},
                       {"a~1.tif", "codecmanager: split_filename: trailing garbage"},
                       {"a.tif~x", "codecmanager: split_filename: trailing garbage"},
                       {"a.tif~ ", "codecmanager: split_filename: trailing garbage"},
                       {"a.tif~99999999999", "codecmanager: split_filename: numeric conversion failed"},
                       {"a.tif~4294967296", "codecmanager: split_filename: numeric conversion failed"}};
    for (const Case& c : cases) {
        try {
            split_filename(c.name);
            // Reached only when nothing was thrown; without it an accepted name would pass
            // unnoticed.
            ADD_FAILURE() << c.name << " was accepted";
        } catch (const vigra::PreconditionViolation& e) {
            EXPECT_EQ(e.what(), preconditionText(c.message)) << c.name;
        }
    }
}

TEST(SplitFilename, MakeLayerFilename) {
    // Layers count from 0, and the suffix is written even for layer 0.
    EXPECT_EQ(makeLayerFilename("stack.tif", 0), "stack.tif~0");
    EXPECT_EQ(makeLayerFilename("stack.tif", 12), "stack.tif~12");
}

class ImageInfoTest : public ::testing::Test {
protected:
    void SetUp() override { resetGlobalSettings(); }
    void TearDown() override { resetGlobalSettings(); }
    ScratchDirectory dir;
};

TEST_F(ImageInfoTest, TiffPixelTypesBandsAndAlpha) {
    const char* types[] = {"UINT8", "INT8", "UINT16", "INT16", "UINT32", "INT32", "FLOAT", "DOUBLE"};
    for (const char* type : types) {
        for (int colour : {1, 3}) {
            for (int alpha : {0, 1}) {
                TiffFixture f;
                f.pixelType = type;
                f.width = 5;
                f.height = 2;
                f.colourBands = colour;
                f.extraBands = alpha;
                const std::string path = dir.file("t.tif");
                writeTiff(path, f);
                ImageInfo info(path);
                EXPECT_EQ(info.getFileType(), "TIFF");
                EXPECT_EQ(info.getPixelType(), type);
                EXPECT_EQ(info.width(), 5);
                EXPECT_EQ(info.height(), 2);
                // The alpha band counts in numBands as well: colour 3 with alpha 1 gives 4 bands,
                // of which 1 is extra.
                EXPECT_EQ(info.numBands(), colour + alpha);
                EXPECT_EQ(info.numExtraBands(), alpha);
                EXPECT_EQ(info.isColor(), colour == 3);
                EXPECT_EQ(info.numLayers(), 1u);
            }
        }
    }
}

TEST_F(ImageInfoTest, PositionResolutionAndProfile) {
    TiffFixture f;
    f.xResolution = 150.0f;
    f.yResolution = 300.0f;
    f.writePosition = true;
    f.xPosition = 2.0f;   // inches: 300 pixels at 150 dpi
    f.yPosition = 0.25f;  // 75 pixels at 300 dpi
    f.icc = smallIccProfile();
    writeTiff(dir.file("p.tif"), f);
    ImageInfo info(dir.file("p.tif"));
    EXPECT_EQ(info.getPosition(), vigra::Diff2D(300, 75));
    EXPECT_EQ(info.getXResolution(), 150.0f);
    EXPECT_EQ(info.getYResolution(), 300.0f);
    // This is an ASSERT because std::equal below reads as many bytes from the reported profile as
    // the expected one has.
    ASSERT_EQ(info.getICCProfile().size(), f.icc.size());
    EXPECT_TRUE(std::equal(f.icc.begin(), f.icc.end(), info.getICCProfile().begin()));

    f.resolutionUnit = 3;  // centimetres: 100 dots per cm are 254 dpi
    f.xResolution = f.yResolution = 100.0f;
    f.xPosition = 1.5f;
    f.icc.clear();
    writeTiff(dir.file("cm.tif"), f);
    ImageInfo cm(dir.file("cm.tif"));
    EXPECT_FLOAT_EQ(cm.getXResolution(), 254.0f);
    // The position is in the resolution unit, so 1.5 cm at 100 dots per cm is 150 pixels; the
    // conversion to dpi must not enter here.
    EXPECT_EQ(cm.getPosition().x, 150);
    EXPECT_TRUE(cm.getICCProfile().empty());

    // A position beyond the coordinate range is refused, not converted with undefined results.
    f.resolutionUnit = 2;
    f.xResolution = f.yResolution = 300.0f;
    // The coordinates are ints and end at 2147483647.
    f.xPosition = 1.0e8f;  // 3e10 pixels
    writeTiff(dir.file("far.tif"), f);
    try {
        ImageInfo far(dir.file("far.tif"));
        ADD_FAILURE() << "position accepted";
    } catch (const vigra::PreconditionViolation& e) {
        EXPECT_EQ(e.what(), preconditionText("TIFF image position outside the supported coordinate range."));
    }

    TiffFixture plain;
    writeTiff(dir.file("plain.tif"), plain);
    ImageInfo none(dir.file("plain.tif"));
    // A file without resolution reports 0, not a default, and without a position it starts at the
    // origin.
    EXPECT_EQ(none.getXResolution(), 0.0f);
    EXPECT_EQ(none.getPosition(), vigra::Diff2D(0, 0));
}

TEST_F(ImageInfoTest, LayersOfAMultiDirectoryFile) {
    std::vector<TiffFixture> layers(3);
    layers[1].width = 7;
    layers[2].pixelType = "UINT16";
    const std::string path = dir.file("stack.tif");
    writeTiff(path, layers);
    EXPECT_EQ(ImageInfo(path).numLayers(), 3u);
    // Without a suffix the first directory is used, the same as with ~0.
    EXPECT_EQ(ImageInfo(path).width(), 4);
    ImageInfo second(path + "~1");
    EXPECT_EQ(second.numLayers(), 3u);
    EXPECT_EQ(second.width(), 7);
    EXPECT_EQ(second.getFileName(), path + "~1");
    EXPECT_EQ(ImageInfo(path + "~2").getPixelType(), "UINT16");
    EXPECT_EQ(ImageInfo(path + "~0").width(), 4);
    try {
        // Three layers are numbered 0 to 2. The message names the file without its suffix, unlike
        // getFileName above.
        ImageInfo beyond(path + "~5");
        ADD_FAILURE();
    } catch (const vigra::PreconditionViolation& e) {
        EXPECT_EQ(e.what(), preconditionText("Unable to select layer 5 of file '" + path + "'."));
    }
}

TEST_F(ImageInfoTest, TiledSeparateAndImplicitAlpha) {
    TiffFixture f;
    f.tiled = true;
    f.separatePlanes = true;
    f.colourBands = 3;
    f.extraBands = 1;
    // TIFF tile sides are multiples of 16, so 20 by 17 leaves the tiles at the right and bottom
    // edges partly filled.
    f.width = 20;
    f.height = 17;
    writeTiff(dir.file("tiled.tif"), f);
    ImageInfo tiled(dir.file("tiled.tif"));
    EXPECT_EQ(tiled.width(), 20);
    EXPECT_EQ(tiled.numExtraBands(), 1);

    f.tiled = false;
    f.separatePlanes = false;
    // The file still has four samples per pixel but no longer says what the fourth is. ImageInfo
    // has to take the sample beyond the three colours as alpha.
    f.declareExtraSamples = false;
    writeTiff(dir.file("implicit.tif"), f);
    ImageInfo implicit(dir.file("implicit.tif"));
    EXPECT_EQ(implicit.numBands(), 4);
    EXPECT_EQ(implicit.numExtraBands(), 1);
    EXPECT_TRUE(implicit.isColor());
}

TEST_F(ImageInfoTest, AssociatedAlphaWarning) {
    TiffFixture f;
    f.extraBands = 1;
    f.extraSampleKind = 1;
    writeTiff(dir.file("assoc.tif"), f);
    // The warning is printed by the constructor, so capturing has to start before it.
    testing::internal::CaptureStderr();
    ImageInfo info(dir.file("assoc.tif"));
    EXPECT_EQ(testing::internal::GetCapturedStderr(),
              "WARNING: TIFFDecoderImpl::init(): associated alpha treated as unassociated alpha!\n");
    EXPECT_EQ(info.numExtraBands(), 1);
    // The flag is global and silences the warning for the very same file, so it is set before the
    // second ImageInfo is built.
    GimpAssociatedAlphaHack = true;
    testing::internal::CaptureStderr();
    ImageInfo quiet(dir.file("assoc.tif"));
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
}

TEST_F(ImageInfoTest, OtherFormatsGoThroughTheLibrary) {
    auto pattern = [](int x, int y, int b) { return 10.0 * x + y + b; };
    writePng8(dir.file("a.png"), 6, 4, 3, true, pattern);
    ImageInfo png(dir.file("a.png"));
    EXPECT_EQ(png.getFileType(), "PNG");
    EXPECT_EQ(png.getPixelType(), "UINT8");
    EXPECT_EQ(png.width(), 6);
    EXPECT_EQ(png.numBands(), 4);
    EXPECT_EQ(png.numExtraBands(), 1);
    EXPECT_EQ(png.numLayers(), 1u);

    // The type comes from the first bytes, not from the name.
    writePng8(dir.file("x.tif"), 3, 3, 1, false, pattern);
    ImageInfo disguised(dir.file("x.tif"));
    EXPECT_EQ(disguised.getFileType(), "PNG");
    EXPECT_TRUE(disguised.isGrayscale());

    writeJpeg8(dir.file("photo.jpg"), 8, 8, 3, pattern);
    ImageInfo jpeg(dir.file("photo.jpg"));
    EXPECT_EQ(jpeg.getFileType(), "JPEG");
    EXPECT_EQ(jpeg.numExtraBands(), 0);
    // readMagicBytes looks past the layer suffix and finds the JPEG, but ImageInfo refuses the
    // name: even layer 0 cannot be selected in such a file.
    EXPECT_EQ(readMagicBytes(dir.file("photo.jpg~0")), "JPEG");
    EXPECT_THROW(ImageInfo(dir.file("photo.jpg~0")), vigra::PreconditionViolation);
}

TEST_F(ImageInfoTest, UnreadableFiles) {
    struct Case {
        std::string name;
        std::string message;
    };
    writeBytes(dir.file("notes.txt"), "just some text\n");
    // These are only two bytes of the four-byte TIFF signature, so the type cannot be told.
    writeBytes(dir.file("short"), "II");
    // The second missing name has a layer suffix, and the message gives the file without it.
    const Case cases[] = {
        {dir.file("missing.tif"), "Unable to open file '" + dir.file("missing.tif") + "' (bad stream)."},
        {dir.file("missing.tif~2"), "Unable to open file '" + dir.file("missing.tif") + "' (bad stream)."},
        {dir.file("notes.txt"), "did not find a matching file type."},
        {dir.file("short"), "did not find a matching file type."},
    };
    for (const Case& c : cases) {
        try {
            ImageInfo info(c.name);
            ADD_FAILURE() << c.name;
        } catch (const vigra::PreconditionViolation& e) {
            EXPECT_EQ(e.what(), preconditionText(c.message)) << c.name;
        }
    }
    // A TIFF header whose first directory is cut off: libtiff cannot open it.
    writeBytes(dir.file("cut.tif"), std::string("II*\0\x08\0\0\0", 8));
    // libtiff may print its own error while opening; capturing keeps it out of the test output,
    // and the text is dropped below.
    testing::internal::CaptureStderr();
    try {
        ImageInfo info(dir.file("cut.tif"));
        ADD_FAILURE();
    } catch (const vigra::PreconditionViolation& e) {
        EXPECT_EQ(e.what(), preconditionText("Unable to open file '" + dir.file("cut.tif") + "'."));
    }
    testing::internal::GetCapturedStderr();
}

}  // namespace
