// Runs with -c: the colour set-up on the first input's profile or on sRGB, and its failures.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <string>
#include <vector>

#include <lcms2.h>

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
    // Even a gray profile, on which no RGB transform can be built, does not stop the run.
    TiffFixture gray = rgb(grayIccProfile());
    gray.colourBands = 1;
    gray.extraBands = 1;
    gray.sample = [](int x, int, int band) { return band == 1 ? 255.0 : 30.0 * x; };
    putPair(gray);
    const RunResult r = run({"-c", "-l", "1"});
    EXPECT_EQ(r.exitStatus, 0);
    EXPECT_EQ(r.standardError,
              "quiven: info: loading next image: a.tif 1/1\n"
              "quiven: info: loading next image: b.tif 1/1\n");
    EXPECT_EQ(readTiffBack(dir.file("out.tif")).layers.at(0).icc, grayIccProfile());
}

TEST_F(CiecamRun, InputsWithoutProfileAssumeSrgbOnceAndShowTheConversions) {
    putPair(rgb());
    const RunResult r = run({"-c", "--verbose=3"});
    EXPECT_EQ(r.exitStatus, 0);
    const std::string warning = "quiven: warning: input images do not have ICC profiles; assuming sRGB.\n";
    EXPECT_EQ(r.standardError.substr(0, warning.size()), warning) << r.standardError;
    EXPECT_EQ(r.standardError.find(warning, 1), std::string::npos) << r.standardError;
    // Three rows: marks before every row; one line per input and one for the result.
    const std::string line = "CIECAM02 color conversion: 1/5 2/5 3/5\n";
    EXPECT_EQ(r.standardOutput, line + line + line);
    // Without -c nothing about colour.
    const RunResult plain = run({"--verbose=3"});
    EXPECT_EQ(plain.standardOutput, "");
    EXPECT_EQ(plain.standardError.find("ICC"), std::string::npos);
}

// The colour objects of a run, built here with the colour library directly, and the blend of
// a few colours in CIECAM02 space computed from them.
class Appearance {
public:
    explicit Appearance(const std::vector<unsigned char>& icc) {
        rgb_ = icc.empty() ? cmsCreate_sRGBProfile()
                           : cmsOpenProfileFromMem(icc.data(), static_cast<cmsUInt32Number>(icc.size()));
        xyz_ = cmsCreateXYZProfile();
        toXYZ_ = cmsCreateTransform(rgb_, TYPE_RGB_DBL, xyz_, TYPE_XYZ_DBL, INTENT_PERCEPTUAL, cmsFLAGS_NOOPTIMIZE);
        fromXYZ_ = cmsCreateTransform(xyz_, TYPE_XYZ_DBL, rgb_, TYPE_RGB_DBL, INTENT_PERCEPTUAL, cmsFLAGS_NOOPTIMIZE);
        cmsViewingConditions conditions = {{96.42, 100.0, 82.49}, 20.0, 31.83, AVG_SURROUND, 1.0};
        model_ = cmsCIECAM02Init(nullptr, &conditions);
    }
    ~Appearance() {
        cmsCIECAM02Done(model_);
        cmsDeleteTransform(toXYZ_);
        cmsDeleteTransform(fromXYZ_);
        cmsCloseProfile(xyz_);
        cmsCloseProfile(rgb_);
    }
    Appearance(const Appearance&) = delete;
    Appearance& operator=(const Appearance&) = delete;

    // The RGB (0 to 1) of the equal blend of the colours' lightness and chroma components; the
    // lightness is blended as its logarithm when `logarithmic`.
    std::vector<double> blend(const std::vector<std::vector<double>>& colours, bool logarithmic) const {
        double j = 0.0, sine = 0.0, cosine = 0.0;
        for (const std::vector<double>& colour : colours) {
            double xyz[3];
            cmsDoTransform(toXYZ_, colour.data(), xyz, 1);
            const cmsCIEXYZ scaled = {xyz[0] * 100.0, xyz[1] * 100.0, xyz[2] * 100.0};
            cmsJCh jch;
            cmsCIECAM02Forward(model_, &scaled, &jch);
            j += logarithmic ? std::log(jch.J) : jch.J;
            sine += jch.C * std::sin(jch.h * M_PI / 180.0);
            cosine += jch.C * std::cos(jch.h * M_PI / 180.0);
        }
        const double n = static_cast<double>(colours.size());
        j /= n;
        sine /= n;
        cosine /= n;
        double h = std::atan2(sine, cosine) * 180.0 / M_PI;
        if (h < 0.0) h += 360.0;
        const cmsJCh jch = {logarithmic ? std::exp(j) : j, std::sqrt(sine * sine + cosine * cosine), h};
        cmsCIEXYZ xyz;
        cmsCIECAM02Reverse(model_, &jch, &xyz);
        const double scaled[3] = {xyz.X / 100.0, xyz.Y / 100.0, xyz.Z / 100.0};
        std::vector<double> rgb(3);
        cmsDoTransform(fromXYZ_, scaled, rgb.data(), 1);
        return rgb;
    }

private:
    cmsHPROFILE rgb_;
    cmsHPROFILE xyz_;
    cmsHTRANSFORM toXYZ_;
    cmsHTRANSFORM fromXYZ_;
    cmsHANDLE model_;
};

