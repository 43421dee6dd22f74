// Files as other tools write them: palette PNGs with transparency, CMYK JPEGs, JFIF densities,
// bilevel and LogLuv TIFFs, and the variants that are refused with a message saying which.
#include <array>
#include <list>
#include <memory>
#include <string>

#include <gtest/gtest.h>
#include <tiffio.h>
#include <vigra/basicimage.hxx>
#include <vigra/impex.hxx>
#include <vigra/impexalpha.hxx>
#include <vigra/rgbvalue.hxx>

#include "cli/settings.h"
#include "io/image_info.h"
#include "io/load_image.h"
#include "support/foreign_images.h"
#include "support/image_fixtures.h"

namespace {

typedef vigra::BasicImage<vigra::UInt8> Alpha;
typedef vigra::RGBValue<vigra::UInt8> Rgb8;

// Shared frame for the tests below: they write a file into dir, then either load() it and compare
// pixels or ask refusal() for the message. GoogleTest builds a new fixture for each test, so files
// do not carry over from one test to the next.
class ForeignFiles : public ::testing::Test {
protected:
    void SetUp() override {
        resetGlobalSettings();
        Verbose = 0;
        // libtiff's remarks on the odd layouts below are not what is tested.
        previousWarningHandler = TIFFSetWarningHandler(nullptr);
    }
    void TearDown() override {
        // The warning handler is global to libtiff, so the one saved in SetUp must go back or
        // later tests in the same process would run without warnings.
        TIFFSetWarningHandler(previousWarningHandler);
        resetGlobalSettings();
    }
    TIFFErrorHandler previousWarningHandler = nullptr;

    // Loads the whole file into images of its own size.
    template <class Image>
    void load(const std::string& path, std::unique_ptr<Image>& image, std::unique_ptr<Alpha>& alpha) {
        // The list holds a pointer to the local info, which outlives the call. The box covers the
        // full image from (0, 0), so coordinates in the results are those of the file. The
        // returned raw pointers pass into the caller's unique_ptrs, which also frees images left
        // from an earlier load.
        ImageInfo info(path);
        std::list<ImageInfo*> list{&info};
        vigra::Rect2D bounds;
        const vigra::Rect2D box(0, 0, info.width(), info.height());
        std::pair<Image*, Alpha*> result = assembleNextImage<Image, Alpha>(list, box, bounds);
        image.reset(result.first);
        alpha.reset(result.second);
    }

    // The text of the refusal of path, or "" when it is read.
    std::string refusal(const std::string& path) {
        // Constructing ImageInfo is the whole check and no pixels are read, so "" means that the
        // header was accepted. Other exception types pass through and fail the test.
        try {
            ImageInfo info(path);
            return "";
        } catch (const UnsupportedImageVariant& e) {
            return e.what();
        }
    }

