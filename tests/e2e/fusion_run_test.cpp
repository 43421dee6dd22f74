// End-to-end fusion runs of small generated stacks through the binary.  The outputs and mask
// files are read back with plain libtiff, and the expected values are computed here from the
// inputs and the raw weights that the soft mask files hold.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cmath>
#include <cstdio>
#include <cstdint>
#include <string>
#include <vector>

#include <vigra/imageinfo.hxx>

#include "support/image_fixtures.h"
#include "support/run_binary.h"

namespace {

class FusionRun : public ::testing::Test {
protected:
    // An RGB UINT8 input with an opaque alpha band at 150 dpi.
    static TiffFixture rgb(int width, int height, const std::function<double(int, int, int)>& colour) {
        TiffFixture f;
        f.width = width;
        f.height = height;
        f.colourBands = 3;
        f.extraBands = 1;
        f.xResolution = 150.0f;
        f.yResolution = 150.0f;
        f.sample = [colour](int x, int y, int band) { return band == 3 ? 255.0 : colour(x, y, band); };
        return f;
    }
    static double first(int x, int y, int band) { return 20 + (x * 37 + y * 11 + band * 53) % 200; }
    static double second(int x, int y, int band) { return 30 + (x * 13 + y * 29 + band * 7) % 190; }

    void put(const std::string& name, const TiffFixture& f) { writeTiff(dir.file(name), f); }
    RunResult run(const std::vector<std::string>& arguments) { return runQuiven(arguments, dir.path()); }
    TiffLayerContents back(const std::string& name) { return readTiffBack(dir.file(name)).layers.at(0); }

