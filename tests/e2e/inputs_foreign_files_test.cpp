// End-to-end runs on files as other tools write them: variants that are read, variants that
// are refused with a line saying which, and output names whose format must be found.
#include <gtest/gtest.h>
#include <tiffio.h>

#include <array>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "support/bmp_images.h"
#include "support/foreign_images.h"
#include "support/image_fixtures.h"
#include "support/run_binary.h"
#include "support/sun_raster.h"

namespace {

// Fixture for inputs in many file formats. putTiff supplies a well-formed companion file, run
// starts the program in the scratch directory, and expectRefused checks a run that has to fail.
// Googletest builds a new fixture object for each test, so the tests do not share dir.
class ForeignInputs : public ::testing::Test {
protected:
    // A gray or RGB input with alpha at 300 dpi.
    void putTiff(const std::string& name, const std::string& pixelType = "UINT8", int colourBands = 1) {
        TiffFixture f;
        f.pixelType = pixelType;
        f.colourBands = colourBands;
        f.extraBands = 1;
        f.xResolution = f.yResolution = 300.0f;
        // The test covers both layouts without looking at colourBands: band 1 is the alpha of a
        // gray file and band 3 that of an RGB file. In an RGB file the green band therefore gets
        // 1.0 as well.
        f.sample = [](int, int, int band) { return band == 1 || band == 3 ? 1.0 : 0.25; };
        writeTiff(dir.file(name), f);
    }
    RunResult run(const std::vector<std::string>& arguments) { return runQuiven(arguments, dir.path()); }
    // Compares the whole of standard error, so a remark printed before the refusal makes the check
    // fail too. Calls without "-o" rely on the default output name. A test that has written a.tif
    // itself must pass another name, or the last check finds its input. The expectations are not
    // fatal, and the caller's SCOPED_TRACE tells which case failed.
    void expectRefused(const std::vector<std::string>& arguments, const std::string& standardError,
                       const std::string& output = "a.tif") {
        const RunResult r = run(arguments);
        EXPECT_EQ(r.standardError, standardError);
        EXPECT_EQ(r.standardOutput, "");
        EXPECT_EQ(r.exitStatus, 1);
        EXPECT_FALSE(fileExists(dir.file(output)));
    }

    ScratchDirectory dir;
};

TEST_F(ForeignInputs, UnreadableVariantsAreRefusedWithOneLine) {
    JpegFixture jpeg;
    jpeg.colourSpace = "CMYK";
    writeJpeg(dir.file("cmyk.jpg"), jpeg);
    jpeg.colourSpace = "YCCK";
    writeJpeg(dir.file("ycck.jpg"), jpeg);
    writeBmp(dir.file("two.bmp"), 4, 3, 2);
    BmpFixture bmp;
    // The pixel data is a JPEG stream here, so the header gives no bit depth of its own. The
    // refusal must name the compression and not complain about 0 bits per pixel.
    bmp.bits = 0;
    bmp.compression = 4;
    bmp.runLengthData = "\xff\xd8\xff\xe0";
    writeBmpFile(dir.file("jpeg.bmp"), bmp);
    RawTiff t;
    t.bitsPerSample = 12;
    writeRawTiff(dir.file("twelve.tif"), t);
    // The fixture is reused, so the depth goes back to 8 before the colour model changes.
    // Otherwise the next files would still have 12 bits and could be refused for that instead.
    t.bitsPerSample = 8;
    t.photometric = 3;
    writeRawTiff(dir.file("palette.tif"), t);
    t.photometric = 5;
    t.samplesPerPixel = 4;
    writeRawTiff(dir.file("cmyk.tif"), t);
    t.photometric = 6;
    // Back to three samples after the four of the CMYK file, so that the colour model is what sets
    // this file apart.
    t.samplesPerPixel = 3;
    writeRawTiff(dir.file("ycbcr.tif"), t);
    putTiff("in.tif");

    const std::pair<const char*, const char*> cases[] = {
        {"cmyk.jpg", "JPEG with colour model CMYK is not supported"},
        {"ycck.jpg", "JPEG with colour model YCCK is not supported"},
        {"two.bmp", "BMP with 2 bits per pixel is not supported"},
        {"jpeg.bmp", "BMP with JPEG compression is not supported"},
        {"twelve.tif", "TIFF with 12 bits per sample is not supported"},
        {"palette.tif", "TIFF with a colour palette is not supported"},
        {"cmyk.tif", "TIFF with colour model CMYK is not supported"},
        {"ycbcr.tif", "TIFF with colour model YCbCr without JPEG compression is not supported"},
    };
    // Each file is tried as first and as second input. As the comparison is exact, a good first
    // input must not have caused any output before the bad one is refused.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.first);
        const std::string line = std::string("quiven: cannot load image \"") + c.first + "\": " + c.second + "\n";
        expectRefused({c.first, "in.tif"}, line);
        expectRefused({"in.tif", c.first}, line);
    }
}