    ScratchDirectory dir;
};

TEST_F(ForeignFiles, PalettePngWithTransparencyKeepsItsAlpha) {
    // Entry 0 transparent, 1 opaque, 2 half (opaque by the threshold), entry 3 beyond the
    // tRNS chunk (opaque).
    for (int bitDepth : {2, 8}) {
        for (bool interlaced : {false, true}) {
            SCOPED_TRACE(std::to_string(bitDepth) + (interlaced ? " interlaced" : ""));
            // Eleven pixels of 2 bits make 22 bits, so a row of the 2-bit files ends inside its
            // third byte.
            PalettePng p;
            p.width = 11;
            p.height = 9;
            p.bitDepth = bitDepth;
            p.interlaced = interlaced;
            // Three alphas for a longer palette: index 3 has no entry of its own and must come out
            // opaque.
            p.alphas = {0, 255, 128};
            writePalettePng(dir.file("p.png"), p);
            ImageInfo info(dir.file("p.png"));
            EXPECT_EQ(info.getPixelType(), "UINT8");
            EXPECT_EQ(info.numBands(), 4);
            EXPECT_EQ(info.numExtraBands(), 1);
            EXPECT_TRUE(info.isColor());

            std::unique_ptr<vigra::BasicImage<Rgb8>> image;
            std::unique_ptr<Alpha> alpha;
            load(dir.file("p.png"), image, alpha);
            for (int y = 0; y < p.height; ++y) {
                for (int x = 0; x < p.width; ++x) {
                    const int i = p.index(x, y);
                    const auto& e = p.palette[i];
                    // The colour is compared for transparent pixels too: entry 0 must keep its
                    // palette colour although its alpha is 0.
                    ASSERT_EQ((*image)(x, y), Rgb8(e[0], e[1], e[2])) << x << "," << y;
                    ASSERT_EQ((*alpha)(x, y), i == 0 ? 0 : 255) << x << "," << y;
                }
            }
        }
    }
}

TEST_F(ForeignFiles, GrayPaletteWithTransparencyLoadsAsGrayWithAlpha) {
    PalettePng p;
    // Each entry has equal red, green and blue, which together with the alphas makes this a
    // two-band gray image instead of RGB with alpha.
    p.palette = {{{0, 0, 0}}, {{90, 90, 90}}, {{255, 255, 255}}, {{30, 30, 30}}};
    p.alphas = {255, 100, 255, 0};
    p.pixelsPerMetre = 3937;  // 100 dpi, as VIGRA's codec reads it for any PNG
    writePalettePng(dir.file("g.png"), p);
    ImageInfo info(dir.file("g.png"));
    EXPECT_EQ(info.numBands(), 2);
    EXPECT_EQ(info.numExtraBands(), 1);
    EXPECT_TRUE(info.isGrayscale());
    // A tolerance is needed because 3937 pixels per metre are 3937 * 0.0254 = 99.9998 dpi.
    EXPECT_NEAR(info.getXResolution(), 100.0f, 0.01f);

    std::unique_ptr<vigra::BasicImage<vigra::UInt16>> image;
    std::unique_ptr<Alpha> alpha;
    load(dir.file("g.png"), image, alpha);
    for (int y = 0; y < p.height; ++y) {
        for (int x = 0; x < p.width; ++x) {
            const int i = p.index(x, y);
            // Loading 8-bit samples into a 16-bit image scales them by 257, so that 255 becomes
            // 65535 and 90 becomes 23130.
            EXPECT_EQ((*image)(x, y), p.palette[i][0] * 257);
            // Alpha becomes a mask with a threshold at 127: the entries 255, 100, 255, 0 give 255,
            // 0, 255, 0.
            EXPECT_EQ((*alpha)(x, y), p.alphas[i] >= 127 ? 255 : 0);
        }
    }

    // Without a tRNS chunk the library's codec reads the palette as opaque RGB, as before.
    p.alphas.clear();
    writePalettePng(dir.file("opaque.png"), p);
    ImageInfo opaque(dir.file("opaque.png"));
    // The same gray palette now counts as three colour bands; the gray detection above applies to
    // the file with transparency.
    EXPECT_EQ(opaque.numBands(), 3);
    EXPECT_EQ(opaque.numExtraBands(), 0);
}

TEST_F(ForeignFiles, JpegColourModelsAndDensity) {
    JpegFixture j;
    j.colourSpace = "CMYK";
    writeJpeg(dir.file("cmyk.jpg"), j);
    EXPECT_EQ(refusal(dir.file("cmyk.jpg")), "JPEG with colour model CMYK is not supported");
    j.colourSpace = "YCCK";
    writeJpeg(dir.file("ycck.jpg"), j);
    EXPECT_EQ(refusal(dir.file("ycck.jpg")), "JPEG with colour model YCCK is not supported");

    // The unit is JFIF's: 1 is dots per inch, 2 is dots per centimetre, 0 gives a ratio without a
    // scale. 118 per centimetre become 118 * 2.54 = 299.72 dpi. With a bare ratio, or without the
    // JFIF header that would carry the density, the resolution is 0.
    struct Case {
        bool jfif;
        int unit;
        int x, y;
        float xResolution, yResolution;
    } const cases[] = {
        {true, 1, 150, 200, 150.0f, 200.0f},
        {true, 2, 118, 40, 118 * 2.54f, 40 * 2.54f},
        {true, 0, 1, 2, 0.0f, 0.0f},  // aspect ratio only
        {false, 1, 150, 150, 0.0f, 0.0f},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.unit) + " " + std::to_string(c.x));
        JpegFixture d;
        d.colourSpace = "GRAY";
        d.writeJfif = c.jfif;
        d.densityUnit = c.unit;
        d.xDensity = c.x;
        d.yDensity = c.y;
        writeJpeg(dir.file("d.jpg"), d);
        ImageInfo info(dir.file("d.jpg"));
        EXPECT_TRUE(info.isGrayscale());
        // These comparisons are exact, so the reader's conversion from centimetres must give the
        // same float as the products in the table.
        EXPECT_EQ(info.getXResolution(), c.xResolution);
        EXPECT_EQ(info.getYResolution(), c.yResolution);
    }
}

