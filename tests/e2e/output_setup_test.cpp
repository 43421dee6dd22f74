// Every pairing of a result and an output format that the writer refuses is refused when the
// output is set up, before any input pixel is read.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/image_fixtures.h"
#include "support/run_binary.h"

namespace {

TEST(OutputSetup, NoRefusalComesAfterLoading) {
    ScratchDirectory dir;
    const char* const extensions[] = {"tif", "jpg", "png", "gif", "bmp", "ras", "pnm", "pbm", "pgm",
                                      "ppm", "xv",  "vif", "hdr", "exr"};
    const char* const types[] = {"UINT8", "INT8", "UINT16", "INT16", "UINT32", "INT32", "FLOAT", "DOUBLE"};
    int refused = 0;
    for (const int colourBands : {1, 3}) {
        for (const char* type : types) {
            TiffFixture f;
            f.pixelType = type;
            f.colourBands = colourBands;
            f.extraBands = 1;
            const bool floating = std::string(type) == "FLOAT" || std::string(type) == "DOUBLE";
            f.sample = [&](int x, int y, int band) {
                return band == colourBands ? (floating ? 1.0 : 100.0) : (floating ? 0.01 * (x + y + 1) : x + y + band);
            };
            writeTiff(dir.file("a.tif"), f);
            writeTiff(dir.file("b.tif"), f);
            for (const char* extension : extensions) {
                const std::string output = std::string("out.") + extension;
                SCOPED_TRACE(std::to_string(colourBands) + " bands of " + type + " to " + output);
                const RunResult r = runQuiven({"-o", output, "a.tif", "b.tif"}, dir.path());
                if (r.exitStatus == 0) {
                    EXPECT_TRUE(fileExists(dir.file(output)));
                    std::remove(dir.file(output).c_str());
                    continue;
                }
                ++refused;
                EXPECT_EQ(r.exitStatus, 1);
                EXPECT_EQ(r.standardError.find("loading next image"), std::string::npos) << r.standardError;
                EXPECT_FALSE(fileExists(dir.file(output)));
            }
        }
    }
    // PNG of signed samples, PNM and VIFF of the types they lack, GIF beyond 8 bits, gray HDR.
    EXPECT_GT(refused, 0);
}

TEST(OutputSetup, RefusalsNameTheCause) {
    ScratchDirectory dir;
    TiffFixture f;
    writeTiff(dir.file("a.tif"), f);
    writeTiff(dir.file("b.tif"), f);
    struct Case {
        std::vector<std::string> arguments;
        std::string error;
    };
    // Said before the probe makes a temporary, in one line; a pixel type the format lacks is the
    // probe's report.
    const Case cases[] = {
        {{"-o", "out.hdr"},
         "quiven: cannot write output file \"out.hdr\": Radiance HDR holds only RGB images; OpenEXR (.exr) and TIFF "
         "outputs hold gray ones\n"},
        {{"-f", "60x40+x-10+y-10", "-o", "out.tif"},
         "quiven: cannot write output file \"out.tif\": TIFF cannot store the negative position (-10, -10); OpenEXR "
         "(.exr) and PNG (.png) outputs can\n"},
        // Sizes beyond libjpeg's limit, libpng's user limits and GIF's 16-bit fields.
        {{"-f", "65501x4", "-o", "out.jpg"},
         "quiven: cannot write output file \"out.jpg\": JPEG cannot store an image of 65501x4 pixels (at most 65500 "
         "on each side); TIFF (.tif) and OpenEXR (.exr) outputs can\n"},
        {{"-f", "4x1000001", "-o", "out.png"},
         "quiven: cannot write output file \"out.png\": PNG cannot store an image of 4x1000001 pixels (at most "
         "1000000 on each side); TIFF (.tif) and OpenEXR (.exr) outputs can\n"},
        {{"-f", "65536x4", "-o", "out.gif"},
         "quiven: cannot write output file \"out.gif\": GIF cannot store an image of 65536x4 pixels (at most 65535 "
         "on each side); TIFF (.tif) and OpenEXR (.exr) outputs can\n"},
        // Beyond the 32-bit sizes of our own writers' headers.
        {{"-f", "70000x70000", "-o", "out.bmp"},
         "quiven: cannot write output file \"out.bmp\": an image of 70000x70000 pixels is too large for a BMP file\n"},
        {{"-f", "70000x70000", "-o", "out.ras"},
         "quiven: cannot write output file \"out.ras\": an image of 70000x70000 pixels is too large for a Sun raster "
         "file\n"},
        {{"-d", "r32", "-o", "out.gif"},
         "\nquiven: error opening output file \"out.gif\";\n"
         "quiven: exportImage(): file type GIF does not support requested pixel type FLOAT.\n"
         "quiven: info: remove invalid output image \".out-quiven.gif\"\n"},
    };
    for (const Case& c : cases) {
        std::vector<std::string> arguments = {"--verbose=0"};
        arguments.insert(arguments.end(), c.arguments.begin(), c.arguments.end());
        arguments.insert(arguments.end(), {"a.tif", "b.tif"});
        SCOPED_TRACE(arguments[arguments.size() - 3]);
        const RunResult r = runQuiven(arguments, dir.path());
        EXPECT_EQ(r.exitStatus, 1);
        const std::string::size_type at = r.standardError.find(c.error.substr(0, 30));
        ASSERT_NE(at, std::string::npos) << r.standardError;
        EXPECT_EQ(r.standardError.substr(at), c.error);
    }
    // Other formats keep a negative position as they do: PNG stores it, the rest drop it.
    for (const char* output : {"out.png", "out.exr", "out.jpg"}) {
        SCOPED_TRACE(output);
        EXPECT_EQ(runQuiven({"--verbose=0", "-f", "60x40+x-10+y-10", "-o", output, "a.tif", "b.tif"}, dir.path()).exitStatus, 0);
    }
}

}  // namespace
