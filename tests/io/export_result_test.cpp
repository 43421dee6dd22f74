// Narrowing, rescaling and exporting the result; the files are read back with plain libtiff or
// VIGRA's own codecs.
#include <limits>
#include <memory>
#include <string>

#include <gtest/gtest.h>
#include <vigra/basicimage.hxx>
#include <vigra/impex.hxx>
#include <vigra/rgbvalue.hxx>

#include "cli/settings.h"
#include "io/export_result.h"
#include "io/file_error.h"
#include "io/load_image.h"
#include "support/image_fixtures.h"

namespace {

// Exports small images with masks through narrowAndExportResult, reads the files back and compares
// samples, alpha and tags, along with the messages on stderr and the global OutputIsValid.
// exportRow does the whole round trip for one-row gray images, which the tests of the narrowing,
// rescaling and as-is branches use; the message, or its absence, tells which branch ran. The other
// tests build their own images for tags, compression, further formats, several strips and
// failures. The fixture resets the global state before each test and keeps the files in a scratch
// directory.
typedef vigra::BasicImage<vigra::UInt8> Mask;

class ExportResultTest : public ::testing::Test {
protected:
    void SetUp() override {
        resetGlobalSettings();
        // A successful export sets this flag, so a true left by an earlier test would hide an
        // export that fails to set it and would upset the test of failures.
        OutputIsValid = false;
    }
    void TearDown() override { resetGlobalSettings(); }

    // The pixel type is not checked here: "UINT12" passes as well and is refused only by
    // narrowAndExportResult.
    vigra::ImageExportInfo info(const std::string& name, const std::string& pixelType) {
        vigra::ImageExportInfo i(dir.file(name).c_str());
        i.setPixelType(pixelType.c_str());
        return i;
    }

    // Exports a one-row gray image of the given values with a mask that is 0 at the last pixel;
    // returns stderr and the samples read back.
    template <class Sample>
    std::string exportRow(const std::vector<double>& values, const std::string& outputType,
                          std::vector<double>& samples, std::vector<double>& alpha) {
        // The values must fit Sample, and there must be at least one, because the last pixel is
        // addressed below. A double holds each 32-bit integer exactly, so the integer cases lose
        // nothing on the way in or out.
        vigra::BasicImage<Sample> image(static_cast<int>(values.size()), 1);
        for (size_t i = 0; i < values.size(); ++i) image(static_cast<int>(i), 0) = static_cast<Sample>(values[i]);
        // 200 is neither 0 nor the maximum, so a mask copied straight into the alpha channel would
        // show up: the tests expect full opacity for it.
        Mask mask(static_cast<int>(values.size()), 1, vigra::UInt8(200));
        mask(static_cast<int>(values.size()) - 1, 0) = 0;
        const vigra::ImageExportInfo out = info("row.tif", outputType);
        testing::internal::CaptureStderr();
        narrowAndExportResult(out, std::make_pair(&image, &mask));
        const std::string err = testing::internal::GetCapturedStderr();
        const TiffContents back = readTiffBack(dir.file("row.tif"));
        samples.clear();
        alpha.clear();
        for (size_t i = 0; i < values.size(); ++i) {
            // Band 0 is the gray sample and band 1 the alpha. The sample of the masked last pixel
            // is returned too, since the export converts it like the others: an Int16 0 arrives as
            // 128 in a "UINT8" file although its alpha is 0.
            samples.push_back(back.layers[0].at(static_cast<int>(i), 0, 0));
            alpha.push_back(back.layers[0].at(static_cast<int>(i), 0, 1));
        }
        return err;
    }