TEST_F(ForeignInputs, PalettePngsKeepTheirTransparency) {
    PalettePng p;
    p.width = 7;
    p.height = 5;
    p.alphas = {0, 255, 100};  // entry 2 is mostly transparent, entry 3 beyond the chunk opaque
    // 11811 pixels per metre x 0.0254 is 299.9994, or 300 dpi in practice.
    p.pixelsPerMetre = 11811;
    writePalettePng(dir.file("c.png"), p);
    RunResult r = run({"-o", "out.tif", "c.png"});
    ASSERT_EQ(r.exitStatus, 0) << r.standardError;
    // No line about a missing alpha channel: the transparency is the alpha.
    EXPECT_EQ(r.standardError.find("alpha channel"), std::string::npos) << r.standardError;
    TiffLayerContents out = readTiffBack(dir.file("out.tif")).layers.at(0);
    ASSERT_EQ(out.samplesPerPixel, 4);
    for (int y = 0; y < p.height; ++y) {
        for (int x = 0; x < p.width; ++x) {
            const int i = p.index(x, y);
            // Entry 2 has alpha 100 of 255 and is expected to come out as 0, not as 100: the
            // output's alpha is either full or nothing. Entry 3 has no value in the list and
            // counts as opaque.
            const bool opaque = i == 1 || i == 3;
            ASSERT_EQ(out.at(x, y, 3), opaque ? 255 : 0) << x << "," << y;
            if (opaque) {
                for (int b = 0; b < 3; ++b) ASSERT_EQ(out.at(x, y, b), p.palette[i][b]) << x << "," << y;
            }
        }
    }

    // A gray palette is a gray input with alpha.
    p.palette = {{{0, 0, 0}}, {{60, 60, 60}}, {{120, 120, 120}}, {{250, 250, 250}}};
    // Only the palette changes; indices and alphas stay as they were. Equal components in all four
    // entries must reduce the output to one gray band plus alpha.
    writePalettePng(dir.file("g.png"), p);
    r = run({"-o", "gray.tif", "g.png"});
    ASSERT_EQ(r.exitStatus, 0) << r.standardError;
    out = readTiffBack(dir.file("gray.tif")).layers.at(0);
    ASSERT_EQ(out.samplesPerPixel, 2);
    EXPECT_EQ(out.at(3, 0, 0), 250);  // entry 3
    EXPECT_EQ(out.at(3, 0, 1), 255);
    EXPECT_EQ(out.at(0, 0, 1), 0);    // entry 0
    // Both files are valid, and the colour one comes first, so it is the gray one that is refused.
    // The output has its own name because the default would check for a different file.
    expectRefused({"-o", "mixed.tif", "c.png", "g.png"},
                  "quiven: input image \"g.png\" is grayscale\n"
                  "quiven:   but previous images are color\n",
                  "mixed.tif");
}

TEST_F(ForeignInputs, PngsOfEveryKindFuseToThemselves) {
    // Copies of one image fuse to that image; a tRNS colour key is the alpha.
    struct Case {
        int colourType;
        int bitDepth;
        bool interlaced;
        bool key;  // that of pixel (0, 0)
        int copies;
    } const cases[] = {
        {2, 8, true, false, 3},   // RGB, as image editors write it
        {6, 16, true, false, 2},  // RGB and alpha
        {0, 16, true, true, 2},   // gray with a colour key
        {2, 8, false, true, 2},   // RGB with a colour key
        {0, 4, true, false, 1},   // gray widened to 8 bits
    };
    for (const Case& c : cases) {
        SCOPED_TRACE("colour type " + std::to_string(c.colourType) + ", " + std::to_string(c.bitDepth) + " bits");
        PngFixture p;
        p.width = 300;
        p.height = 200;
        p.colourType = c.colourType;
        p.bitDepth = c.bitDepth;
        p.interlaced = c.interlaced;
        // Channels stored in the file, which for colour type 6 include the alpha. The next value
        // counts the colour bands alone, and the output is expected to have one more than that for
        // its alpha.
        const int channels = c.colourType == 0 ? 1 : c.colourType == 2 ? 3 : 4;
        const int colour = c.colourType == 0 ? 1 : 3;
        const int mask = (1 << c.bitDepth) - 1;
        // The alpha of an RGBA file: opaque but for a band of columns.
        p.sample = [&](int x, int y, int ch) { return ch == 3 ? (x % 50 < 10 ? 0 : mask) : x * 37 + y * 101 + ch * 53; };
        // The formula grows far beyond the sample range, and the file holds only its low bits.
        // Pixel (10, 5) of channel 0 gives 370 + 505 = 875: 875 in 16 bits, 107 in 8 bits and 11
        // in 4 bits. Expected values must go through this function and not through p.sample
        // directly.
        const auto stored = [&](int x, int y, int ch) { return p.sample(x, y, ch) & mask; };
        if (c.key) {
            // The key is taken from the masked values, as the file stores them. For RGB at 8 bits
            // it is (0, 53, 106). Since pixel (0, 0) itself matches, a case with a key has at
            // least one transparent pixel.
            for (int ch = 0; ch < channels; ++ch) p.key.push_back(stored(0, 0, ch));
        }
        std::vector<std::string> arguments = {"-o", "out.tif"};
        for (int i = 0; i < c.copies; ++i) {
            const std::string name = "in" + std::to_string(i) + ".png";
            writePng(dir.file(name), p);
            arguments.push_back(name);
        }
        const RunResult r = run(arguments);
        ASSERT_EQ(r.exitStatus, 0) << r.standardError;
        const TiffLayerContents out = readTiffBack(dir.file("out.tif")).layers.at(0);
        ASSERT_EQ(out.samplesPerPixel, colour + 1);
        // Only 16-bit files keep their depth. The 4-bit file is widened, and its samples grow by
        // the scale below.
        ASSERT_EQ(out.bitsPerSample, c.bitDepth == 16 ? 16 : 8);
        const double maximum = c.bitDepth == 16 ? 65535.0 : 255.0;
        // For 4 bits this is 255 / 15 = 17, so 15 becomes 255 and the 11 of the example above
        // becomes 187. The factor is a whole number, so the exact comparison of doubles holds.
        const double scale = c.bitDepth < 8 ? 255.0 / mask : 1.0;
        // Mismatches are counted and checked once per case, which keeps a failure from reporting
        // up to 60000 pixels one by one.
        int wrong = 0;
        int transparent = 0;
        for (int y = 0; y < p.height; ++y) {
            for (int x = 0; x < p.width; ++x) {
                // In the RGBA file the columns with x % 50 below 10 are transparent, 60 of the
                // 300. A file with neither alpha nor key is opaque throughout.
                bool opaque = c.colourType != 6 || stored(x, y, 3) == mask;
                if (c.key) {
                    bool isKey = true;
                    // A pixel is transparent only if all its channels equal the key; a match in
                    // one channel is not enough.
                    for (int ch = 0; ch < channels; ++ch) isKey = isKey && stored(x, y, ch) == p.key[ch];
                    opaque = !isKey;
                }
                transparent += !opaque;
                wrong += out.at(x, y, colour) != (opaque ? maximum : 0.0);
                // The loop condition skips transparent pixels, whose colour is not compared.
                for (int b = 0; opaque && b < colour; ++b) wrong += out.at(x, y, b) != stored(x, y, b) * scale;
            }
        }
        EXPECT_EQ(wrong, 0);
        // Makes sure that the case has exercised transparency at all, since a pattern without a
        // transparent pixel would pass the count above.
        if (c.key || c.colourType == 6) {
            EXPECT_GT(transparent, 0);
        }
    }
}