    ScratchDirectory dir;
};

int16_t roundToInt16(double v) {
    const double r = std::nearbyint(v);
    return static_cast<int16_t>(r < -32768 ? -32768 : r > 32767 ? 32767 : r);
}

// The fixed-point value c (7 fraction bits) leaves the pyramid as floor(c / 128) or one more:
// the upper quarter of fractions rounds up, the lower quarter down, the rest at random.
void expectFromFixedPoint(double actual, int c, const std::string& where) {
    const int q = c >> 7;
    const int f = c & 127;
    if (f >= 96) {
        EXPECT_EQ(actual, q + 1) << where;
    } else if (f < 32) {
        EXPECT_EQ(actual, q) << where;
    } else {
        EXPECT_TRUE(actual == q || actual == q + 1) << where << ": " << actual << " for " << c;
    }
}

// Two overlapping inputs on one level: every output sample is the blend of the two inputs'
// fixed-point values under their normalised weights, which are computed here from the raw
// weights in the soft mask files.
TEST_F(FusionRun, SoftBlendOfTwoInputsOnOneLevel) {
    put("a.tif", rgb(12, 10, first));
    put("b.tif", rgb(12, 10, second));
    const RunResult r = run({"-l", "1", "--save-masks", "-o", "out.tif", "a.tif", "b.tif"});
    EXPECT_EQ(r.standardError,
              "quiven: info: loading next image: a.tif 1/1\n"
              "quiven: info: loading next image: b.tif 1/1\n");
    ASSERT_EQ(r.exitStatus, 0);

    const TiffLayerContents out = back("out.tif");
    const TiffLayerContents a = back("a.tif");
    const TiffLayerContents b = back("b.tif");
    const TiffLayerContents ma = back("softmask-1.tif");
    const TiffLayerContents mb = back("softmask-2.tif");
    ASSERT_EQ(out.width, 12);
    ASSERT_EQ(out.height, 10);
    ASSERT_EQ(out.samplesPerPixel, 4);
    EXPECT_EQ(out.bitsPerSample, 8);
    EXPECT_FLOAT_EQ(out.xResolution, 150.0f);
    EXPECT_FLOAT_EQ(ma.xResolution, 150.0f);
    EXPECT_EQ(ma.compression, 8);
    EXPECT_EQ(ma.sampleFormat, 3);
    for (int y = 0; y < 10; ++y) {
        for (int x = 0; x < 12; ++x) {
            const float wa = static_cast<float>(ma.at(x, y, 0));
            const float wb = static_cast<float>(mb.at(x, y, 0));
            ASSERT_GT(wa, 0.0f);
            const float sum = wb + (wa + 0.0f);
            const float na = static_cast<float>(static_cast<double>(wa * 255.0f) / sum);
            const float nb = static_cast<float>(static_cast<double>(wb * 255.0f) / sum);
            const double qa = roundToInt16(na * 128.0) / 32640.0;
            const double qb = roundToInt16(nb * 128.0) / 32640.0;
            for (int band = 0; band < 3; ++band) {
                const int ca = roundToInt16(a.at(x, y, band) * 128.0 * qa);
                const int cb = roundToInt16(b.at(x, y, band) * 128.0 * qb);
                expectFromFixedPoint(out.at(x, y, band), ca + cb,
                                     "(" + std::to_string(x) + ", " + std::to_string(y) + ") band " +
                                         std::to_string(band));
            }
            EXPECT_EQ(out.at(x, y, 3), 255.0);
        }
    }
}

// Hard masks on one level: every pixel takes the input with the greater raw weight, the first
// one on a tie.
TEST_F(FusionRun, HardMaskTakesTheGreaterWeightOnOneLevel) {
    put("a.tif", rgb(12, 10, first));
    put("b.tif", rgb(12, 10, second));
    const RunResult r = run({"-l", "1", "--hard-mask", "--save-masks", "-v", "-v", "-o", "out.tif", "a.tif", "b.tif"});
    ASSERT_EQ(r.exitStatus, 0) << r.standardError;
    EXPECT_NE(r.standardError.find("quiven: info: saving soft mask \"softmask-2.tif\"\n"
                                   "quiven: info: creating hard blend mask\n"
                                   "quiven: info: saving hard mask \"hardmask-1.tif\"\n"
                                   "quiven: info: saving hard mask \"hardmask-2.tif\"\n"),
              std::string::npos)
        << r.standardError;
    const TiffLayerContents out = back("out.tif");
    const TiffLayerContents a = back("a.tif");
    const TiffLayerContents b = back("b.tif");
    const TiffLayerContents ma = back("softmask-1.tif");
    const TiffLayerContents mb = back("softmask-2.tif");
    const TiffLayerContents ha = back("hardmask-1.tif");
    const TiffLayerContents hb = back("hardmask-2.tif");
    int fromB = 0;
    for (int y = 0; y < 10; ++y) {
        for (int x = 0; x < 12; ++x) {
            const bool takeB = mb.at(x, y, 0) > ma.at(x, y, 0);
            fromB += takeB;
            EXPECT_EQ(ha.at(x, y, 0), takeB ? 0.0 : 255.0);
            EXPECT_EQ(hb.at(x, y, 0), takeB ? 255.0 : 0.0);
            for (int band = 0; band < 3; ++band) {
                EXPECT_EQ(out.at(x, y, band), (takeB ? b : a).at(x, y, band)) << x << ", " << y << " band " << band;
            }
        }
    }
    EXPECT_GT(fromB, 0);
    EXPECT_LT(fromB, 120);
}

// Inputs placed inside a larger canvas ("-f"): the output covers the canvas, at its position;
// two identical inputs give the input back inside, and 0 with alpha 0 outside.  Several levels
// and wrap-around.
TEST_F(FusionRun, InputsAtPositionsInsideAGivenCanvas) {
    TiffFixture f = rgb(20, 16, first);
    f.writePosition = true;
    f.xPosition = 5.0f / 150.0f;
    f.yPosition = 3.0f / 150.0f;
    put("a.tif", f);
    put("b.tif", f);
    const RunResult r = run({"-f", "40x30+2+1", "-w", "-o", "out.tif", "a.tif", "b.tif"});
    ASSERT_EQ(r.exitStatus, 0) << r.standardError;
    const TiffLayerContents out = back("out.tif");
    ASSERT_EQ(out.width, 40);   // from x 2 to 42
    ASSERT_EQ(out.height, 30);  // from y 1 to 31
    EXPECT_TRUE(out.hasPosition);
    EXPECT_NEAR(out.xPosition * 150.0f, 2.0f, 1e-3);
    EXPECT_NEAR(out.yPosition * 150.0f, 1.0f, 1e-3);
    const TiffLayerContents a = back("a.tif");
    for (int y = 0; y < 30; ++y) {
        for (int x = 0; x < 40; ++x) {
            const int ix = x + 2 - 5;
            const int iy = y + 1 - 3;
            const bool inside = ix >= 0 && ix < 20 && iy >= 0 && iy < 16;
            for (int band = 0; band < 3; ++band) {
                EXPECT_NEAR(out.at(x, y, band), inside ? a.at(ix, iy, band) : 0.0, 1.0) << x << ", " << y;
            }
            EXPECT_EQ(out.at(x, y, 3), inside ? 255.0 : 0.0) << x << ", " << y;
        }
    }
}

// A budget far below what the images need (every image swaps) gives the same bytes as the
// default budget.
TEST_F(FusionRun, ASmallCacheBudgetGivesTheSameOutput) {
    put("a.tif", rgb(300, 200, first));
    put("b.tif", rgb(300, 200, second));
    put("c.tif", rgb(300, 200, [](int x, int y, int band) { return (x * y + band * 40) % 256; }));
    const RunResult r1 = run({"-o", "default.tif", "a.tif", "b.tif", "c.tif"});
    ASSERT_EQ(r1.exitStatus, 0) << r1.standardError;
    const RunResult r2 = run({"-m", "1", "-b", "4", "-o", "small.tif", "a.tif", "b.tif", "c.tif"});
    ASSERT_EQ(r2.exitStatus, 0) << r2.standardError;
    const std::string expected = readBytes(dir.file("default.tif"));
    EXPECT_GT(expected.size(), 240000u);
    EXPECT_TRUE(readBytes(dir.file("small.tif")) == expected);
}

// Mask names that would replace an input or the output, also under another spelling, end the
// run before that mask is written; earlier masks stay, the inputs are untouched and the
// incomplete output is removed.
TEST_F(FusionRun, MaskFilesNeverReplaceAnInputOrTheOutput) {
    struct Case {
        std::vector<std::string> options;
        std::string refusal;
        std::vector<std::string> masksLeft;
    };
    const Case cases[] = {
        {{"--save-masks=a.tif"}, "quiven: will not overwrite input image \"a.tif\" with soft mask file\n", {}},
        // The second input, before it is loaded.
        {{"--save-masks=./sub/../b.tif"}, "quiven: will not overwrite input image \"b.tif\" with soft mask file\n", {}},
        {{"--save-masks=./out.tif"}, "quiven: will not overwrite output image \"out.tif\" with soft mask file\n", {}},
        {{"--save-masks=soft-%n.tif"}, "", {}},
        {{"--hard-mask", "--save-masks=soft-%n.tif:b.tif"},
         "quiven: will not overwrite input image \"b.tif\" with hard mask\n",
         {"soft-1.tif", "soft-2.tif"}},
        {{"--hard-mask", "--save-masks=soft-%n.tif:%D/out.tif"},
         "quiven: will not overwrite output image \"out.tif\" with hard mask\n",
         {"soft-1.tif", "soft-2.tif"}},
    };
    ASSERT_EQ(mkdir(dir.file("sub").c_str(), 0755), 0);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.options.back());
        put("a.tif", rgb(12, 10, first));
        put("b.tif", rgb(12, 10, second));
        const std::string a = readBytes(dir.file("a.tif"));
        const std::string b = readBytes(dir.file("b.tif"));
        const bool outputBefore = fileExists(dir.file("out.tif"));
        const std::string output = readBytes(dir.file("out.tif"));
        std::vector<std::string> arguments = c.options;
        for (const char* s : {"-o", "out.tif", "a.tif", "b.tif"}) arguments.push_back(s);
        const RunResult r = run(arguments);
        if (c.refusal.empty()) {
            // A template that names neither: the run completes.
            EXPECT_EQ(r.exitStatus, 0) << r.standardError;
            EXPECT_TRUE(fileExists(dir.file("soft-2.tif")));
        } else {
            EXPECT_EQ(r.exitStatus, 1);
            EXPECT_NE(r.standardError.find(c.refusal + "quiven: info: remove invalid output image \".out-quiven.tif\"\n"),
                      std::string::npos)
                << r.standardError;
            // The result of an earlier run stays as it was; only the temporary goes.
            EXPECT_EQ(fileExists(dir.file("out.tif")), outputBefore);
            EXPECT_TRUE(readBytes(dir.file("out.tif")) == output);
            EXPECT_FALSE(fileExists(dir.file(".out-quiven.tif")));
        }
        EXPECT_TRUE(readBytes(dir.file("a.tif")) == a);
        EXPECT_TRUE(readBytes(dir.file("b.tif")) == b);
        for (const std::string& mask : c.masksLeft) EXPECT_TRUE(fileExists(dir.file(mask))) << mask;
        for (const char* mask : {"soft-1.tif", "soft-2.tif"}) std::remove(dir.file(mask).c_str());
    }
}

