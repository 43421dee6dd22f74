// End-to-end runs of the input side: response files, inspection of generated image files, the
// output box and pixel types, the output probe and the dispatch to the fusion run.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <map>
#include <string>
#include <vector>

#include "support/image_fixtures.h"
#include "support/run_binary.h"

namespace {

// The tests run inside the scratch directory and none of them creates "missing" there, so opening
// this name has to fail. That makes it a cheap way to stop a run once the inspection has had its
// say but before the fusion writes a file.
const std::string MissingOutput = "missing/out.tif";

// The lines that an input without alpha brings, with the include-chain lines between them.
std::string noAlpha(const std::string& name, const std::string& chain = "", const std::string& suffix = "") {
    // The suffix goes straight after the closing quote, so ", layer 1/2" yields: input image
    // "a.tif", layer 1/2 does not have an alpha channel. The chain is inserted as it stands and
    // must therefore end in its own newline, as the strings built by from() do.
    return "quiven: info: input image \"" + name + "\"" + suffix + " does not have an alpha channel;\n" + chain +
           "quiven: info: assuming all pixels should contribute to the final image\n";
}

// For nested response files, join several of these with the innermost file first. Line numbers
// start at 1 and count blank and comment lines too.
std::string from(const std::string& file, int line) {
    return "quiven: info:    included from \"" + file + "\" line " + std::to_string(line) + "\n";
}

// Expected whenever exactly one input is left after expansion and the run gets as far as the end
// of the inspection. A run refused earlier does not print it.
const std::string SingleInput =
    "quiven: warning: only one input image given.\n"
    "quiven: warning: Quiven needs two or more overlapping input images in order to do\n"
    "quiven: warning: blending calculations.  The output will be the same as the input.\n";

// GoogleTest builds a new fixture object for each test, so every test starts with its own scratch
// directory and can reuse names such as a.tif without meeting leftovers. Files are created under
// that directory, while the program gets the bare relative names because it runs there.
class InputsRun : public ::testing::Test {
protected:
    // A small input: gray UINT8 at 300 dpi with alpha unless told otherwise.
    static TiffFixture image(const std::string& pixelType = "UINT8", int colourBands = 1, int extraBands = 1) {
        // The size is left at the fixture's default, which the expected lines show as 4x3. Tests
        // that compute an output box depend on those two numbers.
        TiffFixture f;
        f.pixelType = pixelType;
        f.colourBands = colourBands;
        f.extraBands = extraBands;
        f.xResolution = 300.0f;
        f.yResolution = 300.0f;
        // Band 1 is the alpha of gray with alpha and band 3 that of RGB with alpha, so both stay
        // at 1.0. In an RGB image band 1 is green, which is then constant as well. The remaining
        // bands follow the position, for example 0.3 at x = 2, y = 1.
        f.sample = [](int x, int y, int band) { return band == 1 || band == 3 ? 1.0 : (x + y) / 10.0; };
        return f;
    }
    void put(const std::string& name, const TiffFixture& f) { writeTiff(dir.file(name), f); }
    void putText(const std::string& name, const std::string& text) { writeFileContents(dir.file(name), text); }
    // A failed ASSERT leaves only this helper, not the calling test, which would carry on with the
    // failure already recorded.
    void makeDir(const std::string& name) { ASSERT_EQ(mkdir(dir.file(name).c_str(), 0755), 0); }
    RunResult run(const std::vector<std::string>& arguments) { return runQuiven(arguments, dir.path()); }