TEST_F(ForeignInputs, ViffWithAlphaKeepsItsAlpha) {
    // Four bands as the image library's own writer stores RGB with alpha.
    const auto sample = [](int x, int y, int band) { return band == 3 ? (x + y) % 3 == 0 ? 0 : 255 : x * 20 + y * 7 + band; };
    // The largest colour sample is 8 x 20 + 6 x 7 + 2 = 204, so nothing wraps in 8 bits. The alpha
    // is 0 on every third diagonal, starting with pixel (0, 0).
    writeViff(dir.file("a.xv"), 9, 7, 4, sample);
    writeViff(dir.file("b.xv"), 9, 7, 4, sample);
    const RunResult r = run({"-o", "out.tif", "a.xv", "b.xv"});
    ASSERT_EQ(r.exitStatus, 0) << r.standardError;
    EXPECT_EQ(r.standardError.find("alpha channel"), std::string::npos) << r.standardError;
    const TiffLayerContents out = readTiffBack(dir.file("out.tif")).layers.at(0);
    ASSERT_EQ(out.samplesPerPixel, 4);
    for (int y = 0; y < 7; ++y) {
        for (int x = 0; x < 9; ++x) {
            ASSERT_EQ(out.at(x, y, 3), sample(x, y, 3)) << x << "," << y;
            // The first part of the loop condition leaves out colours under a zero alpha. Pixel
            // (1, 0) is opaque and must give 20, 21, 22.
            for (int b = 0; sample(x, y, 3) != 0 && b < 3; ++b) ASSERT_EQ(out.at(x, y, b), sample(x, y, b));
        }
    }
}

TEST_F(ForeignInputs, JpegsCarryTheirJfifDensityToTheOutput) {
    JpegFixture j;
    j.colourSpace = "GRAY";
    j.xDensity = 72;
    j.yDensity = 96;
    writeJpeg(dir.file("inch.jpg"), j);
    // Unit 2 counts per centimetre, so 150 must be reported as 150 x 2.54 = 381 dpi.
    j.densityUnit = 2;
    j.xDensity = j.yDensity = 150;
    writeJpeg(dir.file("cm.jpg"), j);
    // Unit 0 makes the two numbers a mere aspect ratio. 1 by 1 must not be taken for 1 dpi, and
    // the output is expected at 300.
    j.densityUnit = 0;
    j.xDensity = j.yDensity = 1;
    writeJpeg(dir.file("aspect.jpg"), j);

    // The value 300 doubles as the mark for an input without a resolution, because the check of
    // the warning compares with it. A file that really has 300 dpi would need a different check.
    const struct {
        const char* input;
        float x, y;
    } cases[] = {{"inch.jpg", 72.0f, 96.0f}, {"cm.jpg", 381.0f, 381.0f}, {"aspect.jpg", 300.0f, 300.0f}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.input);
        const RunResult r = run({"-o", "out.tif", c.input});
        ASSERT_EQ(r.exitStatus, 0) << r.standardError;
        // Only an input without a density leaves the output at the default.
        EXPECT_EQ(r.standardError.find("no usable resolution") != std::string::npos, c.x == 300.0f);
        const TiffLayerContents out = readTiffBack(dir.file("out.tif")).layers.at(0);
        EXPECT_NEAR(out.xResolution, c.x, 0.001f);
        EXPECT_NEAR(out.yResolution, c.y, 0.001f);
    }
    // With two inputs that disagree, the first one sets the reference and the second one is named
    // in the remark. Here it is only the text that is checked.
    const RunResult r = run({"-o", "out.tif", "inch.jpg", "cm.jpg"});
    EXPECT_NE(r.standardError.find("quiven: info: input image \"cm.jpg\" has resolution 381 dpi x 381 dpi,\n"
                                   "quiven: info:   but first image has resolution 72 dpi x 96 dpi\n"),
              std::string::npos)
        << r.standardError;
}