// The second soft mask is the output file: the first soft mask is written, then the run stops.
TEST_F(FusionRun, OutputNamedLikeTheSecondSoftMask) {
    put("a.tif", rgb(12, 10, first));
    put("b.tif", rgb(12, 10, second));
    const RunResult r = run({"--save-masks", "-o", "softmask-2.tif", "a.tif", "b.tif"});
    EXPECT_EQ(r.exitStatus, 1);
    EXPECT_EQ(r.standardError,
              "quiven: info: loading next image: a.tif 1/1\n"
              "quiven: info: loading next image: b.tif 1/1\n"
              "quiven: will not overwrite output image \"softmask-2.tif\" with soft mask file\n"
              "quiven: info: remove invalid output image \".softmask-2-quiven.tif\"\n");
    EXPECT_TRUE(fileExists(dir.file("softmask-1.tif")));
    EXPECT_FALSE(fileExists(dir.file("softmask-2.tif")));
}

// The layers of a multi-layer file are inputs of their own; a mask may replace neither the
// file behind them nor take a layer's own name.
TEST_F(FusionRun, MaskFilesOfLayers) {
    const TiffFixture layer = rgb(12, 10, first);
    writeTiff(dir.file("stack.tif"), std::vector<TiffFixture>{layer, layer});
    const std::string stack = readBytes(dir.file("stack.tif"));
    const std::pair<std::string, std::string> cases[] = {
        {"--save-masks=stack.tif", "quiven: will not overwrite input image \"stack.tif\" with soft mask file\n"},
        {"--save-masks=%p", "quiven: will not overwrite input image \"stack.tif~0\" with soft mask file\n"},
    };
    for (const auto& c : cases) {
        const RunResult r = run({c.first, "-o", "out.tif", "stack.tif"});
        EXPECT_EQ(r.exitStatus, 1);
        EXPECT_EQ(r.standardError,
                  "quiven: info: loading next image: stack.tif 1/2\n" + c.second +
                      "quiven: info: remove invalid output image \".out-quiven.tif\"\n");
        EXPECT_TRUE(readBytes(dir.file("stack.tif")) == stack);
    }
    const RunResult r = run({"--save-masks=%f-%i.tif", "-o", "out.tif", "stack.tif"});
    EXPECT_EQ(r.exitStatus, 0) << r.standardError;
    EXPECT_TRUE(fileExists(dir.file("stack-0.tif")));
    EXPECT_TRUE(fileExists(dir.file("stack-1.tif")));
}