    // A run whose output lies in a missing directory ends at the probe: the inspection's lines
    // come first, then the probe's report.
    void expectStopsAtProbe(const RunResult& r, const std::string& expectedBeforeProbe,
                            const std::string& output = MissingOutput) {
        // The probe's failure ends the run with status 1, whatever warnings came before it, so
        // these checks hold for every caller.
        EXPECT_EQ(r.exitStatus, 1);
        EXPECT_EQ(r.standardOutput, "");
        // The probe's report begins with an empty line. Including that newline in the search text
        // means that what precedes the match still ends with the complete last line of the
        // inspection.
        const std::string probe = "\nquiven: error opening output file \"" + output + "\";\n";
        const std::string::size_type at = r.standardError.find(probe);
        // Without a match there is no position to cut at, and the comparison below would run
        // against the whole error output. Text after the match is not compared here;
        // ProbeOfAnOutputInAMissingDirectory checks it in full.
        ASSERT_NE(at, std::string::npos) << r.standardError;
        std::string before = r.standardError.substr(0, at);
        // libtiff's own report of the failed open precedes the probe's.
        const std::string tiffLine = "quiven: error: " + output + ": No such file or directory\n";
        // The size test must come first: the subtraction is unsigned and would wrap for a shorter
        // text, and compare() throws when its start lies past the end. An output type that does
        // not go through libtiff has no such line, and the text is then kept unchanged.
        if (before.size() >= tiffLine.size() && before.compare(before.size() - tiffLine.size(), tiffLine.size(),
                                                               tiffLine) == 0) {
            before.resize(before.size() - tiffLine.size());
        }
        // An exact comparison, so an unexpected extra line from the inspection fails the test just
        // as a missing one does.
        EXPECT_EQ(before, expectedBeforeProbe);
    }