TEST_F(ForeignFiles, BilevelTiffLoadsAsEightBitGray) {
    // Widths that end inside a byte, stripped and tiled (three tiles across).
    const auto bit = [](int x, int y) { return (x * 3 + y * 5) % 7 < 3; };
    for (bool tiled : {false, true}) {
        for (bool minIsWhite : {false, true}) {
            SCOPED_TRACE(std::string(tiled ? "tiled" : "stripped") + (minIsWhite ? " min-is-white" : ""));
            // 21 pixels are two full bytes and 5 bits. 37 pixels leave 5 columns for the third
            // tile, whose remaining columns are padding and must not reach the image.
            const int width = tiled ? 37 : 21;
            writeBilevelTiff(dir.file("b.tif"), width, 5, minIsWhite, tiled, bit);
            ImageInfo info(dir.file("b.tif"));
            EXPECT_EQ(info.getPixelType(), "UINT8");
            EXPECT_EQ(info.numBands(), 1);
            std::unique_ptr<vigra::BasicImage<vigra::UInt8>> image;
            std::unique_ptr<Alpha> alpha;
            load(dir.file("b.tif"), image, alpha);
            for (int y = 0; y < 5; ++y) {
                for (int x = 0; x < width; ++x) {
                    // Sample 1 is white unless zero is white.
                    const bool white = bit(x, y) != minIsWhite;
                    // Example: bit(0, 0) is true, so the pixel is 255 in a min-is-black file and 0
                    // in a min-is-white one. The loaded image thus has one meaning, 255 for white,
                    // whatever the file's photometric tag says.
                    ASSERT_EQ((*image)(x, y), white ? 255 : 0) << x << "," << y;
                    // The file has no alpha band, so the mask must be fully opaque.
                    ASSERT_EQ((*alpha)(x, y), 255);
                }
            }
        }
    }
}

