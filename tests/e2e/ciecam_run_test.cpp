// Runs with -c: the colour set-up on the first input's profile or on sRGB, and its failures.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "support/image_fixtures.h"
#include "support/run_binary.h"

namespace {

class CiecamRun : public ::testing::Test {
protected:
    // A small RGB input with alpha at 300 dpi, so that the inspection has nothing to say.
    static TiffFixture rgb(const std::vector<unsigned char>& icc = {}) {
        TiffFixture f;
        f.colourBands = 3;
        f.extraBands = 1;
        f.xResolution = 300.0f;
        f.yResolution = 300.0f;
        f.icc = icc;
        f.sample = [](int x, int y, int band) { return band == 3 ? 255.0 : 40.0 * band + 10.0 * x + 20.0 * y; };
        return f;
    }
    void putPair(const TiffFixture& f) {
        writeTiff(dir.file("a.tif"), f);
        writeTiff(dir.file("b.tif"), f);
    }
    RunResult run(const std::vector<std::string>& options) {
        std::vector<std::string> arguments = options;
        arguments.insert(arguments.end(), {"-o", "out.tif", "a.tif", "b.tif"});
        return runQuiven(arguments, dir.path());
    }

    ScratchDirectory dir;
};

TEST_F(CiecamRun, ProfilesThatGiveNoTransform) {
    struct Case {
        std::vector<unsigned char> icc;
        std::string libraryPrefix;  // the colour library's own report, its text is the library's
        std::string report;
    };
    const Case cases[] = {
        {grayIccProfile(), "quiven: Little CMS error: ",
         "quiven: error building color transform from \"gray built-in\" to XYZ\n"},
        {inputOnlyIccProfile(), "quiven: Little CMS error: ",
         "quiven: error building color transform from XYZ to \"Test input only\"\n"},
    };
    for (const Case& c : cases) {
        putPair(rgb(c.icc));
        // A file of the output's name that this run did not create stays as it was.
        writeBytes(dir.file("out.tif"), "earlier output");
        const RunResult r = run({"-c", "--verbose=4"});
        EXPECT_EQ(r.exitStatus, 1) << c.report;
        EXPECT_EQ(r.standardOutput, "");
        ASSERT_GE(r.standardError.size(), c.report.size());
        EXPECT_EQ(r.standardError.substr(r.standardError.size() - c.report.size()), c.report) << r.standardError;
        // The set-up comes before the output size line and the probe.
        const std::string first = r.standardError.substr(r.standardError.find("quiven: Little CMS"));
        EXPECT_EQ(first.substr(0, c.libraryPrefix.size()), c.libraryPrefix) << r.standardError;
        EXPECT_EQ(std::count(first.begin(), first.end(), '\n'), 2) << r.standardError;
        EXPECT_EQ(readBytes(dir.file("out.tif")), "earlier output");
    }
}

TEST_F(CiecamRun, GrayInputsNeedNoColourObjects) {
    TiffFixture gray = rgb(grayIccProfile());
    gray.colourBands = 1;
    gray.extraBands = 1;
    gray.sample = [](int x, int, int band) { return band == 1 ? 255.0 : 30.0 * x; };
    putPair(gray);
    const RunResult r = run({"-c"});
    EXPECT_EQ(r.standardError.find("ICC profiles"), std::string::npos) << r.standardError;
    EXPECT_EQ(r.standardError.find("color transform"), std::string::npos) << r.standardError;
    EXPECT_EQ(r.standardError.find("Little CMS"), std::string::npos) << r.standardError;
}

TEST_F(CiecamRun, InputsWithoutProfileAssumeSrgbOnce) {
    putPair(rgb());
    const RunResult r = run({"-c"});
    const std::string warning = "quiven: warning: input images do not have ICC profiles; assuming sRGB.\n";
    EXPECT_EQ(r.standardError.substr(0, warning.size()), warning) << r.standardError;
    EXPECT_EQ(r.standardError.find(warning, 1), std::string::npos) << r.standardError;
    // Without -c nothing about colour.
    EXPECT_EQ(run({}).standardError.find("ICC"), std::string::npos);
}

}  // namespace