// Without a JFIF density (no JFIF marker, or an aspect ratio only) the EXIF resolution counts;
// EXIF data that gives no length or is malformed is no resolution, and no error.
TEST_F(ForeignInputs, JpegsWithoutAJfifDensityCarryTheirExifResolution) {
    // Builds EXIF data with one denominator for both axes. The default of 1 makes the numerators
    // the resolution itself, in the given unit.
    const auto exif = [](bool bigEndian, uint32_t x, uint32_t y, int unit, uint32_t denominator = 1) {
        ExifResolution e;
        e.bigEndian = bigEndian;
        e.xNumerator = x;
        e.yNumerator = y;
        e.xDenominator = e.yDenominator = denominator;
        e.unit = unit;
        return exifData(e);
    };
    // The expected values follow from numerator / denominator and unit: 100 per centimetre is 254
    // dpi, and 601 / 2 is 300.5. In "jfif-first.jpg" both sources are present, and the 72 of the
    // JFIF marker must win over the 240 of the EXIF data. As above, 300 stands for no resolution,
    // which is expected for a unit without a length and for a zero denominator.
    const struct {
        const char* input;
        bool jfif;
        int densityUnit;
        std::vector<unsigned char> exif;
        float x, y;
    } cases[] = {
        {"camera.jpg", false, 0, exif(false, 240, 240, 2), 240.0f, 240.0f},
        {"motorola.jpg", true, 0, exif(true, 100, 50, 3), 254.0f, 127.0f},
        {"half.jpg", false, 0, exif(true, 601, 145, 0, 2), 300.5f, 72.5f},  // no unit: inches
        {"jfif-first.jpg", true, 1, exif(false, 240, 240, 2), 72.0f, 72.0f},
        {"no-unit.jpg", false, 0, exif(false, 240, 240, 1), 300.0f, 300.0f},
        {"zero-denominator.jpg", false, 0, exif(false, 240, 240, 2, 0), 300.0f, 300.0f},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.input);
        JpegFixture j;
        j.writeJfif = c.jfif;
        j.densityUnit = c.densityUnit;
        j.exif = c.exif;
        writeJpeg(dir.file(c.input), j);
        const RunResult r = run({"-o", "out.tif", c.input});
        ASSERT_EQ(r.exitStatus, 0) << r.standardError;
        EXPECT_EQ(r.standardError.find("no usable resolution") != std::string::npos, c.x == 300.0f)
            << r.standardError;
        const TiffLayerContents out = readTiffBack(dir.file("out.tif")).layers.at(0);
        EXPECT_NEAR(out.xResolution, c.x, 0.001f);
        EXPECT_NEAR(out.yResolution, c.y, 0.001f);
    }
}