    ScratchDirectory dir;
};

TEST_F(ExportResultTest, RgbAsIsWithAlphaResolutionPositionProfile) {
    typedef vigra::RGBValue<vigra::UInt8> P;
    vigra::BasicImage<P> image(3, 2);
    Mask mask(3, 2, vigra::UInt8(0));
    for (int y = 0; y < 2; ++y)
        for (int x = 0; x < 3; ++x) image(x, y) = P(x, y, 100 + x + y);
    // The smallest and the largest non-zero mask value must both come out as alpha 255.
    mask(0, 0) = 1;
    mask(2, 1) = 255;
    vigra::ImageExportInfo out = info("out.tif", "UINT8");
    out.setXResolution(150.0f);
    out.setYResolution(300.0f);
    out.setPosition(vigra::Diff2D(30, 60));
    const std::vector<unsigned char> icc = smallIccProfile();
    out.setICCProfile(vigra::ImageExportInfo::ICCProfile(icc.begin(), icc.end()));
    testing::internal::CaptureStderr();
    narrowAndExportResult(out, std::make_pair(&image, &mask));
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
    EXPECT_TRUE(OutputIsValid);

    const TiffContents back = readTiffBack(dir.file("out.tif"));
    ASSERT_EQ(back.layers.size(), 1u);
    const TiffLayerContents& l = back.layers[0];
    EXPECT_EQ(l.samplesPerPixel, 4);
    EXPECT_EQ(l.bitsPerSample, 8);
    EXPECT_EQ(l.compression, 1);
    // In TIFF, 2 marks the extra sample as unassociated alpha, meaning that the colours are not
    // multiplied by it.
    EXPECT_EQ(l.extraSampleKinds, std::vector<uint16_t>{2});
    EXPECT_EQ(l.xResolution, 150.0f);
    EXPECT_EQ(l.yResolution, 300.0f);
    EXPECT_EQ(l.resolutionUnit, 2);
    // TIFF stores positions in resolution units, here inches: 30 / 150 and 60 / 300 both give 0.2.
    // Different resolutions per axis would expose a mix-up of the two.
    EXPECT_FLOAT_EQ(l.xPosition, 0.2f);
    EXPECT_FLOAT_EQ(l.yPosition, 0.2f);
    EXPECT_EQ(l.icc, icc);
    for (int y = 0; y < 2; ++y)
        for (int x = 0; x < 3; ++x) {
            EXPECT_EQ(l.at(x, y, 0), x);
            EXPECT_EQ(l.at(x, y, 1), y);
            EXPECT_EQ(l.at(x, y, 2), 100 + x + y);
            EXPECT_EQ(l.at(x, y, 3), (x == 0 && y == 0) || (x == 2 && y == 1) ? 255 : 0);
        }

    // Our own reader finds the same position, resolution and profile.
    ImageInfo reread(dir.file("out.tif"));
    EXPECT_EQ(reread.getPosition(), vigra::Diff2D(30, 60));
    EXPECT_EQ(reread.getXResolution(), 150.0f);
    EXPECT_EQ(reread.numExtraBands(), 1);
    EXPECT_EQ(reread.getICCProfile().size(), icc.size());

    // The same image is written over the same file, but the extra sample is now labelled 1,
    // associated alpha.
    GimpAssociatedAlphaHack = true;
    narrowAndExportResult(out, std::make_pair(&image, &mask));
    EXPECT_EQ(readTiffBack(dir.file("out.tif")).layers[0].extraSampleKinds, std::vector<uint16_t>{1});
}

TEST_F(ExportResultTest, NarrowingBranch) {
    std::vector<double> s, a;
    EXPECT_EQ(exportRow<vigra::UInt16>({0, 128, 129, 32768, 65535, 7}, "UINT8", s, a),
              "quiven: info: narrowing channel width for output as \"uint8\"\n");
    // The result is v / 257 rounded to nearest: 128 / 257 = 0.498 gives 0 and 129 / 257 = 0.502
    // gives 1, where dropping the low byte would give 0 for both.
    EXPECT_EQ(s, (std::vector<double>{0, 0, 1, 128, 255, 0}));
    EXPECT_EQ(a, (std::vector<double>{255, 255, 255, 255, 255, 0}));

    exportRow<vigra::Int16>({-32768, -1, 0, 32767, 0}, "UINT8", s, a);
    // Signed input is shifted to start at 0 before scaling: -1 becomes 32767 / 257 = 127.498,
    // hence 127, and 0 becomes 32768 / 257 = 127.502, hence 128.
    EXPECT_EQ(s, (std::vector<double>{0, 127, 128, 255, 128}));

    exportRow<vigra::Int32>({-2147483648.0, 0, 2147483647.0, 0}, "UINT8", s, a);
    EXPECT_EQ(s, (std::vector<double>{0, 128, 255, 128}));

    EXPECT_EQ(exportRow<vigra::Int32>({-2147483648.0, 2147483647.0, 0}, "INT16", s, a),
              "quiven: info: narrowing channel width for output as \"int16\"\n");
    EXPECT_EQ(s, (std::vector<double>{-32768, 32767, 0}));
    // Full opacity is the maximum of the output type, which is 32767 for a signed 16-bit file.
    EXPECT_EQ(a, (std::vector<double>{32767, 32767, 0}));
}

TEST_F(ExportResultTest, RescalingBranch) {
    std::vector<double> s, a;
    EXPECT_EQ(exportRow<float>({0.5, 0.25, 1.0, 1.2, -0.3, 0.0}, "UINT16", s, a),
              "quiven: info: rescaling floating-point data for output as \"uint16\"\n");
    // 0.5 * 65535 = 32767.5 rounds up to 32768 and 0.25 * 65535 = 16383.75 to 16384; 1.2 and -0.3
    // are clamped to the ends of the range.
    EXPECT_EQ(s, (std::vector<double>{32768, 16384, 65535, 65535, 0, 0}));
    EXPECT_EQ(a, (std::vector<double>{65535, 65535, 65535, 65535, 65535, 0}));

    // Signed outputs of floating-point runs map 0..1 onto the whole range.
    EXPECT_EQ(exportRow<double>({0.0, 1.0, 0.5, 0.0}, "INT16", s, a),
              "quiven: info: rescaling floating-point data for output as \"int16\"\n");
    // 0.5 lands on -32768 + 32767.5 = -0.5, which must come out as 0 and not as -1.
    EXPECT_EQ(s, (std::vector<double>{-32768, 32767, 0, -32768}));

    exportRow<float>({0.0, 1.0, 0.0}, "INT8", s, a);
    EXPECT_EQ(s, (std::vector<double>{-128, 127, -128}));
    EXPECT_EQ(a[0], 127);

    // An "INT32" run with a "UINT32" output.
    EXPECT_EQ(exportRow<vigra::Int32>({-2147483648.0, 2147483647.0, 0, 0}, "UINT32", s, a),
              "quiven: info: rescaling floating-point data for output as \"uint32\"\n");
    // Integer input reaches the rescaling branch too. With equal widths the mapping amounts to
    // adding 2147483648, so 0 lands in the middle of the unsigned range.
    EXPECT_EQ(s, (std::vector<double>{0, 4294967295.0, 2147483648.0, 2147483648.0}));
    EXPECT_EQ(a[0], 4294967295.0);
}

TEST_F(ExportResultTest, AsIsBranchForFloatingPoint) {
    std::vector<double> s, a;
    EXPECT_EQ(exportRow<float>({0.25, 1.5, -0.5, 0.75}, "FLOAT", s, a), "");
    // Values outside 0..1 survive, because this branch neither scales nor clamps; opaque alpha is
    // 1.0 in a floating-point file.
    EXPECT_EQ(s, (std::vector<double>{0.25, 1.5, -0.5, 0.75}));
    EXPECT_EQ(a, (std::vector<double>{1.0, 1.0, 1.0, 0.0}));
    EXPECT_EQ(exportRow<float>({0.25, 0.0}, "DOUBLE", s, a), "");
    EXPECT_EQ(s[0], 0.25);
    EXPECT_EQ(exportRow<vigra::Int8>({-128, 127, 5}, "INT8", s, a), "");
    EXPECT_EQ(s, (std::vector<double>{-128, 127, 5}));
    EXPECT_EQ(a, (std::vector<double>{127, 127, 0}));
}

TEST_F(ExportResultTest, Compression) {
    // The code is the value expected in the TIFF compression tag: 1 none, 5 LZW, 7 JPEG, 8
    // Deflate, 32773 PackBits. A number as compression asks for JPEG, which is expected only for
    // 8-bit samples and rows within libjpeg's limit of 65500 pixels; otherwise the file is written
    // uncompressed.
    struct Case {
        const char* compression;
        const char* pixelType;
        int code;
        int width = 20;
    } const cases[] = {{"", "UINT8", 1},      {"LZW", "UINT16", 5},   {"DEFLATE", "UINT8", 8},
                       {"PACKBITS", "UINT8", 32773}, {"95", "UINT8", 7}, {"95", "UINT16", 1},
                       {"DEFLATE", "FLOAT", 8},
                       // Rows wider than libjpeg takes.
                       {"95", "UINT8", 1, 65501}};
    for (const Case& c : cases) {
        vigra::BasicImage<vigra::RGBValue<vigra::UInt16>> image(c.width, 20,
                                                                vigra::RGBValue<vigra::UInt16>(1000, 2000, 3000));
        Mask mask(c.width, 20, vigra::UInt8(255));
        vigra::ImageExportInfo out = info("c.tif", c.pixelType);
        if (*c.compression) out.setCompression(c.compression);
        testing::internal::CaptureStderr();
        narrowAndExportResult(out, std::make_pair(&image, &mask));
        testing::internal::GetCapturedStderr();
        const TiffContents back = readTiffBack(dir.file("c.tif"));
        EXPECT_EQ(back.layers[0].compression, c.code) << c.compression << " " << c.pixelType;
        // JPEG is lossy, so exact samples are compared only for the other codes.
        if (c.code != 7) {
            // The 16-bit 1000 becomes 1000 / 257 = 3.89, rounded to 4, in 8 bits, 1000 / 65535 in
            // floating point, and stays 1000 in 16 bits.
            const double expected = std::string(c.pixelType) == "UINT8" ? 4 : (std::string(c.pixelType) == "FLOAT" ? 1000.0 / 65535 : 1000);
            EXPECT_FLOAT_EQ(back.layers[0].at(5, 5, 0), expected) << c.compression << " " << c.pixelType;
        }
    }
}

TEST_F(ExportResultTest, FormatsWithoutAlphaFallBackSilently) {
    typedef vigra::RGBValue<vigra::UInt8> P;
    vigra::BasicImage<P> image(8, 8, P(10, 120, 240));
    Mask mask(8, 8, vigra::UInt8(255));
    // A transparent pixel makes the mask matter: JPEG has to drop it without a message, while PNG
    // below keeps it as a fourth band.
    mask(0, 0) = 0;
    testing::internal::CaptureStderr();
    narrowAndExportResult(info("out.jpg", "UINT8"), std::make_pair(&image, &mask));
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
    EXPECT_TRUE(OutputIsValid);
    vigra::ImageImportInfo jpeg(dir.file("out.jpg").c_str());
    EXPECT_EQ(jpeg.numBands(), 3);
    vigra::BasicImage<P> back(8, 8);
    vigra::importImage(jpeg, destImage(back));
    EXPECT_NEAR(back(4, 4).green(), 120, 3);

    // The JPEG export has set the flag, so it is cleared to let the PNG export prove itself.
    OutputIsValid = false;
    narrowAndExportResult(info("out.png", "UINT8"), std::make_pair(&image, &mask));
    EXPECT_TRUE(OutputIsValid);
    vigra::ImageImportInfo png(dir.file("out.png").c_str());
    EXPECT_EQ(png.numBands(), 4);
    EXPECT_EQ(png.numExtraBands(), 1);
}

TEST_F(ExportResultTest, SixteenBitGrayPngWithAlphaReadsBack) {
    vigra::BasicImage<vigra::UInt16> image(3, 1);
    image(0, 0) = 0;
    image(1, 0) = 40000;
    image(2, 0) = 65535;
    Mask mask(3, 1, vigra::UInt8(9));
    mask(2, 0) = 0;
    narrowAndExportResult(info("g.png", "UINT16"), std::make_pair(&image, &mask));
    EXPECT_TRUE(OutputIsValid);
    ImageInfo back(dir.file("g.png"));
    EXPECT_EQ(back.getPixelType(), "UINT16");
    EXPECT_EQ(back.numBands(), 2);
    EXPECT_EQ(back.numExtraBands(), 1);
    vigra::BasicImage<vigra::UInt16> loaded(3, 1);
    Mask alpha(3, 1);
    importInputImage(back, destImage(loaded), destImage(alpha));
    EXPECT_EQ(loaded(1, 0), 40000);
    // The colour under a transparent pixel is kept, not blanked or multiplied by alpha.
    EXPECT_EQ(loaded(2, 0), 65535);
    EXPECT_EQ(alpha(0, 0), 255);
    EXPECT_EQ(alpha(2, 0), 0);
}

// Images of more rows than fit one strip: every strip, the short last one included, holds its
// own rows, whether the samples go out as they are or through the mapping.
TEST_F(ExportResultTest, ImagesOfSeveralStripsKeepEveryRow) {
    // A row takes 700 * 4 * 2 = 5600 bytes as RGBA but 2800 as gray with alpha, hence the
    // different numbers of strips.
    const int width = 700, height = 401;  // three strips of RGBA, two of gray with alpha
    typedef vigra::RGBValue<vigra::UInt16> P;
    vigra::BasicImage<P> image(width, height);
    vigra::BasicImage<float> gray(width, height);
    Mask mask(width, height, vigra::UInt8(255));
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            // Red holds the row, green the column and blue their sum, so a row written to the
            // wrong place is recognised by its values.
            image(x, y) = P(static_cast<vigra::UInt16>(y), static_cast<vigra::UInt16>(x), static_cast<vigra::UInt16>(x + y));
            // Rescaling to 16 bits multiplies by 65535, which turns this back into the row number.
            gray(x, y) = static_cast<float>(y) / 65535.0f;
        }
        // One hole per row, each in another column, ties the alpha channel to its row as well.
        mask(y % width, y) = 0;
    }
    narrowAndExportResult(info("strips.tif", "UINT16"), std::make_pair(&image, &mask));
    ASSERT_TRUE(OutputIsValid);
    testing::internal::CaptureStderr();
    narrowAndExportResult(info("mapped.tif", "UINT16"), std::make_pair(&gray, &mask));
    testing::internal::GetCapturedStderr();
    const TiffLayerContents direct = readTiffBack(dir.file("strips.tif")).layers[0];
    const TiffLayerContents mapped = readTiffBack(dir.file("mapped.tif")).layers[0];
    ASSERT_EQ(direct.height, height);
    ASSERT_EQ(mapped.height, height);
    for (int y = 0; y < height; ++y) {
        const int x = (y * 7) % width;
        ASSERT_EQ(direct.at(x, y, 0), y) << y;
        ASSERT_EQ(direct.at(x, y, 2), x + y) << y;
        ASSERT_EQ(direct.at(y % width, y, 3), 0) << y;
        // The right-hand neighbour of the hole must be opaque, so a shifted or widened hole fails.
        ASSERT_EQ(direct.at((y + 1) % width, y, 3), 65535) << y;
        ASSERT_EQ(mapped.at(x, y, 0), y) << y;
        ASSERT_EQ(mapped.at(y % width, y, 1), 0) << y;
    }
}

