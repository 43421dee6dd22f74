// Byte-exact outputs of whole fusion runs.  Small generated stacks are fused under a table of
// option lines and every file the run writes (the result, and the mask files where asked for)
// is hashed whole; the expected hashes are the outputs of a known-good build.  Speed work on
// the weights, the pyramids, the blending or the cache must leave every one of them unchanged;
// a change that alters an output on purpose records the new hash and says why.
#include <gtest/gtest.h>

#include <dirent.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <ostream>
#include <string>
#include <vector>

#include "support/image_fixtures.h"
#include "support/run_binary.h"
#include "support/vector_paths.h"

namespace {

// FNV-1a, 64 bits, of the whole file.
std::string fileHash(const std::string& path) {
    const std::string bytes = readFileContents(path);
    std::uint64_t h = 14695981039346656037ull;
    for (const char c : bytes) {
        h ^= static_cast<unsigned char>(c);
        h *= 1099511628211ull;
    }
    char text[17];
    std::snprintf(text, sizeof text, "%016llx", static_cast<unsigned long long>(h));
    return text;
}

// Reproducible noise in [0, 1).
double noise(int x, int y, int band, int input) {
    std::uint32_t v = static_cast<std::uint32_t>(x) * 73856093u ^ static_cast<std::uint32_t>(y) * 19349663u ^
                      static_cast<std::uint32_t>(band) * 83492791u ^ static_cast<std::uint32_t>(input) * 2654435761u;
    v ^= v >> 13;
    v *= 0x5bd1e995u;
    v ^= v >> 15;
    return static_cast<double>(v & 0xffffu) / 65536.0;
}

// Input `input` of an exposure-like stack on the unit interval: one scene (smooth shapes, an
// edge, fine texture) under a different exposure per input, clipped at both ends.
double scene(int x, int y, int band, int input, int width, int height) {
    const double u = static_cast<double>(x) / width;
    const double v = static_cast<double>(y) / height;
    double s = 0.35 + 0.25 * std::sin(7.0 * u + 1.3 * band) * std::cos(5.0 * v - 0.7 * band) + 0.2 * (u > v ? 1 : 0) +
               0.15 * noise(x, y, band, 0);
    s *= 0.45 + 0.55 * input;
    s += 0.04 * (noise(x, y, band, input + 1) - 0.5);
    return std::min(1.0, std::max(0.0, s));
}

struct Case {
    const char* name;
    const char* pixelType;
    int colourBands;
    int width;
    int height;
    std::vector<std::string> options;
    // "NAME:HASH" of every file the run writes besides its inputs, sorted by name.
    const char* expected;
};

// The sample for the fixture's pixel type: the scene value mapped onto the type's range.
double sampleOf(const std::string& type, double s) {
    if (type == "UINT8") return std::nearbyint(255.0 * s);
    if (type == "INT8") return std::nearbyint(255.0 * s) - 128.0;
    if (type == "UINT16") return std::nearbyint(65535.0 * s);
    if (type == "INT16") return std::nearbyint(65535.0 * s) - 32768.0;
    if (type == "UINT32") return std::nearbyint(4294967295.0 * s);
    if (type == "INT32") return std::nearbyint(4294967295.0 * s) - 2147483648.0;
    return s;  // FLOAT, DOUBLE
}

// The alpha sample: opaque but for a different cut-out per input, so that the masks differ and
// some pixels are covered by fewer inputs.
double alphaOf(const std::string& type, int x, int y, int input, int width, int height) {
    bool clear = false;
    if (input == 0) clear = x < width / 5 && y < height / 3;
    if (input == 1) clear = (x - width / 2) * (x - width / 2) + (y - height / 2) * (y - height / 2) < height * height / 25;
    if (input == 2) clear = x > width - width / 6;
    if (clear) return 0.0;
    return sampleOf(type, 1.0);
}

const int InputCount = 3;

void PrintTo(const Case& c, std::ostream* os) { *os << c.name; }

class OutputChecksums : public ::testing::TestWithParam<Case> {};

// Fuses the case's stack with `binary` in a fresh directory; "NAME:HASH" of every file the
// run writes besides its inputs, sorted by name.
std::string writtenFiles(const Case& c, const std::string& binary) {
    ScratchDirectory dir;
    std::vector<std::string> arguments = c.options;
    arguments.push_back("-o");
    arguments.push_back("out.tif");
    for (int i = 0; i < InputCount; ++i) {
        TiffFixture f;
        f.pixelType = c.pixelType;
        f.width = c.width;
        f.height = c.height;
        f.colourBands = c.colourBands;
        f.extraBands = 1;
        const std::string type = c.pixelType;
        const int bands = c.colourBands;
        const int width = c.width;
        const int height = c.height;
        f.sample = [type, bands, width, height, i](int x, int y, int band) {
            if (band == bands) return alphaOf(type, x, y, i, width, height);
            return sampleOf(type, scene(x, y, band, i, width, height));
        };
        const std::string name = "in-" + std::to_string(i + 1) + ".tif";
        writeTiff(dir.file(name), f);
        arguments.push_back(name);
    }

    const RunResult r = runProgram(binary, arguments, dir.path());
    EXPECT_EQ(r.exitStatus, 0) << r.standardError;

    std::vector<std::string> written;
    DIR* d = opendir(dir.path().c_str());
    EXPECT_NE(d, nullptr);
    while (d != nullptr) {
        const dirent* e = readdir(d);
        if (e == nullptr) break;
        const std::string name = e->d_name;
        if (name == "." || name == ".." || name.rfind("in-", 0) == 0) continue;
        written.push_back(name);
    }
    if (d != nullptr) closedir(d);
    std::sort(written.begin(), written.end());
    std::string actual;
    for (const std::string& name : written) {
        if (!actual.empty()) actual += " ";
        actual += name + ":" + fileHash(dir.file(name));
    }
    return actual;
}

// The program as built, and copies of it on each vector path the processor supports: the SSE2
// baseline is checked also where the program itself takes AVX2.
TEST_P(OutputChecksums, EveryWrittenFileIsByteIdentical) {
    const Case& c = GetParam();
    EXPECT_EQ(writtenFiles(c, QUIVEN_BINARY), c.expected);
    forEachVectorPath([&c](platform::VectorPath path) { EXPECT_EQ(writtenFiles(c, quivenBinaryOn(path)), c.expected); });
}

// 67 x 45 gives four levels; the -m 1 -b 4 stack is large enough that its images do not fit
// the cache together, so blocks are evicted to the swap files and read back.
const Case Cases[] = {
    {"Default", "UINT8", 3, 67, 45, {},
     "out.tif:d6a4d5ec1766d59b"},
    {"HardMask", "UINT8", 3, 67, 45, {"--hard-mask"},
     "out.tif:6ff0ac9b9fa0644c"},
    {"SmallCacheEvicts", "UINT8", 3, 320, 240, {"-m", "1", "-b", "4"},
     "out.tif:bd20947e41e7fa75"},
    {"Ciecam", "UINT8", 3, 67, 45, {"-c"},
     "out.tif:e39dfb9acc8f076b"},
    {"ContrastAndEntropy", "UINT8", 3, 67, 45, {"--contrast-weight=0.6", "--entropy-weight=0.4"},
     "out.tif:b5aeae2287b8273c"},
    {"LceEdgeScale", "UINT8", 3, 67, 45, {"--contrast-weight=0.8", "--contrast-edge-scale=0.5:1.5:0.3"},
     "out.tif:3d03e0728f9edfc2"},
    {"ProjectorAverage", "UINT8", 3, 67, 45, {"--gray-projector=average", "--contrast-weight=0.3"},
     "out.tif:9e01f81e7b5a9803"},
    {"ProjectorLStar", "UINT8", 3, 67, 45, {"--gray-projector=l-star", "--contrast-weight=0.3"},
     "out.tif:ac6b9a5b650f1a5e"},
    {"ProjectorLightness", "UINT8", 3, 67, 45, {"--gray-projector=lightness", "--contrast-weight=0.3"},
     "out.tif:a3bdabad080ca379"},
    {"ProjectorValue", "UINT8", 3, 67, 45, {"--gray-projector=value", "--contrast-weight=0.3"},
     "out.tif:568292a1dbb4e9be"},
    {"ProjectorLuminance", "UINT8", 3, 67, 45, {"--gray-projector=luminance", "--contrast-weight=0.3"},
     "out.tif:fd0a59865a378771"},
    {"ProjectorChannelMixer", "UINT8", 3, 67, 45, {"--gray-projector=channel-mixer:0.2:0.5:0.3"},
     "out.tif:e34e0a4cbffaeedd"},
    {"Rgb16Luminance", "UINT16", 3, 67, 45, {"--gray-projector=luminance"},
     "out.tif:4e8274e218a30d00"},
    {"Rgb16", "UINT16", 3, 67, 45, {},
     "out.tif:62e051420cbaa2ba"},
    {"RgbInt16", "INT16", 3, 67, 45, {},
     "out.tif:395f1fc6fd96ee13"},
    {"Gray8", "UINT8", 1, 67, 45, {},
     "out.tif:bc08ad4059c064b9"},
    {"Gray16", "UINT16", 1, 67, 45, {},
     "out.tif:4380217ac7824ec8"},
    {"Float", "FLOAT", 3, 67, 45, {},
     "out.tif:b61ca13b4a51fbec"},
    {"Double", "DOUBLE", 3, 67, 45, {},
     "out.tif:848dabe3e59564c4"},
    {"Int8", "INT8", 3, 67, 45, {},
     "out.tif:c7518a4d2a162d87"},
    {"Uint32", "UINT32", 3, 67, 45, {},
     "out.tif:e2f35304c71b97da"},
    {"Int32Gray", "INT32", 1, 67, 45, {},
     "out.tif:ee11e353db38e199"},
    {"WrapBoth", "UINT8", 3, 67, 45, {"--wrap=both"},
     "out.tif:c94487dc2356a8b1"},
    {"SaveMasks", "UINT8", 3, 67, 45, {"--save-masks"},
     "out.tif:d6a4d5ec1766d59b softmask-1.tif:5cd8c37194dbf9e3 softmask-2.tif:79eb0dc1cb762ea0 softmask-3.tif:cdb0472d8fc9d48b"},
    {"SaveHardMasks", "UINT8", 3, 67, 45, {"--hard-mask", "--save-masks"},
     "hardmask-1.tif:59dc51c6ebcd758f hardmask-2.tif:9a1dcaa2e605f2e6 hardmask-3.tif:55858c337420e823 out.tif:6ff0ac9b9fa0644c softmask-1.tif:5cd8c37194dbf9e3 softmask-2.tif:79eb0dc1cb762ea0 softmask-3.tif:cdb0472d8fc9d48b"},
    // The entropy weight alone and beside the others: windows 3, 5 and 7, cut-offs absolute and
    // relative (the cut copy), masks saved, 8- and 16-bit, gray and RGB; every input has alpha.
    {"EntropyOnlyWindow3", "UINT8", 3, 67, 45, {"--exposure-weight=0", "--saturation-weight=0", "--entropy-weight=1"},
     "out.tif:5a6cf736e44af033"},
    {"EntropyWindow5", "UINT8", 3, 67, 45, {"--entropy-weight=1", "--entropy-window-size=5"},
     "out.tif:ba218ade36194e9f"},
    {"EntropyOnlyWindow7Rgb16", "UINT16", 3, 67, 45,
     {"--exposure-weight=0", "--saturation-weight=0", "--entropy-weight=1", "--entropy-window-size=7"},
     "out.tif:be44de9eea3602ed"},
    {"EntropyGray8Window5", "UINT8", 1, 67, 45, {"--exposure-weight=0", "--entropy-weight=1", "--entropy-window-size=5"},
     "out.tif:59efed85f2c9ea09"},
    {"EntropyGray16", "UINT16", 1, 67, 45, {"--entropy-weight=0.7"},
     "out.tif:2b31fd11d4241d39"},
    {"EntropyCutoffPercent", "UINT8", 3, 67, 45, {"--entropy-weight=1", "--entropy-cutoff=5%:90%"},
     "out.tif:d89f4ffafee33355"},
    {"EntropyCutoffLowerOnly", "UINT8", 1, 67, 45,
     {"--exposure-weight=0", "--entropy-weight=1", "--entropy-cutoff=20", "--entropy-window-size=7"},
     "out.tif:c525e29a86423f07"},
    {"EntropyCutoffAbsolute16", "UINT16", 3, 67, 45,
     {"--exposure-weight=0", "--entropy-weight=1", "--entropy-cutoff=3000:60000", "--entropy-window-size=5"},
     "out.tif:1d83d980d49a1705"},
    {"EntropyCutoffMixedGray16", "UINT16", 1, 67, 45, {"--entropy-weight=1", "--entropy-cutoff=2%:50000"},
     "out.tif:921a591de3708361"},
    {"EntropySaveMasks", "UINT8", 3, 67, 45, {"--entropy-weight=1", "--hard-mask", "--save-masks"},
     "hardmask-1.tif:6a7b94ac29334fa6 hardmask-2.tif:3465e508e884ae5b hardmask-3.tif:ee3d6580154ba67b out.tif:836d7506bac20c0b softmask-1.tif:f52507117a6cbeb2 softmask-2.tif:5d10ac2c158f8f25 softmask-3.tif:c6ae2c0d3ee0cc2a"},
    {"EntropyRgbInt16", "INT16", 3, 67, 45, {"--exposure-weight=0", "--entropy-weight=1"},
     "out.tif:ae7b0d0c0b397e80"},
    {"EntropyFloat", "FLOAT", 3, 67, 45, {"--exposure-weight=0", "--entropy-weight=1", "--entropy-window-size=5"},
     "out.tif:f7293062b805d1c1"},
    {"EntropyWrapWindow7", "UINT8", 3, 67, 45, {"--wrap=both", "--entropy-weight=0.5", "--entropy-window-size=7"},
     "out.tif:89ac14136096ea4a"},
};

INSTANTIATE_TEST_SUITE_P(Stacks, OutputChecksums, ::testing::ValuesIn(Cases),
                         [](const ::testing::TestParamInfo<Case>& info) { return std::string(info.param.name); });

}  // namespace
