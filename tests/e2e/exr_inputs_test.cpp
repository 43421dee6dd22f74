// OpenEXR through the binary: inputs of every compression that OpenEXR writes, scan lines and
// tiles, wide, tall and square, fuse to what OpenEXR reads from them; results are written as
// FLOAT channels that hold what a FLOAT TIFF of the same run holds.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "support/exr_images.h"
#include "support/image_fixtures.h"
#include "support/run_binary.h"

namespace {

TEST(ExrInputs, EveryCompressionFusesBackToItself) {
    struct Case {
        int compression;
        int width;
        int height;
        bool tiled;
    };
    std::vector<Case> cases;
    // NO, RLE, ZIPS, ZIP, PIZ, PXR24, B44, B44A, DWAA, DWAB: lines per chunk 1 to 256.
    for (int compression = 0; compression <= 9; ++compression) {
        for (const auto& size : {std::make_pair(37, 23), std::make_pair(1, 300), std::make_pair(300, 1)}) {
            cases.push_back({compression, size.first, size.second, false});
        }
    }
    for (const int compression : {0, 3, 4}) cases.push_back({compression, 37, 23, true});
    ScratchDirectory dir;
    for (const Case& c : cases) {
        const std::string what = "compression " + std::to_string(c.compression) + (c.tiled ? " tiled " : " ") +
                                 std::to_string(c.width) + "x" + std::to_string(c.height);
        SCOPED_TRACE(what);
        writeRgbaExr(dir.file("in.exr"), c.width, c.height, c.compression, c.tiled);
        int width = 0;
        int height = 0;
        const std::vector<float> expected = readRgbaExr(dir.file("in.exr"), width, height);
        const RunResult r = runQuiven({"--verbose=0", "-o", "out.tif", "in.exr", "in.exr"}, dir.path());
        ASSERT_EQ(r.exitStatus, 0) << r.standardError;
        const TiffLayerContents out = readTiffBack(dir.file("out.tif")).layers.at(0);
        ASSERT_EQ(out.width, c.width);
        ASSERT_EQ(out.height, c.height);
        ASSERT_EQ(out.samplesPerPixel, 4);
        // Floating-point samples fuse as logarithms in single precision, whose floor gives a
        // sample at or below zero back as 0.00001.
        int wrong = 0;
        for (size_t i = 0; i < expected.size(); ++i) {
            const double want = expected[i] > 0.0f ? expected[i] : 0.00001;
            if (std::fabs(out.samples[i] - want) > 2e-6 * want) ++wrong;
        }
        EXPECT_EQ(wrong, 0);
    }
}

// The samples of a FLOAT TIFF and of an OpenEXR file of the same run, channel by channel: the
// file's channels are in name order (A, B, G, R or A, Y), the TIFF's bands R, G, B, A or Y, A.
void expectSameSamples(const TiffLayerContents& tiff, const ExrContents& exr) {
    ASSERT_EQ(tiff.sampleFormat, 3);
    ASSERT_EQ(tiff.bitsPerSample, 32);
    ASSERT_EQ(exr.width, tiff.width);
    ASSERT_EQ(exr.height, tiff.height);
    const int bands = tiff.samplesPerPixel;
    ASSERT_EQ(static_cast<int>(exr.channels.size()), bands);
    for (int b = 0; b < bands; ++b) {
        // Band b is channel bands - 1 - b, but alpha (the TIFF's last band) is the file's first.
        const int channel = b == bands - 1 ? 0 : bands - 1 - b;
        EXPECT_EQ(exr.channels[channel].pixelType, 2) << exr.channels[channel].name;
        int wrong = 0;
        for (int y = 0; y < tiff.height; ++y) {
            for (int x = 0; x < tiff.width; ++x) {
                if (static_cast<float>(tiff.at(x, y, b)) != exr.samples[channel][y * tiff.width + x]) ++wrong;
            }
        }
        EXPECT_EQ(wrong, 0) << "band " << b;
    }
}

TEST(ExrOutputs, FusionsAreWrittenAsFloatChannels) {
    ScratchDirectory dir;
    for (const int colourBands : {1, 3}) {
        SCOPED_TRACE(colourBands);
        TiffFixture f;
        f.pixelType = "UINT16";
        f.width = 13;
        f.height = 9;
        f.colourBands = colourBands;
        f.extraBands = 1;
        f.xResolution = f.yResolution = 100.0f;
        f.writePosition = true;
        f.xPosition = 0.05f;  // 5 pixels
        f.yPosition = 0.03f;
        const int alphaBand = colourBands;
        f.sample = [alphaBand](int x, int y, int band) {
            return band == alphaBand ? 65535.0 : 1000.0 + 977.0 * x + 313.0 * y + 4099.0 * band;
        };
        writeTiff(dir.file("a.tif"), f);
        // Partly transparent, so that the alpha band tells covered pixels from others.
        f.sample = [alphaBand](int x, int y, int band) {
            return band == alphaBand ? (x > 10 && y < 3 ? 0.0 : 65535.0) : 40000.0 - 1111.0 * x - 97.0 * y * band;
        };
        writeTiff(dir.file("b.tif"), f);
        const std::vector<std::string> stack = {"--verbose=0", "a.tif", "b.tif"};
        std::vector<std::string> arguments = stack;
        arguments.insert(arguments.end(), {"-o", "out.exr"});
        RunResult r = runQuiven(arguments, dir.path());
        ASSERT_EQ(r.exitStatus, 0) << r.standardError;
        arguments = stack;
        arguments.insert(arguments.end(), {"-d", "r32", "-o", "out.tif"});
        r = runQuiven(arguments, dir.path());
        ASSERT_EQ(r.exitStatus, 0) << r.standardError;
        const ExrContents exr = readExr(dir.file("out.exr"));
        EXPECT_EQ(exr.channels[colourBands == 1 ? 1 : 3].name, colourBands == 1 ? "Y" : "R");
        EXPECT_EQ(exr.compression, 4);  // PIZ
        EXPECT_EQ(exr.xMin, 5);
        EXPECT_EQ(exr.yMin, 3);
        EXPECT_EQ(exr.displayMaxX, 5 + 13 - 1);
        EXPECT_EQ(exr.displayMaxY, 3 + 9 - 1);
        expectSameSamples(readTiffBack(dir.file("out.tif")).layers.at(0), exr);
    }
}

// Gray OpenEXR in and out, at a window that starts above and left of the origin, as renderers
// write overscan: the result keeps the window, which a TIFF output cannot store.
TEST(ExrOutputs, GrayOverscanInAndOut) {
    ScratchDirectory dir;
    const auto value = [](int x, int y, int) { return 0.1234567 * (1 + x + 3 * y); };
    writeExr(dir.file("a.exr"), 7, 5, {{"Y", 2}}, value, -10, -5);
    RunResult r = runQuiven({"--verbose=0", "-o", "out.exr", "a.exr", "a.exr"}, dir.path());
    ASSERT_EQ(r.exitStatus, 0) << r.standardError;
    const ExrContents exr = readExr(dir.file("out.exr"));
    ASSERT_EQ(exr.channels.size(), 2u);
    EXPECT_EQ(exr.channels[1].name, "Y");
    EXPECT_EQ(exr.xMin, -10);
    EXPECT_EQ(exr.yMin, -5);
    EXPECT_EQ(exr.displayMaxX, 0);
    EXPECT_EQ(exr.displayMaxY, 0);
    for (int i = 0; i < 7 * 5; ++i) {
        // Two equal inputs fuse back to themselves within the rounding of single precision.
        const float want = static_cast<float>(value(i % 7, i / 7, 0));
        EXPECT_NEAR(exr.samples[1][i], want, 2e-6 * want) << i;
        EXPECT_EQ(exr.samples[0][i], 1.0f) << i;
    }
    r = runQuiven({"-o", "out.tif", "a.exr", "a.exr"}, dir.path());
    EXPECT_EQ(r.exitStatus, 1);
    EXPECT_EQ(r.standardError.substr(r.standardError.find("quiven: cannot write")),
              "quiven: cannot write output file \"out.tif\": TIFF cannot store the negative position (-10, -5); "
              "OpenEXR (.exr) and PNG (.png) outputs can\n");
    EXPECT_EQ(r.standardError.find("loading next image"), std::string::npos) << r.standardError;
    EXPECT_FALSE(fileExists(dir.file("out.tif")));
}

}  // namespace
