// Runs of fuseImages in this process on small generated TIFF stacks, with the outputs and mask
// files read back with plain libtiff.  The expected values are computed from the inputs
// directly: stacks of identical inputs fuse to the input itself, whatever the weights, and on a
// single level inputs that do not overlap keep their own values where each alone covers the
// canvas.
#ifndef QUIVEN_TESTS_FUSION_FUSION_RUN_FIXTURE_H
#define QUIVEN_TESTS_FUSION_FUSION_RUN_FIXTURE_H

#include <cmath>
#include <list>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <vigra/diff2d.hxx>
#include <vigra/imageinfo.hxx>
#include <vigra/rgbvalue.hxx>

#include "cache/cached_file_image_director.h"
#include "cli/run_sequence.h"
#include "cli/settings.h"
#include "fusion/fuse_images.h"
#include "io/image_info.h"
#include "io/sample_traits.h"
#include "support/image_fixtures.h"
#include "support/run_binary.h"

namespace fusion_test {

// An input: its samples (t in 0..1 across the sample type's range) and where it lies.
struct Input {
    int width = 0;
    int height = 0;
    vigra::Diff2D position;
    std::function<double(int x, int y, int band)> t;  // 0..1
    bool alpha = true;
};

// The sample type's range as the files hold it: integers their full range, floats 0 to 1.
template <class Sample>
double toSampleValue(double t) {
    const double lo = SampleRange<Sample>::min();
    const double hi = SampleRange<Sample>::max();
    const double v = lo + (hi - lo) * t;
    return std::is_floating_point<Sample>::value ? v : std::nearbyint(v);
}

// How far a fused value may lie from the value it should have: the weights are single-precision
// floats and the levels fixed point, so integers may miss by one step and the 32-bit and
// floating-point types by a few parts in a million.
template <class Sample>
double tolerance(double expected) {
    if (std::is_floating_point<Sample>::value) return 1e-5 * std::max(1.0, std::fabs(expected));
    if (sizeof(Sample) == 4) return std::max(1.0, 2e-6 * std::fabs(expected));
    return 1.0;
}

struct Options {
    bool hard = false;
    bool saveMasks = false;
    int wrap = WrapNone;
    int levels = 0;  // automatic
    bool canvasGiven = false;
    vigra::Rect2D canvas;  // united with the inputs' boxes, as "-f" does
    bool oneBlockBudget = false;
};

template <class Pixel>
class Runner {
public:
    typedef PixelBands<Pixel> Bands;
    typedef typename Bands::Sample Sample;

    explicit Runner(ScratchDirectory& dir) : dir_(dir) {}

    std::string write(const std::string& name, const Input& in) {
        TiffFixture f;
        f.pixelType = sampleTypeName<Sample>();
        f.width = in.width;
        f.height = in.height;
        f.colourBands = Bands::count;
        f.extraBands = in.alpha ? 1 : 0;
        f.xResolution = 100.0f;
        f.yResolution = 100.0f;
        if (in.position.x != 0 || in.position.y != 0) {
            f.writePosition = true;
            f.xPosition = static_cast<float>(in.position.x / 100.0);
            f.yPosition = static_cast<float>(in.position.y / 100.0);
        }
        const std::function<double(int, int, int)> t = in.t;
        const int colour = Bands::count;
        f.sample = [t, colour](int x, int y, int band) {
            return band < colour ? toSampleValue<Sample>(t(x, y, band)) : SampleRange<Sample>::max();
        };
        const std::string path = dir_.file(name);
        writeTiff(path, f);
        return path;
    }