// At verbosity 5 every input's loading and the hard mask are followed by the cache statistics.
TEST_F(FusionRun, CacheStatisticsAtVerbosityFive) {
    put("a.tif", rgb(12, 10, first));
    put("b.tif", rgb(12, 10, second));
    const RunResult r = run({"-v5", "--hard-mask", "-o", "out.tif", "a.tif", "b.tif"});
    ASSERT_EQ(r.exitStatus, 0) << r.standardError;
    std::vector<std::string> statistics;
    std::string::size_type start = 0;
    while (start < r.standardError.size()) {
        const std::string::size_type end = r.standardError.find('\n', start);
        const std::string line = r.standardError.substr(start, end - start);
        start = end + 1;
        if (line.find("cache") == std::string::npos) continue;
        // Addresses and counts vary; keep what comes before them.
        const std::string::size_type summary = line.find("summary");
        statistics.push_back(summary != std::string::npos ? line.substr(0, summary + 7)
                                                          : line.substr(0, line.find(" 0x")));
    }
    const std::vector<std::string> perImage = {
        "quiven: info:     image", "quiven: info:     alpha", "quiven: info:     weight",
        "quiven: info:     normImage", "quiven: info: summary"};
    std::vector<std::string> expected = {"quiven: info: image cache statistics after loading image 0"};
    expected.insert(expected.end(), perImage.begin(), perImage.end());
    expected.push_back("quiven: info: image cache statistics after loading image 1");
    expected.insert(expected.end(), perImage.begin(), perImage.end());
    expected.push_back("quiven: info: image cache statistics after creating hard mask");
    expected.push_back("quiven: info: summary");
    EXPECT_EQ(statistics, expected) << r.standardError;
}

