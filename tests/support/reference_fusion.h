// A fusion of small stacks computed on plain in-memory arrays, step by step as the fusion is
// meant to compute it: loading into the canvas, exposure and saturation weights, soft or hard
// masks, masked Gaussian and Laplacian pyramids in the pyramid number formats, per-level
// weighting and accumulation, collapse, the dithered conversion back and the exported alpha.
// It shares no code with the program, so that end-to-end runs can be compared with it sample
// for sample; a fault that pairs one input's pyramid with another's weight, or one mask with
// another, shows as a difference.
//
// It covers what the end-to-end comparisons need: working types UINT8, UINT16 and FLOAT (the
// files already of that type, so nothing is mapped on loading or output), gray or RGB, the
// default weights (exposure 1, mu 0.5, sigma 0.2, saturation 0.2, no contrast or entropy), the
// "average" projector, no wrap-around and no CIECAM02.
#ifndef QUIVEN_TESTS_SUPPORT_REFERENCE_FUSION_H
#define QUIVEN_TESTS_SUPPORT_REFERENCE_FUSION_H

#include <string>
#include <vector>

namespace reference {

enum class WorkingType { UInt8, UInt16, Float };

// One input as its file holds it.
struct Input {
    int width = 0;
    int height = 0;
    int x = 0;  // offset of its upper-left pixel inside the canvas
    int y = 0;
    // width * height * bands samples, pixel-interleaved, exactly the values of the file
    // (integers, or single-precision values for FLOAT).
    std::vector<double> samples;
    // width * height alpha samples of the file, or empty for an input without alpha band.
    std::vector<double> alpha;
};

struct Settings {
    WorkingType type = WorkingType::UInt8;
    int bands = 3;  // 1 gray, 3 RGB
    bool hardMask = false;
    int levels = 0;  // as the "-l" option: 0 automatic, n > 0 requested
};

struct Result {
    int width = 0;
    int height = 0;
    int levels = 0;  // the number of pyramid levels that the fusion used
    // width * height * (bands + 1) samples, pixel-interleaved, the alpha band last, in the
    // working type's values (alpha 255, 65535 or 1.0 where any input covers the pixel).
    std::vector<double> samples;
};

Result fuse(const std::vector<Input>& inputs, int canvasWidth, int canvasHeight, const Settings& settings);

std::string typeName(WorkingType type);

}  // namespace reference

#endif