// Every PNM kind fuses as its samples scaled to the full 8- or 16-bit range (v x 255 / max or
// v x 65535 / max, ties upwards): two copies of a file give it back.  Bitmaps are 8-bit gray
// with a set bit black.
TEST_F(ForeignInputs, PnmFilesOfEveryKindAndMaximumFuseAsTheirScaledSamples) {
    // 3 x 2 pixels of sample(x, y, b) in text or binary (16 bits big-endian), comments between
    // the header's fields.
    const auto sampleOf = [](char kind, int maximum) {
        return [=](int x, int y, int b) {
            return kind == '1' || kind == '4' ? (x + y) % 2 : (x * 70 + y * 100 + b * 30) * maximum / 255 % (maximum + 1);
        };
    };
    const auto pnm = [&](char kind, int maximum) {
        const bool bitmap = kind == '1' || kind == '4';
        const int bands = kind == '3' || kind == '6' ? 3 : 1;
        const auto sample = sampleOf(kind, maximum);
        std::string bytes = std::string("P") + kind + "\n# made by hand\n3 # width\n2\n";
        // Bitmaps have no maximum field in their header, so writing one would shift the pixel
        // data.
        if (!bitmap) bytes += "# the maximum\n" + std::to_string(maximum) + "\n";
        for (int y = 0; y < 2; ++y) {
            // A binary bitmap packs a row into whole bytes, leftmost pixel in the highest bit. The
            // three pixels take the top three bits: row 0 holds 0, 1, 0 and becomes 0x40, row 1
            // holds 1, 0, 1 and becomes 0xa0. The loop below is skipped for this kind.
            if (kind == '4') bytes += static_cast<char>(sample(0, y, 0) << 7 | sample(1, y, 0) << 6 | sample(2, y, 0) << 5);
            for (int x = 0; x < 3 && kind != '4'; ++x) {
                for (int b = 0; b < bands; ++b) {
                    const int v = sample(x, y, b);
                    // The kinds '1' to '3' are text. Samples are separated by a blank, and the
                    // last one of a row is followed by a line break and a comment, which puts
                    // comments between pixel data as well.
                    if (kind <= '3') bytes += std::to_string(v) + (x == 2 && b == bands - 1 ? "\n# row\n" : " ");
                    else if (maximum > 255) bytes += {static_cast<char>(v >> 8), static_cast<char>(v & 0xff)};
                    else bytes += static_cast<char>(v);
                }
            }
        }
        return bytes;
    };
    // The maxima lie on both sides of 255, where samples go from one byte to two and the output
    // from 8 bits to 16; 256 is the first value beyond it. Maxima such as 15, 2 and 1000 need real
    // scaling.
    const struct {
        char kind;
        int maximum;
    } read[] = {{'1', 1},    {'4', 1},   {'2', 255}, {'3', 255},   {'5', 255},  {'6', 255},  {'5', 65535},
                {'6', 65535}, {'2', 65535}, {'3', 1000}, {'5', 15},   {'6', 2},    {'2', 300},  {'5', 256}};
    for (const auto& c : read) {
        SCOPED_TRACE(std::string("P") + c.kind + " " + std::to_string(c.maximum));
        writeBytes(dir.file("in.pnm"), pnm(c.kind, c.maximum));
        const RunResult r = run({"-o", "out.tif", "in.pnm", "in.pnm"});
        ASSERT_EQ(r.exitStatus, 0) << r.standardError;
        const TiffLayerContents out = readTiffBack(dir.file("out.tif")).layers.at(0);
        const int bands = c.kind == '3' || c.kind == '6' ? 3 : 1;
        const bool bitmap = c.kind == '1' || c.kind == '4';
        const int top = c.maximum > 255 ? 65535 : 255;
        ASSERT_EQ(out.samplesPerPixel, bands + 1);
        EXPECT_EQ(out.bitsPerSample, c.maximum > 255 ? 16 : 8);
        const auto sample = sampleOf(c.kind, c.maximum);
        for (int y = 0; y < 2; ++y) {
            for (int x = 0; x < 3; ++x) {
                for (int b = 0; b < bands; ++b) {
                    // A 64-bit type is needed because 2 x 65535 x 65535 exceeds 32 bits. For
                    // maximum 15, pixel (1, 0) holds 4 and the formula gives (2 x 4 x 255 + 15) /
                    // 30 = 68. For maximum 1000, sample 274 becomes 17957.
                    const long long v = sample(x, y, b);
                    // Twice the scaled value, rounded half up, halved.
                    const long long expected = bitmap ? (v != 0 ? 0 : 255) : (2 * v * top + c.maximum) / (2 * c.maximum);
                    EXPECT_EQ(out.at(x, y, b), expected) << x << "," << y << " band " << b << " of " << v;
                }
            }
        }
    }
    // A tie: 1 of a maximum of 2 is 127.5, read as 128.
    writeBytes(dir.file("tie.pgm"), "P2 1 1 2 1");
    // The file also has its whole header on one line and ends right after its only sample, without
    // a line break.
    ASSERT_EQ(run({"-o", "out.tif", "tie.pgm", "tie.pgm"}).exitStatus, 0);
    EXPECT_EQ(readTiffBack(dir.file("out.tif")).layers.at(0).at(0, 0, 0), 128);
}

// Damaged PNM files, text samples above all, are refused with one line before any pixel is
// fused; so is a maximum beyond 16 bits.  A binary sample above the maximum fails the loading.
TEST_F(ForeignInputs, DamagedPnmFilesAreRefused) {
    // Each file has a fault of its own. "wrapped.pgm" has two, the 300 and the -5, and the one
    // that comes first in the file must be reported. "short.ppm" holds 5 of the 6 samples it
    // needs, and the word in its comment does not count. "cut.ppm" has 10 bytes where 2 x 2 x 3 =
    // 12 are needed. In "header.pgm" a letter stands where a blank must end the maximum.
    const std::pair<std::string, std::string> files[] = {
        {"letter.pgm", "P2 4 1 255\n10 2x0 30 40\n"},
        {"wrapped.pgm", "P2 4 1 255\n10 300 -5 255\n"},
        {"negative.pgm", "P2 4 1 255\n10 30 -5 255\n"},
        {"short.ppm", "P3 2 1 255\n1 2 3 4 5 # cut\n"},
        {"bits.pbm", "P1 3 1\n1 0 2\n"},
        {"wide.pgm", "P5 1 1 70000\n\x01\x02\x03"},
        {"zero.pgm", "P5 1 1 0\n\x01"},
        {"header.pgm", "P5 1 1 255x\x01"},
        {"cut.ppm", "P6 2 2 255\n0123456789"},
    };
    const std::pair<const char*, const char*> refused[] = {
        {"letter.pgm", "pixel 1,0 holds 'x', which is not a digit, blank or comment"},
        {"wrapped.pgm", "pixel 1,0 holds the sample 300, above the maximum sample value 255"},
        {"negative.pgm", "pixel 2,0 holds '-', which is not a digit, blank or comment"},
        {"short.ppm", "the file declares 2x1 pixels, more than its 5 samples can hold"},
        {"bits.pbm", "pixel 2,0 holds the sample 2, above the maximum sample value 1"},
        {"wide.pgm", "PNM with maximum sample value 70000 is not supported"},
        {"zero.pgm", "the header declares a maximum sample value of 0"},
        {"header.pgm", "the header is damaged"},
        {"cut.ppm", "the file declares 2x2 pixels, more than its 10 bytes of pixel data can hold"},
    };
    for (const auto& f : files) writeBytes(dir.file(f.first), f.second);
    putTiff("in.tif");
    for (const auto& c : refused) {
        SCOPED_TRACE(c.first);
        expectRefused({c.first, "in.tif"}, std::string("quiven: cannot load image \"") + c.first + "\": " + c.second + "\n");
    }
    // The header takes 11 bytes and the two samples are 16 and 101, so the length of 13 covers
    // exactly the file. Only the second sample exceeds 100.
    writeBytes(dir.file("above.pgm"), std::string("P5 2 1 100\n\x10\x65", 13));
    const RunResult r = run({"-o", "out.tif", "above.pgm", "in.tif"});
    EXPECT_EQ(r.exitStatus, 1);
    // The message is searched for with a line break in front, so at least one other line must come
    // before it. This fault shows up once loading is under way, which is why expectRefused with
    // its exact comparison is not used here.
    EXPECT_NE(r.standardError.find("\nquiven: cannot load image \"above.pgm\": pixel 1,0 holds the sample 101, above "
                                   "the maximum sample value 100\n"),
              std::string::npos)
        << r.standardError;
    EXPECT_FALSE(fileExists(dir.file("out.tif")));
}