TEST_F(ForeignFiles, LogLuvTiffLoadsAsFloat) {
    // Linear RGB as a writer turns it into XYZ (sRGB primaries, D65 white).
    const auto rgb = [](int x, int y) {
        // Over the 6 x 4 image the three channels stay between 0.05 and 0.55, positive as a
        // logarithmic encoding needs.
        return std::array<double, 3>{0.05 + 0.1 * x, 0.5 - 0.05 * y, 0.2 + 0.03 * (x + y)};
    };
    // The middle element is Y, the luminance; the gray half of the test relies on that position.
    const auto xyz = [&](int x, int y) {
        const std::array<double, 3> c = rgb(x, y);
        return std::array<float, 3>{static_cast<float>(0.412453 * c[0] + 0.357580 * c[1] + 0.180423 * c[2]),
                                    static_cast<float>(0.212671 * c[0] + 0.715160 * c[1] + 0.072169 * c[2]),
                                    static_cast<float>(0.019334 * c[0] + 0.119193 * c[1] + 0.950227 * c[2])};
    };
    // The flag selects the layout: false stores luminance with chroma and is read as RGB, true
    // stores luminance alone and is read as gray.
    writeLogLuvTiff(dir.file("luv.tif"), 6, 4, false, xyz);
    ImageInfo info(dir.file("luv.tif"));
    EXPECT_EQ(info.getPixelType(), "FLOAT");
    EXPECT_TRUE(info.isColor());
    EXPECT_EQ(info.numExtraBands(), 0);
    std::unique_ptr<vigra::BasicImage<vigra::RGBValue<float>>> image;
    std::unique_ptr<Alpha> alpha;
    load(dir.file("luv.tif"), image, alpha);
    for (int y = 0; y < 4; ++y) {
        for (int x = 0; x < 6; ++x) {
            // LogLuv keeps luminance to a fraction of a percent and chroma to about 1/400.
            for (int b = 0; b < 3; ++b) EXPECT_NEAR((*image)(x, y)[b], rgb(x, y)[b], 0.01) << x << "," << y << "," << b;
            EXPECT_EQ((*alpha)(x, y), 255);
        }
    }

    writeLogLuvTiff(dir.file("logl.tif"), 6, 4, true, xyz);
    ImageInfo gray(dir.file("logl.tif"));
    EXPECT_EQ(gray.getPixelType(), "FLOAT");
    EXPECT_TRUE(gray.isGrayscale());
    std::unique_ptr<vigra::BasicImage<float>> luminance;
    load(dir.file("logl.tif"), luminance, alpha);
    // The tolerance is relative, half a percent, since the error of a logarithmic encoding grows
    // with the value. At (5, 3) the RGB is 0.55, 0.35, 0.44, so Y is about 0.399 and may be off by
    // about 0.002.
    EXPECT_NEAR((*luminance)(5, 3), xyz(5, 3)[1], 0.005 * xyz(5, 3)[1]);
}

TEST_F(ForeignFiles, UnreadableVariantsSayWhich) {
    struct Case {
        RawTiff tiff;
        const char* message;
    };
    // The numbers are TIFF tag values. Format 1 is unsigned integer, 3 floating point, 6 complex
    // floating point; compression 1 is none. Photometric 0 and 1 are min-is-white and
    // min-is-black, 2 RGB, 3 palette, 5 separated inks, 6 YCbCr, 8 CIELab.
    const auto tiff = [](int bits, int samples, int photometric, int format = 1, int compression = 1) {
        RawTiff t;
        t.bitsPerSample = bits;
        t.samplesPerPixel = samples;
        t.photometric = photometric;
        t.sampleFormat = format;
        t.compression = compression;
        return t;
    };
    // Some rows fix which reason wins when several apply: 4 bits with a palette is reported as a
    // palette, while 4 bits of plain gray is reported by its depth. One bit is refused only for
    // the number of samples, as bilevel files with one sample do load.
    const Case cases[] = {
        {tiff(2, 1, 1), "TIFF with 2 bits per sample is not supported"},
        {tiff(4, 1, 0), "TIFF with 4 bits per sample is not supported"},
        {tiff(12, 1, 1), "TIFF with 12 bits per sample is not supported"},
        {tiff(12, 3, 2), "TIFF with 12 bits per sample is not supported"},
        {tiff(8, 1, 3), "TIFF with a colour palette is not supported"},
        {tiff(4, 1, 3), "TIFF with a colour palette is not supported"},
        {tiff(8, 4, 5), "TIFF with colour model CMYK is not supported"},
        {tiff(8, 3, 6), "TIFF with colour model YCbCr without JPEG compression is not supported"},
        {tiff(8, 3, 8), "TIFF with colour model CIELab is not supported"},
        {tiff(16, 1, 1, 3), "TIFF with 16-bit floating-point samples is not supported"},
        {tiff(1, 2, 1), "TIFF with 1 bit per sample and 2 samples per pixel is not supported"},
        {tiff(32, 1, 1, 6), "TIFF with complex samples is not supported"},
        {tiff(8, 2, 2), "TIFF with 2 samples per pixel in colour model RGB is not supported"},
    };
    for (const Case& c : cases) {
        writeRawTiff(dir.file("t.tif"), c.tiff);
        EXPECT_EQ(refusal(dir.file("t.tif")), c.message);
    }

    writeBmp(dir.file("b.bmp"), 5, 3, 2);
    EXPECT_EQ(refusal(dir.file("b.bmp")), "BMP with 2 bits per pixel is not supported");
    // These depths must pass the header check; their pixels are not decoded here.
    for (int bits : {16, 24, 32}) {
        writeBmp(dir.file("b.bmp"), 5, 3, bits);
        EXPECT_EQ(refusal(dir.file("b.bmp")), "") << bits;
    }
    // Other codecs that know the signature but not the rest say so in their own words.
    writeBytes(dir.file("odd.gif"), std::string("GIF8xa\0\0", 8));
    // refusal() catches just UnsupportedImageVariant, so the codec's own failure has to arrive as
    // that type, with its text in brackets.
    EXPECT_EQ(refusal(dir.file("odd.gif")), "this GIF variant is not supported (the stored magic number is invalid)");

    // Beyond RGB and alpha, VIFF bands are no colour model of ours.
    writeViff(dir.file("five.xv"), 3, 2, 5, [](int, int, int) { return 0; });
    EXPECT_EQ(refusal(dir.file("five.xv")), "VIFF with 5 bands and no alpha band is not supported");
}