// A file type without an alpha band takes the result without it, and the run still completes;
// an output depth narrower than the inputs' is mapped onto its range.
TEST_F(FusionRun, OutputWithoutAlphaAndNarrowerDepth) {
    put("a.tif", rgb(12, 10, first));
    put("b.tif", rgb(12, 10, first));
    const RunResult jpeg = run({"-o", "out.jpg", "a.tif", "b.tif"});
    EXPECT_EQ(jpeg.exitStatus, 0) << jpeg.standardError;
    const vigra::ImageImportInfo info(dir.file("out.jpg").c_str());
    EXPECT_EQ(info.width(), 12);
    EXPECT_EQ(info.numBands(), 3);

    TiffFixture wide = rgb(12, 10, first);
    wide.pixelType = "UINT16";
    wide.sample = [](int x, int y, int band) { return band == 3 ? 65535.0 : 257.0 * first(x, y, band) + 100; };
    put("w1.tif", wide);
    put("w2.tif", wide);
    const RunResult narrow = run({"--depth=8", "-o", "narrow.tif", "w1.tif", "w2.tif"});
    EXPECT_EQ(narrow.exitStatus, 0);
    EXPECT_NE(narrow.standardError.find("quiven: info: narrowing channel width for output as \"uint8\"\n"),
              std::string::npos)
        << narrow.standardError;
    const TiffLayerContents out = back("narrow.tif");
    EXPECT_EQ(out.bitsPerSample, 8);
    for (int y = 0; y < 10; ++y) {
        for (int x = 0; x < 12; ++x) {
            for (int band = 0; band < 3; ++band) {
                EXPECT_NEAR(out.at(x, y, band), (257.0 * first(x, y, band) + 100) * 255.0 / 65535.0, 1.0);
            }
            EXPECT_EQ(out.at(x, y, 3), 255.0);
        }
    }
}

// JPEG and BMP results and masks carry the inputs' resolution, read back from the bytes: the
// JFIF density in dots per inch, BMP's pixels per metre rounded (inputs without one run at 300
// dpi).  Two runs that differ only in the resolution write JPEG files that differ only in the
// density.
TEST_F(FusionRun, JpegAndBmpOutputsCarryTheResolution) {
    const auto be16 = [](const std::string& b, size_t at) {
        return static_cast<unsigned>(static_cast<unsigned char>(b[at])) << 8 | static_cast<unsigned char>(b[at + 1]);
    };
    const auto le32 = [](const std::string& b, size_t at) {
        uint32_t v = 0;
        for (int i = 3; i >= 0; --i) v = v << 8 | static_cast<unsigned char>(b[at + i]);
        return v;
    };
    const struct {
        float x, y;
        unsigned jfifX, jfifY;
        uint32_t bmpX, bmpY;
    } cases[] = {{240.0f, 72.4f, 240, 72, 9449, 2850},  // 9448.8, 2850.4
                 {0.0f, 0.0f, 300, 300, 11811, 11811}};
    std::string firstJpeg;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.x);
        for (const char* name : {"a.tif", "b.tif"}) {
            TiffFixture f = rgb(12, 10, name[0] == 'a' ? first : second);
            f.xResolution = c.x;
            f.yResolution = c.y;
            put(name, f);
        }
        for (const std::string ext : {"jpg", "bmp"}) {
            const RunResult r = run({"--save-masks=soft-%n." + ext, "-o", "out." + ext, "a.tif", "b.tif"});
            ASSERT_EQ(r.exitStatus, 0) << r.standardError;
            for (const std::string& name : {"out." + ext, "soft-1." + ext}) {
                SCOPED_TRACE(name);
                const std::string bytes = readBytes(dir.file(name));
                ASSERT_GT(bytes.size(), 54u);
                if (ext == "jpg") {
                    ASSERT_EQ(bytes.substr(0, 11), std::string("\xff\xd8\xff\xe0\0\x10JFIF\0", 11));
                    EXPECT_EQ(bytes[13], 1);  // dots per inch
                    EXPECT_EQ(be16(bytes, 14), c.jfifX);
                    EXPECT_EQ(be16(bytes, 16), c.jfifY);
                } else {
                    EXPECT_EQ(le32(bytes, 38), c.bmpX);
                    EXPECT_EQ(le32(bytes, 42), c.bmpY);
                }
            }
        }
        const std::string jpeg = readBytes(dir.file("out.jpg"));
        if (firstJpeg.empty()) {
            firstJpeg = jpeg;
        } else {
            ASSERT_EQ(jpeg.size(), firstJpeg.size());
            EXPECT_EQ(jpeg.substr(0, 14), firstJpeg.substr(0, 14));
            EXPECT_EQ(jpeg.substr(18), firstJpeg.substr(18));
        }
    }
}

