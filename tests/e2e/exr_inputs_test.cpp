// OpenEXR inputs of every compression that OpenEXR writes, scan lines and tiles, wide, tall and
// square, through the binary: two copies of a file fuse to what OpenEXR reads from it.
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

}  // namespace