    // Fuses the files into dir/output, returns the output read back.
    TiffLayerContents fuse(const std::vector<std::string>& files, const Options& options,
                           const std::string& output = "out.tif") {
        resetGlobalSettings();
        Verbose = 0;
        UseHardMask = options.hard;
        SaveMasks = options.saveMasks;
        WrapAround = options.wrap;
        Levels = options.levels;
        SoftMaskTemplate = dir_.file("softmask-%n.tif");
        HardMaskTemplate = dir_.file("hardmask-%n.tif");
        OutputFileName = dir_.file(output);
        ImageResolution = ResolutionPair{100.0f, 100.0f};
        OutputIsValid = false;

        std::list<std::unique_ptr<ImageInfo>> owned;
        ImageInfoList infos;
        InputNameList names;
        vigra::Rect2D box;
        for (const std::string& file : files) {
            owned.emplace_back(new ImageInfo(file));
            infos.push_back(owned.back().get());
            names.push_back(file);
            const vigra::Rect2D r(vigra::Point2D(owned.back()->getPosition()), owned.back()->size());
            box = box.isEmpty() ? r : (box | r);
        }
        if (options.canvasGiven) box |= options.canvas;

        vigra::ImageExportInfo info(OutputFileName.c_str());
        info.setPixelType(sampleTypeName<Sample>().c_str());
        info.setXResolution(100.0f);
        info.setYResolution(100.0f);
        info.setPosition(box.upperLeft());

        vigra::CachedFileImageDirector& director = vigra::CachedFileImageDirector::instance();
        {
            // The default budget comes back also when the run throws.
            struct Budget {
                vigra::CachedFileImageDirector& director;
                bool small;
                ~Budget() {
                    if (small && director.imageList().empty()) {
                        director.setBlockSize(vigra::CachedFileImageDirector::defaultBlockSize);
                        director.setAllocation(vigra::CachedFileImageDirector::defaultAllocation);
                    }
                }
            } budget{director, options.oneBlockBudget};
            if (options.oneBlockBudget) {
                director.setBlockSize(1024);
                director.setAllocation(1024);
            }
            fuseImages<Pixel>(infos, names, box, info, maskFileRules(infos, names));
        }
        EXPECT_TRUE(OutputIsValid);
        EXPECT_TRUE(director.imageList().empty()) << "images left behind by the run";
        box_ = box;
        return readTiffBack(OutputFileName).layers.at(0);
    }

