// End-to-end runs on GIF files: inputs fuse to themselves whatever their layout, damaged files
// end the run with one line, and a fusion written as GIF reads back as it was.
#include <gtest/gtest.h>

#include <array>
#include <sstream>
#include <string>
#include <vector>

#include "support/foreign_images.h"
#include "support/image_fixtures.h"
#include "support/run_binary.h"

namespace {

// Fixture for runs of the program on GIF files. A test writes its inputs through dir.file(),
// passes their bare names to run(), which hands over the same directory, and then looks for the
// output there.
class GifInputs : public ::testing::Test {
protected:
    RunResult run(const std::vector<std::string>& arguments) { return runQuiven(arguments, dir.path()); }

    // The lines of a run's standard error other than remarks and warnings.
    static std::string errorLines(const std::string& text) {
        std::istringstream lines(text);
        std::string line;
        std::string kept;
        while (std::getline(lines, line)) {
            // With start position 0, rfind can match only at the beginning of the line, so this is
            // a prefix test. A line that merely mentions the prefix further on is kept.
            if (line.rfind("quiven: info: ", 0) == 0 || line.rfind("quiven: warning: ", 0) == 0) continue;
            kept += line + "\n";
        }
        return kept;
    }

    ScratchDirectory dir;
};

// A palette entry with three equal components. A palette made up of such entries alone is expected
// to be read as one gray band instead of three.
std::array<uint8_t, 3> gray(uint8_t v) { return {{v, v, v}}; }

// Fusing copies of one image gives it back, so the output shows what was read.
TEST_F(GifInputs, InputsFuseToThemselves) {
    struct Case {
        const char* what;
        GifFixture gif;
        int colourBands;
    };
    // The cases share one fixture that is changed step by step and copied by push_back, so each
    // inherits what was set before it. The last two, for example, are still 9x13, interlaced and
    // with a local map. Reordering the steps changes what is tested.
    std::vector<Case> cases;
    GifFixture g;
    g.width = 9;
    g.height = 7;
    g.index = [](int x, int y) { return (x * x + y) % 4; };
    cases.push_back({"RGB", g, 3});
    g.palette = {gray(3), gray(70), gray(140), gray(250)};
    cases.push_back({"gray", g, 1});
    g.palette = defaultGifPalette();
    g.interlaced = true;
    g.localMap = true;
    g.height = 13;
    cases.push_back({"interlaced, local map", g, 3});
    // The 9x13 frame sits at (20, 10) inside a 40x30 screen. The size checks below compare with
    // the frame, so an output padded to the screen would fail.
    g.screenWidth = 40;
    g.screenHeight = 30;
    g.left = 20;
    g.top = 10;
    g.frames = 2;
    g.transparentIndex = 3;
    cases.push_back({"transparent frame of an animation", g, 3});
    g.palette = {gray(3), gray(70), gray(140), gray(250)};
    g.transparentIndex = 0;
    cases.push_back({"gray with transparency", g, 1});

    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const GifFixture& gif = c.gif;
        writeGif(dir.file("a.gif"), gif);
        const RunResult r = run({"-o", "out.tif", "a.gif", "a.gif", "a.gif"});
        ASSERT_EQ(r.exitStatus, 0) << r.standardError;
        // A negative index means no transparency. The remark about a missing alpha channel must
        // then appear, and must be absent otherwise, hence the comparison of two booleans.
        const bool transparent = gif.transparentIndex >= 0;
        // The transparent index is the alpha channel.
        EXPECT_EQ(r.standardError.find("does not have an alpha channel") == std::string::npos, transparent)
            << r.standardError;
        const TiffLayerContents out = readTiffBack(dir.file("out.tif")).layers.at(0);
        ASSERT_EQ(out.width, gif.width);
        ASSERT_EQ(out.height, gif.height);
        ASSERT_EQ(out.samplesPerPixel, c.colourBands + 1);
        // The frame offset must not turn into a TIFF position. A file without a position passes,
        // as does one whose position is zero.
        EXPECT_FALSE(out.hasPosition && (out.xPosition != 0.0f || out.yPosition != 0.0f));
        for (int y = 0; y < gif.height; ++y) {
            for (int x = 0; x < gif.width; ++x) {
                const int i = gif.index(x, y);
                const bool opaque = i != gif.transparentIndex;
                ASSERT_EQ(out.at(x, y, c.colourBands), opaque ? 255 : 0) << x << "," << y;
                // The colour under a transparent pixel is left unchecked; only its alpha of 0
                // counts.
                if (!opaque) continue;
                // With the gray palette, pixel (1, 0) has index 1 and must give 70. One band is
                // enough there, since the components of an entry are equal.
                for (int b = 0; b < c.colourBands; ++b) ASSERT_EQ(out.at(x, y, b), gif.palette[i][b]) << x << "," << y;
            }
        }
    }
}