// Mask files of a type without floating-point samples take the type that the image library
// chooses for them.
TEST_F(FusionRun, MaskFilesOfOtherFileTypes) {
    put("a.tif", rgb(12, 10, first));
    put("b.tif", rgb(12, 10, second));
    const RunResult r = run({"--hard-mask", "--save-masks=soft-%n.png:hard-%n.png", "-o", "out.tif", "a.tif", "b.tif"});
    ASSERT_EQ(r.exitStatus, 0) << r.standardError;
    for (const char* name : {"soft-1.png", "soft-2.png", "hard-1.png", "hard-2.png"}) {
        const vigra::ImageImportInfo info(dir.file(name).c_str());
        EXPECT_EQ(info.width(), 12) << name;
        EXPECT_EQ(info.height(), 10) << name;
        EXPECT_EQ(info.numBands(), 1) << name;
    }
}

// Every pixel type through the binary: two identical inputs fuse to the input, in the
// input's own sample type.
TEST_F(FusionRun, AllSixteenPixelTypesThroughTheBinary) {
    struct Type {
        const char* name;
        double lo;
        double hi;
        double tolerance;
    };
    const Type types[] = {
        {"UINT8", 0, 255, 1},          {"INT8", -128, 127, 1},
        {"UINT16", 0, 65535, 1},       {"INT16", -32768, 32767, 1},
        {"UINT32", 0, 4294967295.0, 9000}, {"INT32", -2147483648.0, 2147483647.0, 4500},
        {"FLOAT", 0, 1, 1e-5},         {"DOUBLE", 0, 1, 1e-5},
    };
    for (const Type& t : types) {
        for (const int colour : {1, 3}) {
            SCOPED_TRACE(std::string(t.name) + (colour == 3 ? " RGB" : " gray"));
            const bool integer = t.hi > 1;
            TiffFixture f;
            f.pixelType = t.name;
            f.width = 24;
            f.height = 20;
            f.colourBands = colour;
            f.extraBands = 1;
            f.xResolution = 150.0f;
            f.yResolution = 150.0f;
            f.sample = [&](int x, int y, int band) {
                if (band == colour) return t.hi;
                const double v = t.lo + (t.hi - t.lo) * (0.1 + 0.8 * ((x * 7 + y * 5 + band * 3) % 17) / 16.0);
                return integer ? std::nearbyint(v) : v;
            };
            put("a.tif", f);
            put("b.tif", f);
            const RunResult r = run({"-o", "out.tif", "a.tif", "b.tif"});
            ASSERT_EQ(r.exitStatus, 0) << r.standardError;
            const TiffLayerContents in = back("a.tif");
            const TiffLayerContents out = back("out.tif");
            ASSERT_EQ(out.samplesPerPixel, colour + 1);
            EXPECT_EQ(out.bitsPerSample, in.bitsPerSample);
            EXPECT_EQ(out.sampleFormat, in.sampleFormat);
            for (int y = 0; y < 20; ++y) {
                for (int x = 0; x < 24; ++x) {
                    for (int band = 0; band < colour; ++band) {
                        ASSERT_NEAR(out.at(x, y, band), in.at(x, y, band), t.tolerance) << x << ", " << y;
                    }
                    ASSERT_EQ(out.at(x, y, colour), t.hi);
                }
            }
        }
    }
}