TEST_F(ForeignFiles, ViffOfTwoOrFourBandsHasAlpha) {
    // As the image library's own export writes an image with alpha.
    vigra::BasicImage<vigra::RGBValue<float>> rgb(3, 2, vigra::RGBValue<float>(0.25f, 0.5f, 0.75f));
    vigra::BasicImage<float> mask(3, 2, 1.0f);
    // A single transparent pixel off the diagonal, so that swapped coordinates would be noticed.
    mask(1, 0) = 0.0f;
    vigra::exportImageAlpha(srcImageRange(rgb), srcImage(mask), vigra::ImageExportInfo(dir.file("a.xv").c_str()));
    ImageInfo a(dir.file("a.xv"));
    EXPECT_EQ(a.getPixelType(), "FLOAT");
    EXPECT_EQ(a.numBands(), 4);
    EXPECT_EQ(a.numExtraBands(), 1);
    EXPECT_TRUE(a.isColor());
    std::unique_ptr<vigra::BasicImage<vigra::RGBValue<float>>> image;
    std::unique_ptr<Alpha> alpha;
    load(dir.file("a.xv"), image, alpha);
    // 0.25, 0.5 and 0.75 are exact in float, so no tolerance is needed. The last pixel is the one
    // compared.
    EXPECT_EQ((*image)(2, 1), rgb(2, 1));
    EXPECT_EQ((*alpha)(0, 0), 255);
    EXPECT_EQ((*alpha)(1, 0), 0);

    // Band 1 is the alpha, 0 in column 2 and 255 elsewhere; band 0 encodes the position, 21 at (2,
    // 1). As the alpha holds just these two extremes, it can be compared with the loaded mask
    // directly.
    const auto gray = [](int x, int y, int band) { return band == 1 ? (x == 2 ? 0 : 255) : 10 * x + y; };
    writeViff(dir.file("g.xv"), 3, 2, 2, gray);
    ImageInfo g(dir.file("g.xv"));
    EXPECT_EQ(g.numBands(), 2);
    EXPECT_EQ(g.numExtraBands(), 1);
    EXPECT_TRUE(g.isGrayscale());
    std::unique_ptr<vigra::BasicImage<vigra::UInt8>> grayImage;
    load(dir.file("g.xv"), grayImage, alpha);
    for (int y = 0; y < 2; ++y) {
        for (int x = 0; x < 3; ++x) {
            EXPECT_EQ((*grayImage)(x, y), gray(x, y, 0));
            EXPECT_EQ((*alpha)(x, y), gray(x, y, 1));
        }
    }
}

}  // namespace