TEST_F(GifInputs, DamagedFilesEndTheRunWithOneLine) {
    GifFixture g;
    g.width = 32;
    g.height = 32;
    g.index = [](int x, int y) { return (x * 3 + y * y) % 4; };
    writeGif(dir.file("good.gif"), g);
    const std::string good = readBytes(dir.file("good.gif"));
    // Cutting 10 bytes removes the trailer and the tail of what precedes it, while the header
    // stays whole.
    writeBytes(dir.file("cut.gif"), good.substr(0, good.size() - 10));
    std::string bytes = good;
    // The 13 bytes of signature and screen descriptor, 12 of colour map and 10 of image descriptor
    // put the code size at offset 35. GIF codes have at most 12 bits and start one bit wider than
    // this value, so 12 cannot work.
    bytes[35] = 12;  // LZW code size
    writeBytes(dir.file("codesize.gif"), bytes);
    bytes = good;
    bytes[10] = 0;  // no global colour map
    // Clearing the flags is not enough: the 4 entries of 3 bytes must go too, or they would be
    // parsed as the next block.
    bytes.erase(13, 12);
    writeBytes(dir.file("nomap.gif"), bytes);
    bytes = good;
    // Offsets 30 to 33 hold the frame's width and height, 16 bits each. The file length stays the
    // same, so the expected message can use good.size().
    bytes.replace(30, 4, "\xff\xff\xff\xff");
    writeBytes(dir.file("huge.gif"), bytes);

    const std::pair<const char*, std::string> cases[] = {
        {"cut.gif", "the GIF data is damaged (failed to read from given file)"},
        {"codesize.gif", "the GIF data is damaged (failed to read from given file)"},
        {"nomap.gif", "GIF without a colour map is not supported"},
        {"huge.gif", "the image declares 65535x65535 pixels, more than the " + std::to_string(good.size()) +
                         " bytes of the file can hold"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.first);
        // The damaged file comes once after a good input and once before it; the outcome must not
        // depend on the order.
        for (const std::vector<std::string>& inputs : {std::vector<std::string>{"good.gif", c.first},
                                                       std::vector<std::string>{c.first, "good.gif"}}) {
            std::vector<std::string> arguments = {"-o", "out.tif"};
            arguments.insert(arguments.end(), inputs.begin(), inputs.end());
            const RunResult r = run(arguments);
            EXPECT_EQ(r.exitStatus, 1);
            EXPECT_EQ(errorLines(r.standardError), std::string("quiven: cannot load image \"") + c.first + "\": " +
                                                       c.second + "\n")
                << r.standardError;
            EXPECT_FALSE(fileExists(dir.file("out.tif")));
        }
    }
}

// The image library's GIF encoder writes the fusion; our reader gives the same pixels back.
TEST_F(GifInputs, OutputReadsBackAsWritten) {
    for (int colourBands : {1, 3}) {
        SCOPED_TRACE(colourBands);
        TiffFixture t;
        t.width = 23;
        t.height = 17;
        t.colourBands = colourBands;
        t.extraBands = 1;
        t.xResolution = t.yResolution = 300.0f;
        // 60 colours, fewer than a GIF map holds.
        t.sample = [](int x, int y, int band) {
            // The largest sum is 200 + 63 + 22 = 285, which wraps to 29, so the modulo is needed
            // to stay within 8 bits.
            return band == 3 ? 255.0 : static_cast<double>(((x % 6) * 40 + (y % 10) * 7 + band * 11) % 256);
        };
        if (colourBands == 1) {
            // In a gray file the alpha is band 1, not 3. The factor 3 keeps the row part at 27 or
            // less, below the column step of 40, so the 60 grays stay distinct.
            t.sample = [](int x, int y, int band) {
                return band == 1 ? 255.0 : static_cast<double>(((x % 6) * 40 + (y % 10) * 3) % 256);
            };
        }
        writeTiff(dir.file("in.tif"), t);
        RunResult r = run({"-o", "out.gif", "in.tif", "in.tif"});
        ASSERT_EQ(r.exitStatus, 0) << r.standardError;
        ASSERT_EQ(readBytes(dir.file("out.gif")).substr(0, 4), "GIF8");
        // The GIF is turned into a TIFF by the program itself, so that readTiffBack can look at
        // the pixels. This relies on copies of one image fusing to that image.
        r = run({"-o", "back.tif", "out.gif", "out.gif"});
        ASSERT_EQ(r.exitStatus, 0) << r.standardError;
        const TiffLayerContents back = readTiffBack(dir.file("back.tif")).layers.at(0);
        ASSERT_EQ(back.width, t.width);
        ASSERT_EQ(back.height, t.height);
        ASSERT_EQ(back.samplesPerPixel, colourBands + 1);
        for (int y = 0; y < t.height; ++y) {
            for (int x = 0; x < t.width; ++x) {
                for (int b = 0; b < colourBands; ++b) ASSERT_EQ(back.at(x, y, b), t.sample(x, y, b)) << x << "," << y;
            }
        }
    }
}

}  // namespace
