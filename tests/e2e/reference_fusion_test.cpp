// Multi-level fusions of three differing inputs through the binary, compared sample for sample
// with the independent in-memory fusion of support/reference_fusion.h.  The inputs differ in
// exposure and noise, each has its own transparent areas (some pixels are covered by no input
// at all, some by one input alone), and the third is smaller and placed at an offset inside the
// canvas, so that a blend that pairs one input's pyramid with another's weight, or uses the
// union mask where an input's own alpha belongs, changes the output.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <sstream>
#include <string>
#include <vector>

#include "support/image_fixtures.h"
#include "support/reference_fusion.h"
#include "support/run_binary.h"

namespace {

using reference::WorkingType;

const int canvasWidth = 45;  // odd sizes: 45 x 37, 23 x 19, 12 x 10, 6 x 5
const int canvasHeight = 37;

struct Placement {
    int x, y, width, height;
    double exposure;
};
const Placement placements[3] = {{0, 0, 45, 37, 0.55}, {0, 0, 45, 37, 1.0}, {9, 7, 33, 27, 1.7}};

unsigned hash(int x, int y, int k) {
    unsigned h = static_cast<unsigned>(x) * 73856093u ^ static_cast<unsigned>(y) * 19349663u ^
                 static_cast<unsigned>(k + 1) * 83492791u;
    h ^= h >> 13;
    h *= 0x5bd1e995u;
    return h ^ (h >> 15);
}

// The scene at canvas position (cx, cy) as input k shows it, 0 to 1: smooth structure under
// the input's exposure, clipped, with noise of its own and a few black pixels.
double scene(int k, int cx, int cy, int band) {
    if (hash(cx, cy, k) % 41 == 0) return 0.0;
    const double base = 0.5 + 0.35 * std::sin(0.31 * cx + 1.7 * band) * std::cos(0.23 * cy - 0.5 * band) +
                        0.12 * ((hash(cx, cy, 10 * k + band) % 1000) / 1000.0 - 0.5);
    return std::max(0.0, std::min(1.0, base * placements[k].exposure));
}

// Each input's own transparent areas, in canvas coordinates.
bool transparent(int k, int cx, int cy) {
    const bool corner = cx < 3 && cy < 3;  // no input covers it
    switch (k) {
        case 0: return corner || (cx >= 30 && cx < 40 && cy >= 4 && cy < 12) || (cx + 2 * cy) % 17 == 0;
        case 1: return corner || (cx >= 28 && cx < 36 && cy >= 8 && cy < 16) || std::hypot(cx - 12, cy - 25) < 4.5;
        default: return (cx > 34 && cy > 27) || (cx * cy) % 13 == 5;
    }
}

double maxSample(WorkingType type) {
    return type == WorkingType::UInt8 ? 255.0 : type == WorkingType::UInt16 ? 65535.0 : 1.0;
}

// A sample of 0..1 as the working type stores it.
double quantise(WorkingType type, double t) {
    if (type == WorkingType::Float) return static_cast<float>(t);
    return std::nearbyint(t * maxSample(type));
}

reference::Input makeInput(int k, WorkingType type, int bands) {
    const Placement& p = placements[k];
    reference::Input in;
    in.width = p.width;
    in.height = p.height;
    in.x = p.x;
    in.y = p.y;
    for (int y = 0; y < p.height; ++y) {
        for (int x = 0; x < p.width; ++x) {
            for (int b = 0; b < bands; ++b) in.samples.push_back(quantise(type, scene(k, p.x + x, p.y + y, b)));
            in.alpha.push_back(transparent(k, p.x + x, p.y + y) ? 0.0 : maxSample(type));
        }
    }
    return in;
}

TiffFixture fixtureOf(const reference::Input& in, WorkingType type, int bands) {
    TiffFixture f;
    f.pixelType = reference::typeName(type);
    f.width = in.width;
    f.height = in.height;
    f.colourBands = bands;
    f.extraBands = 1;
    f.xResolution = 100.0f;
    f.yResolution = 100.0f;
    if (in.x != 0 || in.y != 0) {
        f.writePosition = true;
        f.xPosition = in.x / 100.0f;
        f.yPosition = in.y / 100.0f;
    }
    const reference::Input copy = in;
    f.sample = [copy, bands](int x, int y, int band) {
        const size_t p = static_cast<size_t>(y) * copy.width + x;
        return band < bands ? copy.samples[p * bands + band] : copy.alpha[p];
    };
    return f;
}

struct Case {
    const char* name;
    WorkingType type;
    int bands;
    bool hard;
    int levels;  // 0: automatic
};

std::ostream& operator<<(std::ostream& os, const Case& c) { return os << c.name; }

class ReferenceFusion : public ::testing::TestWithParam<Case> {};

TEST_P(ReferenceFusion, OutputEqualsTheIndependentFusion) {
    const Case& c = GetParam();
    ScratchDirectory dir;
    std::vector<reference::Input> inputs;
    const char* names[3] = {"a.tif", "b.tif", "c.tif"};
    std::vector<std::string> arguments = {"--verbose=2", "-o", "out.tif"};
    if (c.levels > 0) {
        arguments.push_back("-l");
        arguments.push_back(std::to_string(c.levels));
    }
    if (c.hard) arguments.push_back("--hard-mask");
    for (int k = 0; k < 3; ++k) {
        inputs.push_back(makeInput(k, c.type, c.bands));
        writeTiff(dir.file(names[k]), fixtureOf(inputs.back(), c.type, c.bands));
        arguments.push_back(names[k]);
    }
    reference::Settings settings;
    settings.type = c.type;
    settings.bands = c.bands;
    settings.hardMask = c.hard;
    settings.levels = c.levels;
    const reference::Result expected = reference::fuse(inputs, canvasWidth, canvasHeight, settings);
    ASSERT_GE(expected.levels, 3);

    const RunResult r = runQuiven(arguments, dir.path());
    ASSERT_EQ(r.exitStatus, 0) << r.standardError;
    EXPECT_NE(r.standardError.find("quiven: info: using " + std::to_string(expected.levels) + " blending levels\n"),
              std::string::npos)
        << r.standardError;
    EXPECT_EQ(r.standardError.find("warning"), std::string::npos) << r.standardError;

    const TiffLayerContents out = readTiffBack(dir.file("out.tif")).layers.at(0);
    ASSERT_EQ(out.width, canvasWidth);
    ASSERT_EQ(out.height, canvasHeight);
    ASSERT_EQ(out.samplesPerPixel, c.bands + 1);
    ASSERT_EQ(out.bitsPerSample, c.type == WorkingType::UInt8 ? 8 : c.type == WorkingType::UInt16 ? 16 : 32);
    ASSERT_EQ(out.samples.size(), expected.samples.size());

    int differences = 0;
    std::ostringstream firstFew;
    for (size_t i = 0; i < out.samples.size(); ++i) {
        if (out.samples[i] == expected.samples[i]) continue;
        if (++differences <= 8) {
            const size_t pixel = i / (c.bands + 1);
            firstFew << "  (" << pixel % canvasWidth << ", " << pixel / canvasWidth << ") band " << i % (c.bands + 1)
                     << ": " << out.samples[i] << " instead of " << expected.samples[i] << "\n";
        }
    }
    EXPECT_EQ(differences, 0) << firstFew.str();

    // Some pixels are covered by no input: they stay 0 with alpha 0 and draw no random number.
    int uncovered = 0;
    for (size_t i = c.bands; i < expected.samples.size(); i += c.bands + 1) uncovered += expected.samples[i] == 0.0;
    EXPECT_GE(uncovered, 9);
}

INSTANTIATE_TEST_SUITE_P(
    ThreeInputs, ReferenceFusion,
    ::testing::Values(Case{"RgbUint8Soft", WorkingType::UInt8, 3, false, 0},
                      Case{"RgbUint8Hard", WorkingType::UInt8, 3, true, 0},
                      Case{"GrayUint16Soft", WorkingType::UInt16, 1, false, 0},
                      Case{"GrayUint16HardThreeLevels", WorkingType::UInt16, 1, true, 3},
                      Case{"RgbFloatSoft", WorkingType::Float, 3, false, 0},
                      Case{"GrayFloatHard", WorkingType::Float, 1, true, 0}),
    [](const ::testing::TestParamInfo<Case>& info) { return std::string(info.param.name); });

}  // namespace
