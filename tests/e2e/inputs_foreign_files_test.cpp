// End-to-end runs on files as other tools write them: variants that are read, variants that
// are refused with a line saying which, and output names whose format must be found.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/foreign_images.h"
#include "support/image_fixtures.h"
#include "support/run_binary.h"

namespace {

const std::string Stub =
    "quiven: fusion is not yet available\n"
    "quiven: info: remove invalid output image \"a.tif\"\n";

std::string noAlpha(const std::string& name) {
    return "quiven: info: input image \"" + name + "\" does not have an alpha channel;\n"
           "quiven: info: assuming all pixels should contribute to the final image\n";
}

class ForeignInputs : public ::testing::Test {
protected:
    // A gray or RGB input with alpha at 300 dpi.
    void putTiff(const std::string& name, const std::string& pixelType = "UINT8", int colourBands = 1) {
        TiffFixture f;
        f.pixelType = pixelType;
        f.colourBands = colourBands;
        f.extraBands = 1;
        f.xResolution = f.yResolution = 300.0f;
        f.sample = [](int, int, int band) { return band == 1 || band == 3 ? 1.0 : 0.25; };
        writeTiff(dir.file(name), f);
    }
    RunResult run(const std::vector<std::string>& arguments) { return runQuiven(arguments, dir.path()); }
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
    writeBmp(dir.file("deep.bmp"), 4, 3, 32);
    RawTiff t;
    t.bitsPerSample = 12;
    writeRawTiff(dir.file("twelve.tif"), t);
    t.bitsPerSample = 8;
    t.photometric = 3;
    writeRawTiff(dir.file("palette.tif"), t);
    t.photometric = 5;
    t.samplesPerPixel = 4;
    writeRawTiff(dir.file("cmyk.tif"), t);
    t.photometric = 6;
    t.samplesPerPixel = 3;
    writeRawTiff(dir.file("ycbcr.tif"), t);
    putTiff("in.tif");