TEST_F(ForeignInputs, BilevelTiffsFuseAsEightBitGray) {
    const auto bit = [](int x, int y) { return (x * 3 + y * 5) % 7 < 3; };
    for (bool minIsWhite : {false, true}) {
        SCOPED_TRACE(minIsWhite);
        // A width of 21 is not a multiple of 8, so a row ends within a byte and its unused bits
        // must not become pixels.
        writeBilevelTiff(dir.file("bilevel.tif"), 21, 5, minIsWhite, false, bit);
        const RunResult r = run({"-o", "out.tif", "bilevel.tif"});
        ASSERT_EQ(r.exitStatus, 0) << r.standardError;
        const TiffLayerContents out = readTiffBack(dir.file("out.tif")).layers.at(0);
        ASSERT_EQ(out.bitsPerSample, 8);
        ASSERT_EQ(out.samplesPerPixel, 2);
        for (int y = 0; y < 5; ++y) {
            for (int x = 0; x < 21; ++x) {
                // Comparing the bit with the flag inverts it for files whose zero is white. Pixel
                // (0, 0) has its bit set: it is 255 in the first round and 0 in the second.
                ASSERT_EQ(out.at(x, y, 0), bit(x, y) != minIsWhite ? 255 : 0) << x << "," << y;
                ASSERT_EQ(out.at(x, y, 1), 255);
            }
        }
    }
    // It joins a stack of 8-bit gray files.
    putTiff("gray8.tif");
    EXPECT_EQ(run({"-o", "out.tif", "gray8.tif", "bilevel.tif"}).exitStatus, 0);
}

TEST_F(ForeignInputs, LogLuvTiffsFuseAsFloatRgb) {
    // Linear RGB through the sRGB matrix into XYZ, as a writer of float RGB does.
    const auto rgb = [](int x, int y) { return std::array<double, 3>{0.1 + 0.1 * x, 0.6 - 0.1 * y, 0.3}; };
    // The writer is given XYZ, so the program has to convert back to RGB for the comparison below
    // to hold. Pixel (0, 0), RGB (0.1, 0.6, 0.3), has Y = 0.0213 + 0.4291 + 0.0217 = 0.472.
    writeLogLuvTiff(dir.file("luv.tif"), 4, 3, false, [&](int x, int y) {
        const std::array<double, 3> c = rgb(x, y);
        return std::array<float, 3>{static_cast<float>(0.412453 * c[0] + 0.357580 * c[1] + 0.180423 * c[2]),
                                    static_cast<float>(0.212671 * c[0] + 0.715160 * c[1] + 0.072169 * c[2]),
                                    static_cast<float>(0.019334 * c[0] + 0.119193 * c[1] + 0.950227 * c[2])};
    });
    const RunResult r = run({"-o", "out.tif", "luv.tif"});
    ASSERT_EQ(r.exitStatus, 0) << r.standardError;
    const TiffLayerContents out = readTiffBack(dir.file("out.tif")).layers.at(0);
    // Sample format 3 is IEEE floating point in TIFF. Together with 32 bits it shows that the
    // values were not reduced to integers.
    ASSERT_EQ(out.sampleFormat, 3);
    ASSERT_EQ(out.bitsPerSample, 32);
    ASSERT_EQ(out.samplesPerPixel, 4);
    for (int y = 0; y < 3; ++y) {
        for (int x = 0; x < 4; ++x) {
            // LogLuv stores quantised luminance and chromaticity, so the values come back only
            // approximately and need a tolerance. The alpha is not part of the file and is exactly
            // 1.0, the full value for float samples.
            for (int b = 0; b < 3; ++b) EXPECT_NEAR(out.at(x, y, b), rgb(x, y)[b], 0.01) << x << "," << y << "," << b;
            EXPECT_EQ(out.at(x, y, 3), 1.0);
        }
    }
    putTiff("rgbfloat.tif", "FLOAT", 3);
    EXPECT_EQ(run({"-o", "out.tif", "rgbfloat.tif", "luv.tif"}).exitStatus, 0);
}