// Where no input has a weight above 0, every input gets the share 255 / 2 = 127.5 (in floating
// point), also an input that does not cover the pixel: there the result is half of the other.
TEST_F(FusionRun, EqualSharesWhereAllWeightsAreZero) {
    put("a.tif", rgb(6, 10, first));
    put("b.tif", rgb(12, 10, second));
    const RunResult r = run({"-l", "1", "--exposure-weight=0", "--saturation-weight=0", "-o", "out.tif", "a.tif",
                             "b.tif"});
    ASSERT_EQ(r.exitStatus, 0) << r.standardError;
    const TiffLayerContents out = back("out.tif");
    const TiffLayerContents a = back("a.tif");
    const TiffLayerContents b = back("b.tif");
    for (int y = 0; y < 10; ++y) {
        for (int x = 0; x < 12; ++x) {
            for (int band = 0; band < 3; ++band) {
                // 127.5 x 128 = 16320, half of 32640: each input contributes half its value.
                const int ca = x < 6 ? roundToInt16(a.at(x, y, band) * 128.0 * 0.5) : 0;
                const int cb = roundToInt16(b.at(x, y, band) * 128.0 * 0.5);
                expectFromFixedPoint(out.at(x, y, band), ca + cb, std::to_string(x) + ", " + std::to_string(y));
            }
        }
    }
}

}  // namespace

// A mask file that cannot be written is reported as a failure of the processing, naming the
// mask file; the output's temporary is removed as on any other failure.
TEST_F(FusionRun, MaskFileThatCannotBeWritten) {
    put("a.tif", rgb(12, 10, first));
    put("b.tif", rgb(12, 10, second));
    for (const std::string kind : {"soft", "hard"}) {
        for (const std::string extension : {".tif", ".png"}) {
            SCOPED_TRACE(kind + extension);
            const std::string unwritable = "nodir/" + kind + "-%n" + extension;
            const std::string masks = kind == "soft" ? unwritable + ":hard-%n.tif" : "soft-%n.tif:" + unwritable;
            const std::string failed = "nodir/" + kind + "-1" + extension;
            const RunResult r = run({"--hard-mask", "--save-masks=" + masks, "-o", "out.tif", "a.tif", "b.tif"});
            EXPECT_EQ(r.exitStatus, 1);
            std::string expected = "quiven: info: loading next image: a.tif 1/1\n";
            if (kind == "hard") expected += "quiven: info: loading next image: b.tif 1/1\n";
            // The TIFF library's own line comes first.
            if (extension == ".tif") expected += "quiven: error: " + failed + ": No such file or directory\n";
            expected += "\nquiven: an exception occured\nquiven: cannot write mask file \"" + failed +
                        "\": No such file or directory\n"
                        "quiven: info: remove invalid output image \".out-quiven.tif\"\n";
            EXPECT_EQ(r.standardError, expected);
            EXPECT_FALSE(fileExists(dir.file("out.tif")));
            EXPECT_FALSE(fileExists(dir.file(".out-quiven.tif")));
        }
    }
}

// A mask wider than the image library's GIF encoder takes is refused, not written past its end.
TEST_F(FusionRun, MaskTooWideForItsFormat) {
    put("a.tif", rgb(12, 10, first));
    put("b.tif", rgb(12, 10, second));
    const RunResult r = run({"--save-masks=soft-%n.gif", "-f", "65536x10", "-o", "out.tif", "a.tif", "b.tif"});
    EXPECT_EQ(r.exitStatus, 1);
    EXPECT_NE(r.standardError.find("\nquiven: an exception occured\nquiven: cannot write mask file \"soft-1.gif\": GIF "
                                   "cannot store an image of 65536x10 pixels (at most 65535 on each side)"),
              std::string::npos)
        << r.standardError;
    EXPECT_FALSE(fileExists(dir.file("out.tif")));
}
