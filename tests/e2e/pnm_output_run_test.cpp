// The PNM files that the program writes, results and masks, through the binary: binary P5 or
// P6 whose maximum is that of the sample type, whatever the brightest sample, so that every
// reader shows the samples that were fused.  A small parser of our own stands in for other
// programs' readers.
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdint>
#include <stdexcept>
#include <string>
#include <vector>

#include "support/image_fixtures.h"
#include "support/run_binary.h"

namespace {

class PnmOutputRun : public ::testing::Test {
protected:
    RunResult run(const std::vector<std::string>& arguments) { return runQuiven(arguments, dir.path()); }
    ScratchDirectory dir;
};

// A binary PNM file as any reader takes it: the magic, width, height and maximum separated by
// blanks or comments, one blank, then the samples (two bytes, most significant first, above a
// maximum of 255).
struct Pnm {
    char kind = 0;
    int width = 0;
    int height = 0;
    int maximum = 0;
    std::vector<int> samples;
    int bands() const { return kind == '6' ? 3 : 1; }
    int at(int x, int y, int b) const { return samples.at((static_cast<size_t>(y) * width + x) * bands() + b); }
};

Pnm parsePnm(const std::string& bytes) {
    Pnm p;
    if (bytes.size() < 2 || bytes[0] != 'P' || (bytes[1] != '5' && bytes[1] != '6')) throw std::runtime_error("no P5/P6");
    p.kind = bytes[1];
    size_t at = 2;
    const auto number = [&] {
        while (at < bytes.size() && (std::isspace(static_cast<unsigned char>(bytes[at])) || bytes[at] == '#')) {
            if (bytes[at] == '#') at = bytes.find('\n', at);
            ++at;
        }
        size_t end = at;
        while (end < bytes.size() && std::isdigit(static_cast<unsigned char>(bytes[end]))) ++end;
        if (end == at) throw std::runtime_error("no number at " + std::to_string(at));
        const int value = std::stoi(bytes.substr(at, end - at));
        at = end + 1;  // and the blank after it
        return value;
    };
    p.width = number();
    p.height = number();
    p.maximum = number();
    const size_t count = static_cast<size_t>(p.width) * p.height * p.bands();
    const size_t bytesPerSample = p.maximum > 255 ? 2 : 1;
    if (bytes.size() != at + count * bytesPerSample) throw std::runtime_error("wrong size " + std::to_string(bytes.size()));
    for (size_t i = 0; i < count; ++i) {
        const unsigned char* s = reinterpret_cast<const unsigned char*>(bytes.data()) + at + i * bytesPerSample;
        p.samples.push_back(bytesPerSample == 2 ? s[0] << 8 | s[1] : s[0]);
    }
    return p;
}

// A dark stack (no sample above a fifth of the range) fused to PNM holds what the same run
// writes to TIFF, under the full maximum, and reads back as it was written.
TEST_F(PnmOutputRun, DarkResultsKeepTheFullMaximumAndReadBack) {
    const struct {
        const char* output;
        const char* pixelType;
        int colourBands;
    } cases[] = {{"out.ppm", "UINT8", 3}, {"out.pgm", "UINT8", 1}, {"out16.ppm", "UINT16", 3}, {"out16.pgm", "UINT16", 1}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.output);
        const bool wide = std::string(c.pixelType) == "UINT16";
        const double top = wide ? 65535.0 : 255.0;
        for (const char* name : {"a.tif", "b.tif"}) {
            TiffFixture f;
            f.width = 9;
            f.height = 6;
            f.pixelType = c.pixelType;
            f.colourBands = c.colourBands;
            f.sample = [&, name](int x, int y, int band) {
                return std::floor(top / 5 * ((x * 7 + y * 3 + band * 5 + (name[0] == 'a' ? 0 : 4)) % 11) / 10);
            };
            writeTiff(dir.file(name), f);
        }
        RunResult r = run({"-o", "out.tif", "a.tif", "b.tif"});
        ASSERT_EQ(r.exitStatus, 0) << r.standardError;
        const TiffLayerContents fused = readTiffBack(dir.file("out.tif")).layers.at(0);
        r = run({"-o", c.output, "a.tif", "b.tif"});
        ASSERT_EQ(r.exitStatus, 0) << r.standardError;

        const Pnm written = parsePnm(readBytes(dir.file(c.output)));
        EXPECT_EQ(written.kind, c.colourBands == 3 ? '6' : '5');
        EXPECT_EQ(written.maximum, static_cast<int>(top));
        ASSERT_EQ(written.width, 9);
        ASSERT_EQ(written.height, 6);
        int brightest = 0;
        for (int y = 0; y < 6; ++y) {
            for (int x = 0; x < 9; ++x) {
                for (int b = 0; b < c.colourBands; ++b) {
                    ASSERT_EQ(written.at(x, y, b), fused.at(x, y, b)) << x << "," << y << " band " << b;
                    brightest = std::max(brightest, written.at(x, y, b));
                }
            }
        }
        EXPECT_LT(brightest, top / 4);

        // Our reader gives the same samples back.
        r = run({"-o", "back.tif", c.output, c.output});
        ASSERT_EQ(r.exitStatus, 0) << r.standardError;
        const TiffLayerContents back = readTiffBack(dir.file("back.tif")).layers.at(0);
        EXPECT_EQ(back.bitsPerSample, wide ? 16 : 8);
        for (int y = 0; y < 6; ++y)
            for (int x = 0; x < 9; ++x)
                for (int b = 0; b < c.colourBands; ++b) ASSERT_EQ(back.at(x, y, b), fused.at(x, y, b)) << x << "," << y;
    }
}

// Masks saved as PNM: 8-bit P5 files at maximum 255, the weights of the TIFF masks mapped onto
// 0..255 as the image library maps them for its 8-bit formats.
TEST_F(PnmOutputRun, MasksSavedAsPgmHoldTheMappedWeights) {
    for (const char* name : {"a.tif", "b.tif"}) {
        TiffFixture f;
        f.width = 9;
        f.height = 7;
        f.colourBands = 3;
        f.sample = [name](int x, int y, int band) {
            return static_cast<double>((x * (name[0] == 'a' ? 23 : 41) + y * 13 + band * 5) % 256);
        };
        writeTiff(dir.file(name), f);
    }
    RunResult r = run({"-l", "1", "--hard-mask", "--save-masks=soft-%n.tif:hard-%n.tif", "-o", "out.tif", "a.tif", "b.tif"});
    ASSERT_EQ(r.exitStatus, 0) << r.standardError;
    r = run({"-l", "1", "--hard-mask", "--save-masks=soft-%n.pgm:hard-%n.ppm", "-o", "out.tif", "a.tif", "b.tif"});
    ASSERT_EQ(r.exitStatus, 0) << r.standardError;
    for (const char* mask : {"soft-1", "soft-2", "hard-1", "hard-2"}) {
        SCOPED_TRACE(mask);
        const bool soft = mask[0] == 's';
        const Pnm written = parsePnm(readBytes(dir.file(std::string(mask) + (soft ? ".pgm" : ".ppm"))));
        EXPECT_EQ(written.kind, '5');
        EXPECT_EQ(written.maximum, 255);
        ASSERT_EQ(written.width, 9);
        ASSERT_EQ(written.height, 7);
        const std::vector<int> expected = maskAsEightBits(readTiffBack(dir.file(std::string(mask) + ".tif")).layers.at(0));
        for (int y = 0; y < 7; ++y)
            for (int x = 0; x < 9; ++x) ASSERT_EQ(written.at(x, y, 0), expected.at(y * 9 + x)) << x << "," << y;
    }
}

}  // namespace