TEST_F(ForeignInputs, OutputFormatsByExtension) {
    putTiff("a.tif", "UINT8", 3);
    putTiff("b.tif", "UINT8", 3);
    // Radiance HDR holds floating point only, as OpenEXR.
    RunResult r = run({"-o", "out.hdr", "a.tif", "b.tif"});
    EXPECT_EQ(r.exitStatus, 0);
    // Only the text before the first loading line is compared, so the two warnings must come first
    // and be alone there. Later remarks are free to change.
    EXPECT_EQ(r.standardError.substr(0, r.standardError.find("quiven: info: loading")),
              "quiven: warning: deduced output pixel type is \"uint8\", but image type \"hdr\"\n"
              "quiven: warning:   supports \"float\" at best;  will use \"float\"\n");
    EXPECT_EQ(readBytes(dir.file("out.hdr")).substr(0, 2), "#?");
    // The image library's VIFF codec does not list ".vif" and ".viff"; the run names the type
    // to it.
    const std::pair<const char*, std::string> outputs[] = {
        {"out.vif", std::string("\xab\x01", 2)}, {"out.viff", std::string("\xab\x01", 2)}, {"OUT.TIF", "II"}};
    // The first two bytes tell which format was really written. "OUT.TIF" shows that the case of
    // the extension does not matter.
    for (const auto& o : outputs) {
        SCOPED_TRACE(o.first);
        r = run({"-o", o.first, "a.tif", "b.tif"});
        EXPECT_EQ(r.exitStatus, 0) << r.standardError;
        EXPECT_EQ(readBytes(dir.file(o.first)).substr(0, 2), o.second);
    }
    // The output name is passed to expectRefused in these calls because a.tif exists here as an
    // input.
    expectRefused({"-o", "out.xyz", "a.tif", "b.tif"},
                  "quiven: no image format is known for the extension \".xyz\" of output file \"out.xyz\"\n",
                  "out.xyz");
    expectRefused({"-o", "result", "a.tif", "b.tif"},
                  "quiven: output file \"result\" has no extension that names an image format\n", "result");
    // The dot belongs to the directory name. Searching the whole path for the last dot would find
    // "d/result" and take it for an extension.
    expectRefused({"-o", "dir.d/result", "a.tif", "b.tif"},
                  "quiven: output file \"dir.d/result\" has no extension that names an image format\n",
                  "dir.d/result");
}