    const vigra::Rect2D& box() const { return box_; }

private:
    ScratchDirectory& dir_;
    vigra::Rect2D box_;
};

// Compares the colour bands of the output at canvas pixel (x, y) with expected(band).
template <class Sample>
void expectPixel(const TiffLayerContents& out, int x, int y, int colour,
                 const std::function<double(int band)>& expected, const std::string& what) {
    for (int b = 0; b < colour; ++b) {
        const double e = expected(b);
        EXPECT_NEAR(out.at(x, y, b), e, tolerance<Sample>(e)) << what << " at (" << x << ", " << y << ") band " << b;
    }
}

// A smooth, textured scene in 0.1..0.9, different per band.
inline double scene(int x, int y, int band) {
    return 0.5 + 0.4 * std::sin(0.37 * x + 0.23 * y + 1.1 * band) * std::cos(0.19 * x - 0.31 * y);
}

// Three identical inputs over a 40 x 36 canvas fuse to the input itself, soft or hard, with or
// without wrap, on several levels; the output's alpha is the maximum everywhere; a budget of one
// small block gives the same bytes as the default budget.
template <class Pixel>
void identicalInputsGiveTheInputBack() {
    typedef typename PixelBands<Pixel>::Sample Sample;
    const int colour = PixelBands<Pixel>::count;
    ScratchDirectory dir;
    Runner<Pixel> runner(dir);
    Input in;
    in.width = 40;
    in.height = 36;
    in.t = scene;
    const std::string file = runner.write("in.tif", in);
    const std::vector<std::string> files{file, file, file};
    const TiffLayerContents input = readTiffBack(file).layers.at(0);

    for (const bool hard : {false, true}) {
        for (const int wrap : {int(WrapNone), int(WrapHorizontal)}) {
            SCOPED_TRACE(std::string(hard ? "hard" : "soft") + (wrap != WrapNone ? ", wrap" : ""));
            Options options;
            options.hard = hard;
            options.wrap = wrap;
            const TiffLayerContents out = runner.fuse(files, options);
            ASSERT_EQ(out.width, 40);
            ASSERT_EQ(out.height, 36);
            ASSERT_EQ(out.samplesPerPixel, colour + 1);
            for (int y = 0; y < 36; ++y) {
                for (int x = 0; x < 40; ++x) {
                    expectPixel<Sample>(out, x, y, colour, [&](int b) { return input.at(x, y, b); }, "fused");
                    EXPECT_EQ(out.at(x, y, colour), SampleRange<Sample>::max());
                }
            }
            const std::string bytes = readBytes(dir.file("out.tif"));
            options.oneBlockBudget = true;
            runner.fuse(files, options, "small.tif");
            // The dithering draws from the process-wide generator; both runs start from its seed.
            EXPECT_TRUE(readBytes(dir.file("small.tif")) == bytes) << "a one-block budget changed the result";
        }
    }
}

// Two inputs side by side on a larger canvas ("-f"), one level: each keeps its own values
// where it alone covers the canvas; the rest of the canvas is 0 with alpha 0.  The mask files
// cover the canvas: the raw weights (0 outside the input) and the hard weights.
template <class Pixel>
void sideBySideInputsOnOneLevel() {
    typedef typename PixelBands<Pixel>::Sample Sample;
    const int colour = PixelBands<Pixel>::count;
    ScratchDirectory dir;
    Runner<Pixel> runner(dir);
    Input left;
    left.width = 10;
    left.height = 9;
    left.position = vigra::Diff2D(2, 1);
    left.t = scene;
    Input right = left;
    right.position = vigra::Diff2D(12, 1);
    right.t = [](int x, int y, int band) { return 1.0 - scene(x, y, band); };
    const std::vector<std::string> files{runner.write("left.tif", left), runner.write("right.tif", right)};
    const TiffLayerContents l = readTiffBack(files[0]).layers.at(0);
    const TiffLayerContents r = readTiffBack(files[1]).layers.at(0);

    for (const bool hard : {false, true}) {
        SCOPED_TRACE(hard ? "hard" : "soft");
        Options options;
        options.hard = hard;
        options.saveMasks = true;
        options.levels = 1;
        options.canvasGiven = true;
        options.canvas = vigra::Rect2D(0, 0, 25, 12);
        const TiffLayerContents out = runner.fuse(files, options);
        ASSERT_EQ(out.width, 25);
        ASSERT_EQ(out.height, 12);
        for (int y = 0; y < 12; ++y) {
            for (int x = 0; x < 25; ++x) {
                const bool inLeft = x >= 2 && x < 12 && y >= 1 && y < 10;
                const bool inRight = x >= 12 && x < 22 && y >= 1 && y < 10;
                if (inLeft) {
                    expectPixel<Sample>(out, x, y, colour, [&](int b) { return l.at(x - 2, y - 1, b); }, "left");
                } else if (inRight) {
                    expectPixel<Sample>(out, x, y, colour, [&](int b) { return r.at(x - 12, y - 1, b); }, "right");
                } else {
                    expectPixel<Sample>(out, x, y, colour, [](int) { return 0.0; }, "uncovered");
                }
                EXPECT_EQ(out.at(x, y, colour), inLeft || inRight ? SampleRange<Sample>::max() : 0.0);
            }
        }
        for (int i = 0; i < 2; ++i) {
            const TiffLayerContents soft = readTiffBack(dir.file("softmask-" + std::to_string(i + 1) + ".tif")).layers.at(0);
            EXPECT_EQ(soft.width, 25);
            EXPECT_EQ(soft.height, 12);
            EXPECT_EQ(soft.samplesPerPixel, 1);
            EXPECT_EQ(soft.bitsPerSample, 32);
            EXPECT_EQ(soft.sampleFormat, 3);  // IEEE floating point
            EXPECT_EQ(soft.compression, 8);   // Deflate
            EXPECT_FLOAT_EQ(soft.xResolution, 100.0f);
            const int x0 = i == 0 ? 2 : 12;
            for (int y = 0; y < 12; ++y) {
                for (int x = 0; x < 25; ++x) {
                    const bool inside = x >= x0 && x < x0 + 10 && y >= 1 && y < 10;
                    if (inside) {
                        EXPECT_GT(soft.at(x, y, 0), 0.0);
                    } else {
                        EXPECT_EQ(soft.at(x, y, 0), 0.0) << "raw weight outside the input at " << x << ", " << y;
                    }
                }
            }
            if (!hard) {
                EXPECT_FALSE(fileExists(dir.file("hardmask-" + std::to_string(i + 1) + ".tif")));
                continue;
            }
            const TiffLayerContents mask = readTiffBack(dir.file("hardmask-" + std::to_string(i + 1) + ".tif")).layers.at(0);
            EXPECT_EQ(mask.sampleFormat, 3);
            for (int y = 0; y < 12; ++y) {
                for (int x = 0; x < 25; ++x) {
                    const bool inside = x >= x0 && x < x0 + 10 && y >= 1 && y < 10;
                    const bool inOther = x >= 12 - x0 + 2 && x < 22 - x0 + 2 && y >= 1 && y < 10;
                    EXPECT_EQ(mask.at(x, y, 0), inside ? 255.0 : inOther ? 0.0 : 127.5) << x << ", " << y;
                }
            }
        }
    }
}

}  // namespace fusion_test

#endif