struct WorkingType {
    std::string name;
    double maximum;      // of the sample type; 1 for the floating-point types
    bool logarithmic;    // the lightness travels as its logarithm
    double tolerance;    // allowed difference in samples
};

const WorkingType WorkingTypes[] = {
    {"UINT8", 255.0, false, 1.0},
    {"INT8", 127.0, false, 1.0},
    {"UINT16", 65535.0, false, 2.0},
    {"INT16", 32767.0, false, 2.0},
    {"UINT32", 4294967295.0, true, 4294967295.0 * 1e-6},
    {"INT32", 2147483647.0, true, 2147483647.0 * 1e-6},
    {"FLOAT", 1.0, true, 1e-6},
    {"DOUBLE", 1.0, true, 1e-6},
};

// The colour (0 to 1 of the working range) of input k at (x, y): in the gamut, away from black.
std::vector<double> inputColour(int k, int x, int y) {
    return {0.1 + 0.8 * ((x * 5 + y * 3 + k * 7) % 11) / 10.0, 0.1 + 0.8 * ((x * 2 + y * 7 + k * 3) % 9) / 8.0,
            0.1 + 0.8 * ((x + y * 5 + k * 5) % 7) / 6.0};
}

// Three inputs of equal weight blended on one level: every output pixel is the blend of the
// three inputs' appearance components, computed here, back through the same profile.
void expectBlendedInCiecamSpace(const WorkingType& type, const std::vector<unsigned char>& icc) {
    SCOPED_TRACE(type.name + (icc.empty() ? "" : " with a profile"));
    ScratchDirectory dir;
    const int width = 8;
    const int height = 6;
    const bool integral = type.name != "FLOAT" && type.name != "DOUBLE";
    auto toSample = [&](double v) { return integral ? std::nearbyint(v * type.maximum) : v * type.maximum; };
    std::vector<std::string> arguments = {"-c", "-l", "1", "--exposure-weight=0", "--saturation-weight=0",
                                          "-o", "out.tif"};
    std::string loading;
    for (int k = 0; k < 3; ++k) {
        TiffFixture f;
        f.pixelType = type.name;
        f.width = width;
        f.height = height;
        f.colourBands = 3;
        f.extraBands = 1;
        f.xResolution = f.yResolution = 300.0f;
        f.icc = icc;
        f.sample = [&, k](int x, int y, int band) {
            return band == 3 ? type.maximum : toSample(inputColour(k, x, y)[band]);
        };
        const std::string name = "in" + std::to_string(k) + ".tif";
        writeTiff(dir.file(name), f);
        arguments.push_back(name);
        loading += "quiven: info: loading next image: " + name + " 1/1\n";
    }
    const RunResult r = runQuiven(arguments, dir.path());
    ASSERT_EQ(r.exitStatus, 0) << r.standardError;
    EXPECT_EQ(r.standardOutput, "");
    EXPECT_EQ(r.standardError,
              (icc.empty() ? "quiven: warning: input images do not have ICC profiles; assuming sRGB.\n" : "") +
                  loading);

    const TiffLayerContents out = readTiffBack(dir.file("out.tif")).layers.at(0);
    ASSERT_EQ(out.width, width);
    ASSERT_EQ(out.height, height);
    ASSERT_EQ(out.samplesPerPixel, 4);
    EXPECT_EQ(out.icc, icc);
    const Appearance appearance(icc);
    double largestShift = 0.0;  // from the plain average of the RGB values
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            std::vector<std::vector<double>> colours;
            for (int k = 0; k < 3; ++k) {
                std::vector<double> c = inputColour(k, x, y);
                for (double& v : c) v = toSample(v) / type.maximum;  // as stored
                colours.push_back(c);
            }
            const std::vector<double> expected = appearance.blend(colours, type.logarithmic);
            for (int band = 0; band < 3; ++band) {
                const double plain = (colours[0][band] + colours[1][band] + colours[2][band]) / 3.0;
                largestShift = std::max(largestShift, std::fabs(expected[band] - plain));
                EXPECT_NEAR(out.at(x, y, band), expected[band] * type.maximum, type.tolerance)
                    << "(" << x << ", " << y << ") band " << band;
            }
            EXPECT_EQ(out.at(x, y, 3), type.maximum);
        }
    }
    // The stack is one whose blend in CIECAM02 space differs from the plain one.
    EXPECT_GT(largestShift, 0.02);
}

TEST(CiecamFusion, EveryRgbWorkingType) {
    for (const WorkingType& type : WorkingTypes) {
        expectBlendedInCiecamSpace(type, {});
    }
}

TEST(CiecamFusion, InputsWithTheirOwnProfile) {
    // The profile is carried to the output, and the blend goes through it instead of sRGB.
    const std::vector<unsigned char> profile = linearWideIccProfile();
    expectBlendedInCiecamSpace(WorkingTypes[0], profile);
    expectBlendedInCiecamSpace(WorkingTypes[6], profile);
}

}  // namespace