// Sun rasters fuse as the samples they hold: two copies of a file give it back.  1-bit files
// are 8-bit gray with a set bit black; colour-mapped files are RGB through the map.
TEST_F(ForeignInputs, SunRastersFuseAsTheirSamples) {
    const auto bit = [](int x, int y, int) { return static_cast<uint8_t>((x * 3 + y * 5) % 7 < 3); };
    const auto index = [](int x, int y, int) { return static_cast<uint8_t>((x + y) % 3); };
    struct Case {
        const char* what;
        SunRaster sun;
        int bands;
        std::function<int(int x, int y, int band)> sample;
    };
    SunRaster bits;
    // The widths give rows of odd length: 21 bits take 3 bytes, 7 indices take 7 and 9 pixels of
    // 24 bits take 27. Sun rasters pad rows to an even number of bytes, so a reader that ignores
    // the padding would drift from row to row.
    bits.width = 21, bits.height = 5, bits.depth = 1, bits.stored = bit;
    SunRaster mapped;
    mapped.width = 7, mapped.height = 4, mapped.mapType = 1, mapped.stored = index;
    // The map is stored by component, three values each, and is looked up as 3 * b + index. Index
    // 1 is therefore (120, 140, 160), not three neighbouring values.
    mapped.map = {0, 120, 250, 30, 140, 240, 60, 160, 230};
    SunRaster coded;
    coded.width = 9, coded.height = 6, coded.depth = 24, coded.type = 2;
    // 0x80 is the escape byte of the run-length code, so a literal 0x80 needs special treatment.
    // The first five pixels of a row are a run of 15 such bytes; the others vary from byte to byte
    // and do not contain it.
    coded.stored = [](int x, int y, int b) { return static_cast<uint8_t>(x < 5 ? 0x80 : y * 40 + b); };
    // The last case reads the stored bytes in reverse, since the file holds blue first. Pixel (5,
    // 1) is stored as 40, 41, 42 and must come out with red 42. The functions refer to bit, index,
    // mapped and coded by reference, so those must outlive the table.
    const Case cases[] = {
        {"1-bit", bits, 1, [&](int x, int y, int) { return bit(x, y, 0) ? 0 : 255; }},
        {"8-bit with a colour map", mapped, 3, [&](int x, int y, int b) { return mapped.map[3 * b + index(x, y, 0)]; }},
        {"24-bit byte-encoded", coded, 3, [&](int x, int y, int b) { return coded.stored(x, y, 2 - b); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        writeSunRaster(dir.file("a.ras"), c.sun);
        writeSunRaster(dir.file("b.ras"), c.sun);
        const RunResult r = run({"--verbose=0", "-o", "out.tif", "a.ras", "b.ras"});
        ASSERT_EQ(r.exitStatus, 0) << r.standardError;
        const TiffLayerContents out = readTiffBack(dir.file("out.tif")).layers.at(0);
        ASSERT_EQ(out.bitsPerSample, 8);
        ASSERT_EQ(out.samplesPerPixel, c.bands + 1);
        for (int y = 0; y < static_cast<int>(c.sun.height); ++y) {
            for (int x = 0; x < static_cast<int>(c.sun.width); ++x) {
                for (int b = 0; b < c.bands; ++b) ASSERT_EQ(out.at(x, y, b), c.sample(x, y, b)) << x << "," << y;
                ASSERT_EQ(out.at(x, y, c.bands), 255);
            }
        }
    }
    // A 1-bit file joins a stack of 8-bit gray files.
    putTiff("gray8.tif");
    writeSunRaster(dir.file("bits.ras"), bits);
    EXPECT_EQ(run({"--verbose=0", "-o", "out.tif", "gray8.tif", "bits.ras"}).exitStatus, 0);
}

// Damaged Sun rasters and TIFF tiles far larger than the image fail at once with one line.
TEST_F(ForeignInputs, DamagedSunRastersAndAbsurdTilesFailWithOneLine) {
    putTiff("in.tif");
    // 16 bytes are half of the header, so the file ends before all of its fields can be read.
    writeBytes(dir.file("cut.ras"), sunRasterBytes(SunRaster()).substr(0, 16));
    SunRaster deep;
    deep.depth = 16;
    writeSunRaster(dir.file("deep.ras"), deep);
    // A tiled RGB file of 24 x 24 pixels whose tile width or length is edited in its directory.
    TiffFixture t;
    // With tiles of 16x16 pixels, an image of 24x24 takes 2 x 2 tiles, numbered 0 to 3. A tile
    // holds 16 x 16 x 3 = 768 bytes, also where it reaches beyond the image.
    t.width = t.height = 24;
    t.colourBands = 3;
    t.tiled = true;
    writeTiff(dir.file("tiled.tif"), t);
    const std::string tiled = readBytes(dir.file("tiled.tif"));
    // Value number element of a tag set (a single value made a LONG); the file is little-endian.
    const auto withTag = [&](uint16_t tag, uint32_t value, uint32_t element = 0) {
        std::string bytes = tiled;
        // Reads n bytes at an offset, lowest byte first, by starting at the last one and shifting.
        const auto get = [&](size_t at, int n) {
            uint32_t v = 0;
            for (int i = n - 1; i >= 0; --i) v = v << 8 | static_cast<unsigned char>(bytes[at + i]);
            return v;
        };
        const uint32_t directory = get(4, 4);
        // A directory is a 2-byte count followed by entries of 12 bytes: tag, type, number of
        // values, and then the values or their offset.
        for (uint32_t e = 0; e < get(directory, 2); ++e) {
            const size_t at = directory + 2 + 12 * e;
            if (get(at, 2) != tag) continue;
            const uint32_t count = get(at + 4, 4);
            // Type 3 is SHORT with 2 bytes per value; anything else is treated as a LONG of 4
            // bytes, which is all that the tags used here need.
            int size = get(at + 2, 2) == 3 ? 2 : 4;
            size_t where = at + 8;
            // A single value lies in the entry itself. Its type is changed to LONG because a SHORT
            // ends at 65535 and could not hold the tile sizes set below.
            if (count == 1) {
                bytes[at + 2] = 4, bytes[at + 3] = 0;
                size = 4;
            } else if (count * size > 4) {
                where = get(at + 8, 4) + element * size;
            }
            for (int i = 0; i < size; ++i) bytes[where + i] = static_cast<char>(value >> (8 * i));
        }
        return bytes;
    };
    // 6422544 is a multiple of 16, as TIFF demands of tile sizes, so it is only the size that is
    // absurd. The length in the next file is 2 to the power of 31, one more than a signed 32-bit
    // number can hold.
    writeBytes(dir.file("wide.tif"), withTag(TIFFTAG_TILEWIDTH, 6422544));
    writeBytes(dir.file("long.tif"), withTag(TIFFTAG_TILELENGTH, 0x80000000u));
    // Uncompressed tiles whose byte counts do not hold them (libtiff itself repairs a first
    // count that differs from the second).
    writeBytes(dir.file("short.tif"), withTag(TIFFTAG_TILEBYTECOUNTS, 100, 3));
    // 0x7fff0000 is the 2147418112 of the expected message. The declared byte count is left alone,
    // so the position is the only fault.
    writeBytes(dir.file("beyond.tif"), withTag(TIFFTAG_TILEOFFSETS, 0x7fff0000, 3));

    const std::string load = "quiven: cannot load image ";
    const std::pair<const char*, std::string> cases[] = {
        {"cut.ras", "\"cut.ras\": the file ends within its 32-byte header"},
        {"deep.ras", "\"deep.ras\": Sun raster with 16 bits per pixel is not supported"},
        {"wide.tif", "\"wide.tif\": the tiles of 6422544x16 pixels are larger than the image of 24x24 pixels can use"},
        {"long.tif", "\"long.tif\": the tiles of 16x2147483648 pixels are larger than the image of 24x24 pixels can use"},
        {"short.tif", "\"short.tif\": uncompressed tile 3 needs 768 bytes, more than the 100 bytes the file declares for it"},
        {"beyond.tif", "\"beyond.tif\": uncompressed tile 3 needs 768 bytes from byte 2147418112, beyond the end of the "
                       "file at byte " + std::to_string(tiled.size())},
    };
    // The good file comes first, and the exact comparison requires that nothing is printed about
    // it before the damaged one is refused.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.first);
        expectRefused({"in.tif", c.first}, load + c.second + "\n");
    }
}

}  // namespace