    ScratchDirectory dir;
};

TEST_F(InputsRun, ResponseFilesWithDirectivesNestingAndChains) {
    for (const char* name : {"a.tif", "img1.tif", "img2.tif", "b.tif"}) {
        // Inputs without alpha make the program name each of them together with its include chain.
        // The expected text thus shows both the order of expansion and the list line that each
        // name came from.
        put(name, image("UINT8", 1, 0));
    }
    makeDir("lists");
    makeDir("lists/sub");
    putText("lists/main.lst", "# inputs\n\n  ../a.tif\n# glob: wildcard\n../IMG*.tif\n@ sub/more.lst\n");
    putText("lists/sub/more.lst", "../../b.tif\n");
    const RunResult r = run({"-o", MissingOutput, "@lists/main.lst"});
    expectStopsAtProbe(r, noAlpha("a.tif", from("lists/main.lst", 3)) + noAlpha("img1.tif", from("lists/main.lst", 5)) +
                              noAlpha("img2.tif", from("lists/main.lst", 5)) +
                              noAlpha("b.tif", from("lists/sub/more.lst", 1) + from("lists/main.lst", 6)));
}

TEST_F(InputsRun, ResponseFileWarningsLeaveOutTheAffectedNames) {
    put("a.tif", image());
    putText("notes.txt", "nothing.txt\n");
    // Every line but the second has its own problem: an unknown algorithm, a list including
    // itself, a list whose content names no existing file, and a last line without a newline. Only
    // a.tif survives, which is why the single-input warning closes the expected text. b.tif is
    // never created, so keeping it would change the result.
    putText("r.lst", "# globbing: regex\na.tif\n@r.lst\n@notes.txt\nb.tif");
    const RunResult r = run({"-o", MissingOutput, "@r.lst"});
    expectStopsAtProbe(r,
                       "quiven: warning: requested unknown globbing algorithm \"regex\" in response file \"r.lst\" "
                       "line 1\n"
                       "quiven: warning:     will stick with algorithm \"literal\"\n"
                       "quiven: warning: response file \"r.lst\" recursively\n" +
                           from("r.lst", 3) + "quiven: warning: malformed response file \"notes.txt\"\n" +
                           from("r.lst", 4) +
                           "quiven: warning: ignoring last line of response file \"r.lst\" line 5,\n"
                           "quiven: warning:     because it does not end with a newline\n" +
                           SingleInput);
}

// A response file that cannot be opened gives two lines, the general failure and the one for
// response files, whereas a plain input gives just the first. An include chain follows only when
// the name came from a list.
TEST_F(InputsRun, ExpansionFailures) {
    struct Case {
        std::vector<std::string> arguments;
        std::string standardError;
    };
    makeDir("adir");
    putText("r.lst", "@gone.lst\n");
    // In the fourth case no .tif file exists, so the pattern and the literal name both expand to
    // nothing and the complaint is about the empty input list. The same kind of absent name inside
    // a response file is instead reported as a failed open, as a later test shows.
    const Case cases[] = {
        {{"@missing.lst"},
         "quiven: failed to open \"missing.lst\": No such file or directory\n"
         "quiven: failed to open response file \"missing.lst\": No such file or directory\n"},
        {{"@r.lst"},
         "quiven: failed to open \"gone.lst\": No such file or directory\n"
         "quiven: failed to open response file \"gone.lst\": No such file or directory\n" +
             from("r.lst", 1)},
        {{"@adir"},
         "quiven: failed to open \"adir\": Is a directory\n"
         "quiven: failed to open response file \"adir\": Is a directory\n"},
        {{"*.tif", "none.tif"}, "quiven: no input files specified\n"},
        {{"adir"}, "quiven: failed to open \"adir\": Is a directory\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.arguments.front());
        const RunResult r = run(c.arguments);
        EXPECT_EQ(r.standardError, c.standardError);
        EXPECT_EQ(r.standardOutput, "");
        EXPECT_EQ(r.exitStatus, 1);
    }
}

TEST_F(InputsRun, InspectionOfPixelTypesColoursAndAlpha) {
    struct Case {
        const char* pixelType;
        int colourBands;
        int extraBands;
    };
    // The table mixes gray and RGB, with and without alpha, because each affects a different part
    // of the expected lines: three colour bands add "RGB ", and no extra band adds the two alpha
    // lines.
    const Case cases[] = {
        {"UINT8", 1, 1}, {"UINT8", 3, 0}, {"UINT16", 3, 1}, {"INT16", 1, 0},  {"UINT32", 1, 1},
        {"INT32", 3, 1}, {"FLOAT", 3, 1}, {"FLOAT", 1, 0},  {"DOUBLE", 1, 1}, {"INT8", 1, 1},
    };
    for (const Case& c : cases) {
        const std::string type = c.pixelType;
        SCOPED_TRACE(type + " bands " + std::to_string(c.colourBands) + "+" + std::to_string(c.extraBands));
        // Both files are overwritten for every case and are alike, so no mismatch between inputs
        // can stop the run early.
        put("a.tif", image(type, c.colourBands, c.extraBands));
        put("b.tif", image(type, c.colourBands, c.extraBands));
        std::string expected;
        for (const char* name : {"a.tif", "b.tif"}) {
            expected += std::string("quiven: info: input image \"") + name + "\" 1/1 " +
                        (c.colourBands == 3 ? "RGB " : "") + type + " position=0x0 size=4x3\n";
            // The alpha lines belong directly after the line of their own image, before the next
            // image is described, so they are appended inside the loop.
            if (c.extraBands == 0) {
                expected += noAlpha(name);
            }
        }
        expected += "quiven: info: output image size: [(0, 0) to (4, 3) = (4x3)]\n";
        // Level 4 is what brings the line per image and the output size. The runs here without the
        // option expect neither.
        expectStopsAtProbe(run({"--verbose=4", "-o", MissingOutput, "a.tif", "b.tif"}), expected);
    }
}

TEST_F(InputsRun, LayersOfAMultiLayerFile) {
    TiffFixture layer = image("UINT16", 1, 0);
    // The same layer is stored twice, so the layer counter and the suffix are the only differences
    // between the two groups of lines.
    writeTiff(dir.file("a.tif"), std::vector<TiffFixture>{layer, layer});
    put("b.tif", layer);
    const RunResult r = run({"--verbose=4", "-o", MissingOutput, "a.tif", "b.tif"});
    expectStopsAtProbe(r,
                       "quiven: info: input image \"a.tif\" 1/2 UINT16 position=0x0 size=4x3\n" +
                           noAlpha("a.tif", "", ", layer 1/2") +
                           "quiven: info: input image \"a.tif\" 2/2 UINT16 position=0x0 size=4x3\n" +
                           noAlpha("a.tif", "", ", layer 2/2") +
                           "quiven: info: input image \"b.tif\" 1/1 UINT16 position=0x0 size=4x3\n" +
                           noAlpha("b.tif") + "quiven: info: output image size: [(0, 0) to (4, 3) = (4x3)]\n");

    // The second layer is a later input and is compared with the first.
    TiffFixture rgb = image("UINT16", 3, 0);
    // One file is enough for a mismatch because its layers count as separate inputs. The alpha
    // lines of layer 2 are expected before the refusal, so that layer's alpha is reported before
    // its colour is compared. The run never gets to the output, hence the ordinary output name.
    writeTiff(dir.file("c.tif"), std::vector<TiffFixture>{layer, rgb});
    const RunResult mismatch = run({"-o", "out.tif", "c.tif"});
    EXPECT_EQ(mismatch.standardError, noAlpha("c.tif", "", ", layer 1/2") + noAlpha("c.tif", "", ", layer 2/2") +
                                          "quiven: input image \"c.tif\", layer 2/2 is color\n"
                                          "quiven:   but previous images are grayscale\n");
    EXPECT_EQ(mismatch.exitStatus, 1);
}

TEST_F(InputsRun, PositionsResolutionsAndTheOutputBox) {
    TiffFixture first = image();
    // The fraction checks that resolutions are not rounded to whole numbers in the message.
    first.xResolution = first.yResolution = 72.5f;
    TiffFixture second = image();
    // Positions are stored in resolution units, so the pixel offset is position times resolution:
    // 0.5 * 128 = 64 and 0.25 * 128 = 32. These factors are exact in binary, leaving no rounding
    // to disturb the expected offsets.
    second.xResolution = second.yResolution = 128.0f;
    second.writePosition = true;
    second.xPosition = 0.5f;   // 64 pixels
    second.yPosition = 0.25f;  // 32 pixels
    put("a.tif", first);
    put("b.tif", second);
    const std::string resolution =
        "quiven: info: input image \"b.tif\" has resolution 128 dpi x 128 dpi,\n"
        "quiven: info:   but first image has resolution 72.5 dpi x 72.5 dpi\n";
    // The box is the union of the images: b.tif spans 64 to 64 + 4 = 68 across and 32 to 32 + 3 =
    // 35 down, and a.tif supplies the corner (0, 0).
    expectStopsAtProbe(run({"--verbose=4", "-o", MissingOutput, "a.tif", "b.tif"}),
                       "quiven: info: input image \"a.tif\" 1/1 UINT8 position=0x0 size=4x3\n"
                       "quiven: info: input image \"b.tif\" 1/1 UINT8 position=64x32 size=4x3\n" +
                           resolution + "quiven: info: output image size: [(0, 0) to (68, 35) = (68x35)]\n");
    // The requested canvas already contains both images, so the box is exactly that canvas.
    expectStopsAtProbe(run({"--verbose=4", "-f", "100x50+0+0", "-o", MissingOutput, "a.tif", "b.tif"}),
                       "quiven: info: input image \"a.tif\" 1/1 UINT8 position=0x0 size=4x3\n"
                       "quiven: info: input image \"b.tif\" 1/1 UINT8 position=64x32 size=4x3\n" +
                           resolution + "quiven: info: output image size: [(0, 0) to (100, 50) = (100x50)]\n");
    // The canvas from (1, 1) to (11, 11) does not reach the images at (64, 32), and the box grows
    // to include them instead of cropping: (1, 1) to (68, 35), which is 67x34. Naming b.tif twice
    // gives two inputs of equal resolution, so no resolution lines appear.
    expectStopsAtProbe(run({"--verbose=4", "-f", "10x10+1+1", "-o", MissingOutput, "b.tif", "b.tif"}),
                       "quiven: info: input image \"b.tif\" 1/1 UINT8 position=64x32 size=4x3\n"
                       "quiven: info: input image \"b.tif\" 1/1 UINT8 position=64x32 size=4x3\n"
                       "quiven: info: output image size: [(1, 1) to (68, 35) = (67x34)]\n");
}

// A canvas whose corner or size does not fit the coordinate type is refused before any output
// exists, instead of wrapping around.
TEST_F(InputsRun, CanvasBeyondTheCoordinateRangeIsRefused) {
    put("a.tif", image());
    put("b.tif", image());
    // The first two rectangles overflow on their own: 2000000000 + 2000000000, and 2147483647 + 1.
    // The third one has corners that fit in 32 bits, but joined with the images, which reach x =
    // 4, its width would be 4 + 2147483648. That is why its message speaks of the output image and
    // not of "-f".
    const std::pair<const char*, const char*> cases[] = {
        {"2000000000x10+2000000000+0",
         "quiven: output rectangle of \"-f\" reaches beyond the largest supported canvas\n"},
        {"10x2147483647+0+1", "quiven: output rectangle of \"-f\" reaches beyond the largest supported canvas\n"},
        {"10x10+-2147483648+0", "quiven: output image reaches beyond the largest supported canvas\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.first);
        const RunResult r = run({"-f", c.first, "-o", "out.tif", "a.tif", "b.tif"});
        EXPECT_EQ(r.standardError, c.second);
        EXPECT_EQ(r.exitStatus, 1);
        EXPECT_FALSE(fileExists(dir.file("out.tif")));
    }
}

TEST_F(InputsRun, SingleInputAndMissingResolution) {
    TiffFixture plain = image();
    // With both values at zero there is nothing usable, and the fallback of 300 dpi is announced
    // after the single-input warning.
    plain.xResolution = plain.yResolution = 0.0f;
    put("a.tif", plain);
    expectStopsAtProbe(run({"-o", MissingOutput, "a.tif"}),
                       SingleInput +
                           "quiven: warning: no usable resolution found in first image \"a.tif\";\n"
                           "quiven: warning:   will use 300 dpi\n");

    // One usable value is kept as it is, without the warning.
    TiffFixture half = image();
    // The zero in y is carried into the comparison and printed as it is, so the second image is
    // reported as differing from 72 dpi x 0 dpi.
    half.xResolution = 72.0f;
    half.yResolution = 0.0f;
    put("h.tif", half);
    put("b.tif", image());
    expectStopsAtProbe(run({"-o", MissingOutput, "h.tif", "b.tif"}),
                       "quiven: info: input image \"b.tif\" has resolution 300 dpi x 300 dpi,\n"
                       "quiven: info:   but first image has resolution 72 dpi x 0 dpi\n");
}

TEST_F(InputsRun, IccProfilesThatDiffer) {
    TiffFixture withProfile = image("UINT8", 3, 1);
    withProfile.icc = smallIccProfile();
    put("p.tif", withProfile);
    put("n.tif", image("UINT8", 3, 1));
    const std::string description = "ICC profile \"sRGB built-in\"";
    const std::string warning =
        "quiven: warning: blending images with different color spaces\n"
        "quiven: warning:     may have unexpected results\n";
    // The message depends on which image comes first, so both orders are run. A differing profile
    // is a warning and no refusal: the run still goes on to the probe.
    expectStopsAtProbe(run({"-o", MissingOutput, "n.tif", "p.tif"}),
                       "\nquiven: input image \"p.tif\"\nquiven:     has " + description +
                           ", but previous images have no ICC profile\n" + warning);
    expectStopsAtProbe(run({"--verbose=4", "-o", MissingOutput, "p.tif", "n.tif"}),
                       "quiven: info: input image \"p.tif\" 1/1 RGB ICC UINT8 position=0x0 size=4x3\n"
                       "quiven: info: input image \"n.tif\" 1/1 RGB UINT8 position=0x0 size=4x3\n"
                       "\nquiven: input image \"n.tif\"\nquiven:     has no ICC profile, but previous images have " +
                           description + "\n" + warning + "quiven: info: output image size: [(0, 0) to (4, 3) = (4x3)]\n");

    TiffFixture broken = image("UINT8", 3, 1);
    // These 200 bytes are long enough for the 128-byte header of an ICC profile but lack its
    // signature, so parsing has to fail. Unlike a differing profile, an unreadable one stops the
    // run, and the include chain follows the message.
    broken.icc = std::vector<unsigned char>(200, 7);
    put("x.tif", broken);
    putText("r.lst", "x.tif\n");
    const RunResult r = run({"-o", "out.tif", "@r.lst"});
    EXPECT_EQ(r.standardError, "\nquiven: error parsing ICC profile data from file \"x.tif\"\n" + from("r.lst", 1));
    EXPECT_EQ(r.exitStatus, 1);
}

TEST_F(InputsRun, InputsThatStopTheRunBeforeAnyOutputExists) {
    struct Case {
        std::string name;
        std::vector<std::string> arguments;
        std::string standardError;
    };
    put("gray.tif", image());
    put("rgb.tif", image("UINT8", 3, 1));
    put("gray16.tif", image("UINT16"));
    // This text names two existing images and so looks like a response file, which earns the hint
    // about the missing '@'. junk.tif has the same unrecognized format but names no file, and gets
    // no hint.
    putText("list.tif", "gray.tif\nrgb.tif\n");
    putText("junk.tif", "not an image at all\n");
    putText("r.lst", "gray16.tif\n");
    putText("r2.lst", "\nnothere.tif\n");
    // Where two images are compared, gray.tif comes first and sets the colour and pixel type that
    // the later input breaks. gray16.tif differs from it in the pixel type alone.
    const Case cases[] = {
        {"colour",
         {"gray.tif", "rgb.tif"},
         "quiven: input image \"rgb.tif\" is color\nquiven:   but previous images are grayscale\n"},
        {"pixel type",
         {"gray.tif", "@r.lst"},
         "quiven: input image \"gray16.tif\" has pixel type UINT16,\n"
         "quiven:   but previous images have pixel type UINT8\n" +
             from("r.lst", 1)},
        {"response file hint",
         {"gray.tif", "list.tif"},
         "quiven: cannot load image \"list.tif\", because the\n"
         "quiven:     format of the file is unrecognized or unknown\n"
         "quiven: info: Maybe you meant a response file and forgot the initial '@'?\n"},
        {"unknown format", {"junk.tif", "gray.tif"},
         "quiven: cannot load image \"junk.tif\", because the\n"
         "quiven:     format of the file is unrecognized or unknown\n"},
        {"unreadable", {"gray.tif", "@r2.lst"},
         "quiven: failed to open \"nothere.tif\": No such file or directory\n" + from("r2.lst", 2)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<std::string> arguments = {"-o", "out.tif"};
        arguments.insert(arguments.end(), c.arguments.begin(), c.arguments.end());
        const RunResult r = run(arguments);
        EXPECT_EQ(r.standardError, c.standardError);
        EXPECT_EQ(r.exitStatus, 1);
        EXPECT_FALSE(fileExists(dir.file("out.tif")));
    }
}

TEST_F(InputsRun, OutputFileTypeAndPixelTypeWarnings) {
    struct Case {
        const char* input;
        std::vector<std::string> options;
        const char* output;
        std::string warning;
    };
    // The wording says "deduced" when the type comes from the inputs and "requested" when --depth
    // sets it. The change can also go upwards, as from uint8 to float for EXR. The last case stays
    // silent because TIFF can store the requested 8 bits.
    const Case cases[] = {
        {"UINT16", {}, "missing/result.jpg",
         "quiven: warning: deduced output pixel type is \"uint16\", but image type \"jpeg\"\n"
         "quiven: warning:   supports \"uint8\" at best;  will use \"uint8\"\n"},
        {"FLOAT", {}, "missing/out.png",
         "quiven: warning: deduced output pixel type is \"float\", but image type \"png\"\n"
         "quiven: warning:   supports \"uint16\" at best;  will use \"uint16\"\n"},
        {"UINT8", {}, "missing/out.exr",
         "quiven: warning: deduced output pixel type is \"uint8\", but image type \"exr\"\n"
         "quiven: warning:   supports \"float\" at best;  will use \"float\"\n"},
        {"UINT8", {"--depth=16"}, "missing/out.jpg",
         "quiven: warning: requested output pixel type is \"uint16\", but image type \"jpeg\"\n"
         "quiven: warning:   supports \"uint8\" at best;  will use \"uint8\"\n"},
        {"UINT16", {"--depth=8"}, "missing/out.tif", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.output);
        put("a.tif", image(c.input, 3, 1));
        put("b.tif", image(c.input, 3, 1));
        std::vector<std::string> arguments = c.options;
        arguments.insert(arguments.end(), {"-o", c.output, "a.tif", "b.tif"});
        // The output name has to be passed along, since the probe's report quotes it and it
        // differs from the default.
        expectStopsAtProbe(run(arguments), c.warning, c.output);
    }
}

TEST_F(InputsRun, ProbeOfAnOutputInAMissingDirectory) {
    put("a.tif", image());
    put("b.tif", image());
    const RunResult r = run({"-o", MissingOutput, "a.tif", "b.tif"});
    // The complete report is pinned here, including the source position of the check inside
    // tiff.cxx. Moving that check to another line requires a new number in this text. No removal
    // line is expected, as no output file came into being.
    EXPECT_EQ(r.standardError,
              "quiven: error: missing/out.tif: No such file or directory\n"
              "\nquiven: error opening output file \"missing/out.tif\";\n"
              "quiven: \nPrecondition violation!\nUnable to open file 'missing/out.tif'.\n"
              "(./src/impex/tiff.cxx:839)\n\n");
    EXPECT_EQ(r.exitStatus, 1);
}

TEST_F(InputsRun, AnOutputThatIsAnInputIsRefused) {
    put("a.tif", image());
    put("b.tif", image());
    // The hard link is a second name for the same file, which no comparison of path strings could
    // reveal.
    ASSERT_EQ(link(dir.file("b.tif").c_str(), dir.file("hard.tif").c_str()), 0);
    // The path ./sub/../b.tif only resolves if sub exists.
    makeDir("sub");
    // The contents are taken before the first run, so an input that was truncated or rewritten
    // shows up even if the message is right.
    const std::string before = readFileContents(dir.file("a.tif"));
    const std::string beforeB = readFileContents(dir.file("b.tif"));
    struct Case {
        std::vector<std::string> arguments;
        std::string standardError;
    };
    // The first case gives no -o: the default output name is a.tif, which here is also an input.
    // The messages quote the output as it was typed and the input by its own name.
    const Case cases[] = {
        {{"a.tif", "b.tif"}, "quiven: output file \"a.tif\" is also the input image \"a.tif\"; choose another output name\n"},
        {{"-o", "./sub/../b.tif", "a.tif", "b.tif"},
         "quiven: output file \"./sub/../b.tif\" is also the input image \"b.tif\"; choose another output name\n"},
        {{"-o", "hard.tif", "a.tif", "b.tif"},
         "quiven: output file \"hard.tif\" is also the input image \"b.tif\"; choose another output name\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.standardError);
        const RunResult r = run(c.arguments);
        EXPECT_EQ(r.standardError, c.standardError);
        EXPECT_EQ(r.exitStatus, 1);
        EXPECT_EQ(readFileContents(dir.file("a.tif")), before);
        // Writing through hard.tif would change these bytes as well, because both names share one
        // file.
        EXPECT_EQ(readFileContents(dir.file("b.tif")), beforeB);
    }
}

// An encoder that opens (and so truncates) an existing output before it refuses the pixel
// type leaves nothing of that file; the exit routine removes what is left of it.
TEST_F(InputsRun, AnOutputTruncatedByAFailedProbeIsRemoved) {
    // INT8 passes the inspection, as an earlier test shows, so the refusal comes from the PNM
    // encoder during the probe.
    put("a.tif", image("INT8"));
    put("b.tif", image("INT8"));
    putText("out.pnm", "previous contents\n");
    const RunResult r = run({"-o", "out.pnm", "a.tif", "b.tif"});
    EXPECT_EQ(r.exitStatus, 1);
    EXPECT_NE(r.standardError.find("\nquiven: error opening output file \"out.pnm\";\n"), std::string::npos)
        << r.standardError;
    const std::string removal = "quiven: info: remove invalid output image \"out.pnm\"\n";
    // Keeps the subtraction below from wrapping, which would make substr() throw when the output
    // is shorter than the expected line.
    ASSERT_GE(r.standardError.size(), removal.size());
    // The removal must be the very last line, since it is printed on the way out after the probe's
    // report.
    EXPECT_EQ(r.standardError.substr(r.standardError.size() - removal.size()), removal);
    EXPECT_FALSE(fileExists(dir.file("out.pnm")));
}

// A valid stack runs through the fusion to a complete output.
TEST_F(InputsRun, AValidStackReachesTheFusionRun) {
    put("a.tif", image("UINT16", 3, 1));
    put("b.tif", image("UINT16", 3, 1));
    const RunResult r = run({"-o", "out.tif", "a.tif", "b.tif"});
    // At the default verbosity the inspection is silent for inputs that agree, so only the loading
    // lines remain. A 4x3 image is too small for more than one level, which explains the warning
    // in a successful run.
    EXPECT_EQ(r.standardError,
              "quiven: info: loading next image: a.tif 1/1\n"
              "quiven: info: loading next image: b.tif 1/1\n"
              "quiven: warning: image geometry precludes using more than 1 levels\n");
    EXPECT_EQ(r.exitStatus, 0);
    EXPECT_TRUE(fileExists(dir.file("out.tif")));
}

TEST_F(InputsRun, SaturationWeightOfGrayscaleInputs) {
    put("g1.tif", image());
    put("g2.tif", image());
    put("c1.tif", image("UINT8", 3, 1));
    put("c2.tif", image("UINT8", 3, 1));
    const std::string warning =
        "quiven: warning: --WSaturation is not applicable to grayscale images;\n"
        "quiven: warning:   this parameter will have no effect\n";
    const std::string gray =
        "quiven: info: loading next image: g1.tif 1/1\n"
        "quiven: info: loading next image: g2.tif 1/1\n"
        "quiven: warning: image geometry precludes using more than 1 levels\n";
    const std::string colour =
        "quiven: info: loading next image: c1.tif 1/1\n"
        "quiven: info: loading next image: c2.tif 1/1\n"
        "quiven: warning: image geometry precludes using more than 1 levels\n";
    // The warning needs both a nonzero weight and grayscale inputs. Weight 0, no option at all,
    // and colour inputs each leave only the usual lines. When it does appear, it comes once and
    // before the first image is loaded.
    const std::pair<std::vector<std::string>, std::string> cases[] = {
        {{"--saturation-weight=0.5", "g1.tif", "g2.tif"}, warning + gray},
        {{"--saturation-weight=0", "g1.tif", "g2.tif"}, gray},
        {{"g1.tif", "g2.tif"}, gray},
        {{"--saturation-weight=0.5", "c1.tif", "c2.tif"}, colour},
    };
    for (const auto& c : cases) {
        // The same output name serves every case, so from the second run on an existing out.tif is
        // replaced without complaint.
        std::vector<std::string> arguments = {"-o", "out.tif"};
        arguments.insert(arguments.end(), c.first.begin(), c.first.end());
        const RunResult r = run(arguments);
        EXPECT_EQ(r.standardError, c.second) << c.first.front();
        EXPECT_EQ(r.exitStatus, 0);
    }
}

}  // namespace