    const std::pair<const char*, const char*> cases[] = {
        {"cmyk.jpg", "JPEG with colour model CMYK is not supported"},
        {"ycck.jpg", "JPEG with colour model YCCK is not supported"},
        {"deep.bmp", "BMP with 32 bits per pixel is not supported"},
        {"twelve.tif", "TIFF with 12 bits per sample is not supported"},
        {"palette.tif", "TIFF with a colour palette is not supported"},
        {"cmyk.tif", "TIFF with colour model CMYK is not supported"},
        {"ycbcr.tif", "TIFF with colour model YCbCr without JPEG compression is not supported"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.first);
        const std::string line = std::string("quiven: cannot load image \"") + c.first + "\": " + c.second + "\n";
        expectRefused({c.first, "in.tif"}, line);
        expectRefused({"in.tif", c.first}, line);
    }
}

TEST_F(ForeignInputs, PalettePngsWithTransparencyHaveAlpha) {
    PalettePng p;
    p.alphas = {0, 255};
    p.pixelsPerMetre = 11811;
    writePalettePng(dir.file("c1.png"), p);
    writePalettePng(dir.file("c2.png"), p);
    p.palette = {{{0, 0, 0}}, {{60, 60, 60}}, {{120, 120, 120}}, {{250, 250, 250}}};
    writePalettePng(dir.file("g.png"), p);
    // No line about a missing alpha channel: the transparency is the alpha.
    const RunResult r = run({"c1.png", "c2.png"});
    EXPECT_EQ(r.standardError, Stub);
    EXPECT_EQ(r.exitStatus, 1);
    // A gray palette is a gray input.
    expectRefused({"c1.png", "g.png"},
                  "quiven: input image \"g.png\" is grayscale\n"
                  "quiven:   but previous images are color\n");
}

TEST_F(ForeignInputs, JpegsCarryTheirJfifDensity) {
    JpegFixture j;
    j.colourSpace = "GRAY";
    j.xDensity = j.yDensity = 72;
    writeJpeg(dir.file("inch.jpg"), j);
    j.densityUnit = 2;
    j.xDensity = j.yDensity = 150;
    writeJpeg(dir.file("cm.jpg"), j);
    j.densityUnit = 0;
    j.xDensity = j.yDensity = 1;
    writeJpeg(dir.file("aspect.jpg"), j);

    RunResult r = run({"inch.jpg", "cm.jpg"});
    EXPECT_EQ(r.standardError, noAlpha("inch.jpg") + noAlpha("cm.jpg") +
                                   "quiven: info: input image \"cm.jpg\" has resolution 381 dpi x 381 dpi,\n"
                                   "quiven: info:   but first image has resolution 72 dpi x 72 dpi\n" +
                                   Stub);
    r = run({"aspect.jpg", "inch.jpg"});
    EXPECT_EQ(r.standardError, noAlpha("aspect.jpg") + noAlpha("inch.jpg") +
                                   "quiven: info: input image \"inch.jpg\" has resolution 72 dpi x 72 dpi,\n"
                                   "quiven: info:   but first image has resolution 0 dpi x 0 dpi\n"
                                   "quiven: warning: no usable resolution found in first image \"aspect.jpg\";\n"
                                   "quiven: warning:   will use 300 dpi\n" +
                                   Stub);
}

TEST_F(ForeignInputs, BilevelAndLogLuvTiffsJoinStacksOfTheirType) {
    writeBilevelTiff(dir.file("bilevel.tif"), 4, 3, true, false, [](int x, int) { return x % 2 == 0; });
    putTiff("gray8.tif");
    const auto xyz = [](int, int) { return std::array<float, 3>{0.3f, 0.3f, 0.3f}; };
    writeLogLuvTiff(dir.file("luv.tif"), 4, 3, false, xyz);
    putTiff("rgbfloat.tif", "FLOAT", 3);
    // The bilevel file is 8-bit gray, the LogLuv file RGB floating point: no type mismatch.
    RunResult r = run({"-f", "4x3", "gray8.tif", "bilevel.tif"});
    EXPECT_EQ(r.standardError, noAlpha("bilevel.tif") +
                                   "quiven: info: input image \"bilevel.tif\" has resolution 0 dpi x 0 dpi,\n"
                                   "quiven: info:   but first image has resolution 300 dpi x 300 dpi\n" +
                                   Stub);
    r = run({"rgbfloat.tif", "luv.tif"});
    EXPECT_EQ(r.standardError, noAlpha("luv.tif") +
                                   "quiven: info: input image \"luv.tif\" has resolution 0 dpi x 0 dpi,\n"
                                   "quiven: info:   but first image has resolution 300 dpi x 300 dpi\n" +
                                   Stub);
}

TEST_F(ForeignInputs, OutputFormatsByExtension) {
    putTiff("a.tif", "UINT8", 3);
    putTiff("b.tif", "UINT8", 3);
    const auto stub = [](const std::string& output) {
        return "quiven: fusion is not yet available\n"
               "quiven: info: remove invalid output image \"" + output + "\"\n";
    };
    // Radiance HDR holds floating point only, as OpenEXR.
    RunResult r = run({"-o", "out.hdr", "a.tif", "b.tif"});
    EXPECT_EQ(r.standardError,
              "quiven: warning: deduced output pixel type is \"uint8\", but image type \"hdr\"\n"
              "quiven: warning:   supports \"float\" at best;  will use \"float\"\n" +
                  stub("out.hdr"));
    // The image library's VIFF codec does not list ".vif"; the run names the type to it.
    for (const char* output : {"out.vif", "out.viff", "OUT.TIF"}) {
        r = run({"-o", output, "a.tif", "b.tif"});
        EXPECT_EQ(r.standardError, stub(output)) << output;
    }
    expectRefused({"-o", "out.xyz", "a.tif", "b.tif"},
                  "quiven: no image format is known for the extension \".xyz\" of output file \"out.xyz\"\n",
                  "out.xyz");
    expectRefused({"-o", "result", "a.tif", "b.tif"},
                  "quiven: output file \"result\" has no extension that names an image format\n", "result");
    expectRefused({"-o", "dir.d/result", "a.tif", "b.tif"},
                  "quiven: output file \"dir.d/result\" has no extension that names an image format\n",
                  "dir.d/result");
}

}  // namespace