TEST_F(ExportResultTest, FailuresLeaveTheOutputInvalid) {
    vigra::BasicImage<vigra::UInt8> image(2, 2);
    Mask mask(2, 2, vigra::UInt8(255));
    vigra::ImageExportInfo missing((dir.path() + "/no/such/dir/out.tif").c_str());
    missing.setPixelType("UINT8");
    testing::internal::CaptureStderr();
    try {
        narrowAndExportResult(missing, std::make_pair(&image, &mask));
        ADD_FAILURE();
    } catch (const FileError& e) {
        // One line that names the file, the cause without the library's header.
        EXPECT_EQ(std::string(e.what()), "cannot write output file \"" + std::string(missing.getFileName()) +
                                             "\": No such file or directory");
    }
    // Ends the first capture before the next one starts, as GoogleTest allows only one stderr
    // capture at a time.
    testing::internal::GetCapturedStderr();
    EXPECT_FALSE(OutputIsValid);

    vigra::ImageExportInfo odd = info("odd.tif", "UINT12");
    testing::internal::CaptureStderr();
    try {
        narrowAndExportResult(odd, std::make_pair(&image, &mask));
        ADD_FAILURE();
    } catch (const std::invalid_argument& e) {
        EXPECT_STREQ(e.what(), "unknown pixel type \"UINT12\"");
    }
    // The unknown type is refused before any message about narrowing or rescaling is printed.
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
    EXPECT_FALSE(OutputIsValid);
}

}  // namespace
