/*
 * Checks the expansion of file name templates and the choice of pixel types for output and for
 * calculation. Template tests pass a template, the number of images, an input name and a
 * zero-based index, and compare the resulting name. The type tests build on each other: value
 * ranges decide which type covers two others, the output name gives a file type, and that type
 * limits the pixel type that can be stored. Output name and requested depth are global settings,
 * so the tests that change them use a fixture that resets them.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <stdexcept>
#include <string>

#include "cli/filename_template.h"
#include "cli/pixel_types.h"
#include "cli/settings.h"
#include "io/image_reader.h"

namespace {

// Output name and depth are read from globals, so a value left over from one test would change the
// results of the next.
class PixelTypeSettings : public ::testing::Test {
protected:
    void SetUp() override { resetGlobalSettings(); }
    void TearDown() override { resetGlobalSettings(); }
};

// The alias gives the template tests their own suite name while they share the same reset of
// globals.
typedef PixelTypeSettings FilenameTemplate;

TEST_F(FilenameTemplate, NumbersGetTheWidthOfTheRun) {
    EXPECT_EQ(expandFilenameTemplate("softmask-%n.tif", 3, "a.tif", 0), "softmask-1.tif");
    EXPECT_EQ(expandFilenameTemplate("softmask-%n.tif", 3, "a.tif", 2), "softmask-3.tif");
    // "%n" counts from 1 and "%i" from 0, and both are padded to the digits of the largest number
    // in the run. With 12 images "%n" reaches 12, so the first is "01". "%i" reaches just 9 with
    // 10 images and needs one digit, but reaches 10 with 11 images and needs two.
    EXPECT_EQ(expandFilenameTemplate("softmask-%n.tif", 12, "a.tif", 0), "softmask-01.tif");
    EXPECT_EQ(expandFilenameTemplate("softmask-%n.tif", 12, "a.tif", 11), "softmask-12.tif");
    EXPECT_EQ(expandFilenameTemplate("m%i.tif", 10, "a.tif", 9), "m9.tif");
    EXPECT_EQ(expandFilenameTemplate("m%i.tif", 11, "a.tif", 0), "m00.tif");
    EXPECT_EQ(expandFilenameTemplate("m%i.tif", 1, "a.tif", 0), "m0.tif");
    EXPECT_EQ(expandFilenameTemplate("mask-%n-%n.tif", 2, "a.tif", 1), "mask-2-2.tif");
}

TEST_F(FilenameTemplate, FillAndWidth) {
    EXPECT_EQ(expandFilenameTemplate("%4n", 2, "a.tif", 0), "0001");
    // One punctuation character before the width replaces the zero as fill character.
    EXPECT_EQ(expandFilenameTemplate("%_4n", 2, "a.tif", 0), "___1");
    EXPECT_EQ(expandFilenameTemplate("%-3i", 2, "a.tif", 0), "--0");
    EXPECT_EQ(expandFilenameTemplate("%2n", 200, "a.tif", 149), "150");  // never cut
    EXPECT_EQ(expandFilenameTemplate("%%n", 2, "a.tif", 0), "1");        // "%" is a fill character
    // The second percent sign follows a width and is therefore the conversion, which yields a
    // literal "%".
    EXPECT_EQ(expandFilenameTemplate("%1%", 2, "a.tif", 0), "%");
    EXPECT_EQ(expandFilenameTemplate("%_9f", 2, "a.tif", 0), "a");       // no effect beside i and n
    // A huge width is clamped instead of building an enormous name.
    EXPECT_EQ(expandFilenameTemplate("%99999999999999n", 2, "a.tif", 0), std::string(254, '0') + "1");
}

TEST_F(FilenameTemplate, PartsOfTheInputAndOutputNames) {
    // Upper-case conversions take their parts from this global, lower-case ones from the input
    // name passed in.
    OutputFileName = "out/result.tif";
    const std::string input = "/data/img.jpg";
    const std::pair<const char*, const char*> cases[] = {
        {"%d", "/data"}, {"%b", "img.jpg"},  {"%f", "img"},    {"%e", ".jpg"}, {"%p", "/data/img.jpg"},
        {"%D", "out"},   {"%B", "result.tif"}, {"%F", "result"}, {"%E", ".tif"}, {"%P", "out/result.tif"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(expandFilenameTemplate(c.first, 1, input, 0), c.second) << c.first;
    }
    // A bare input name has the directory ".", so the result begins with "./" and stays a valid
    // path.
    EXPECT_EQ(expandFilenameTemplate("%d/%f-mask%e", 1, "img.png", 0), "./img-mask.png");
}

TEST_F(FilenameTemplate, UnknownAndUnfinishedConversions) {
    testing::internal::CaptureStderr();
    EXPECT_EQ(expandFilenameTemplate("a%xb", 1, "a.tif", 0), "ab");
    // The literal is split because "b" is a hexadecimal digit and would otherwise become part of
    // the escape.
    EXPECT_EQ(expandFilenameTemplate("a%\x01" "b", 1, "a.tif", 0), "ab");
    // The byte must be reported as 0xe9, which needs a conversion to unsigned first; a negative
    // char would print with leading f digits.
    EXPECT_EQ(expandFilenameTemplate(std::string("a%\xe9"), 1, "a.tif", 0), "a");
    EXPECT_EQ(testing::internal::GetCapturedStderr(),
              "quiven: warning: ignoring unknown variable character 'x' in\n"
              "quiven: warning:     filename template \"a%xb\"\n"
              "quiven: warning: ignoring unknown variable character 0x1 in\n"
              "quiven: warning:     filename template \"a%\x01" "b\"\n"
              "quiven: warning: ignoring unknown variable character 0xe9 in\n"
              "quiven: warning:     filename template \"a%\xe9\"\n");

    testing::internal::CaptureStderr();
    // A template that ends inside a conversion is copied as it stands, including fill and width,
    // and without a warning.
    EXPECT_EQ(expandFilenameTemplate("mask%", 1, "a.tif", 0), "mask%");
    EXPECT_EQ(expandFilenameTemplate("m%05", 1, "a.tif", 0), "m%05");
    EXPECT_EQ(expandFilenameTemplate("m%_", 1, "a.tif", 0), "m%_");
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
}

TEST(PixelTypes, Ranges) {
    EXPECT_EQ(sampleTypeRange("INT8"), PixelRange(-128, 127));
    EXPECT_EQ(sampleTypeRange("UINT32"), PixelRange(0, 4294967295.0));
    EXPECT_EQ(sampleTypeRange("INT32"), PixelRange(-2147483648.0, 2147483647.0));
    // Floating-point types have the nominal range 0 to 1 here, not the limits of what they can
    // represent.
    EXPECT_EQ(sampleTypeRange("FLOAT"), PixelRange(0, 1));
    EXPECT_EQ(sampleTypeRange("DOUBLE"), PixelRange(0, 1));
    // The exception is caught by hand so that its text can be compared; the failure line is
    // reached just when nothing was thrown.
    try {
        sampleTypeRange("float");
        ADD_FAILURE() << "no exception";
    } catch (const std::invalid_argument& e) {
        EXPECT_STREQ(e.what(), "unknown pixel type \"float\"");
    }
    EXPECT_TRUE(typeCoversRanges("INT16", sampleTypeRange("UINT8"), sampleTypeRange("INT8")));
    // UINT16 reaches 65535, beyond the 32767 of INT16.
    EXPECT_FALSE(typeCoversRanges("INT16", sampleTypeRange("UINT16"), sampleTypeRange("INT8")));
    // Comparisons with a NaN are false, so a range that contains one is covered by no type, not
    // even DOUBLE.
    EXPECT_FALSE(typeCoversRanges("DOUBLE", PixelRange(0, std::nan("")), PixelRange(0, 1)));
}

TEST(PixelTypes, WorkingType) {
    // The first two columns are the inputs, the third the expected type. UINT8 with INT8 spans
    // -128 to 255 and fits INT16; UINT16 with INT8 spans -128 to 65535 and needs INT32. A
    // floating-point partner makes the result floating-point.
    const char* cases[][3] = {
        {"UINT16", "INT8", "INT32"},  {"UINT8", "INT8", "INT16"},   {"UINT32", "INT16", "INT32"},
        {"INT16", "DOUBLE", "DOUBLE"}, {"UINT16", "UINT16", "UINT16"}, {"FLOAT", "UINT32", "FLOAT"},
        {"UINT8", "UINT16", "UINT16"}, {"INT32", "INT8", "INT32"},   {"UINT32", "INT32", "INT32"},
        {"INT8", "UINT8", "INT16"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(workingPixelType(c[0], c[1]), c[2]) << c[0] << " " << c[1];
    }
}

TEST_F(PixelTypeSettings, OutputFileTypeAndBestPixelType) {
    // The part after the last dot is upper-cased and some spellings are merged, such as the three
    // that give "PNM". Without a dot the whole name is used.
    const std::pair<const char*, const char*> names[] = {
        {"a.tif", "TIFF"}, {"a.JPG", "JPEG"},  {"x.vif", "VIFF"},   {"x.pgm", "PNM"}, {"x.ppm", "PNM"},
        {"x.pbm", "PNM"},  {"x.png", "PNG"},   {"x.exr", "EXR"},    {"result", "RESULT"},
        {"dir.d/file", "D/FILE"},
    };
    for (const auto& n : names) {
        OutputFileName = n.first;
        EXPECT_EQ(outputFileType(), n.second) << n.first;
    }
    EXPECT_EQ(bestPixelTypeForFileType("JPEG", "UINT16"), "UINT8");
    EXPECT_EQ(bestPixelTypeForFileType("BMP", "FLOAT"), "UINT8");
    EXPECT_EQ(bestPixelTypeForFileType("RAS", "INT8"), "UINT8");
    EXPECT_EQ(bestPixelTypeForFileType("PNG", "FLOAT"), "UINT16");
    EXPECT_EQ(bestPixelTypeForFileType("PNG", "UINT32"), "UINT16");
    // The limit for PNG concerns wider types; INT16 passes through with its sign.
    EXPECT_EQ(bestPixelTypeForFileType("PNG", "INT16"), "INT16");
    EXPECT_EQ(bestPixelTypeForFileType("EXR", "UINT8"), "FLOAT");
    EXPECT_EQ(bestPixelTypeForFileType("HDR", "UINT16"), "FLOAT");
    EXPECT_EQ(bestPixelTypeForFileType("HDR", "DOUBLE"), "FLOAT");
    EXPECT_EQ(bestPixelTypeForFileType("TIFF", "INT32"), "INT32");
    // A file type that is not recognised sets no limit, so the pixel type is returned unchanged.
    EXPECT_EQ(bestPixelTypeForFileType("RESULT", "DOUBLE"), "DOUBLE");
}

// The output name and depth are put into globals, while the input type is passed as an argument.
// An empty depth means that the output type is deduced from the input type.
struct ChoiceCase {
    const char* output;
    const char* depth;
    const char* input;
    const char* best;
    const char* working;
    const char* warning;
};

TEST_F(PixelTypeSettings, ChoiceOfOutputAndWorkingTypes) {
    // The working type follows from the input type and the output type after any reduction. For
    // "result.jpg" the UINT16 input is stored as UINT8 but still worked on as UINT16. For
    // "out.jpg" the requested UINT16 is cut to UINT8, so UINT8 is enough for both. The warning
    // says "deduced" or "requested" according to the origin of the output type.
    const ChoiceCase cases[] = {
        {"result.jpg", "", "UINT16", "UINT8", "UINT16",
         "quiven: warning: deduced output pixel type is \"uint16\", but image type \"jpeg\"\n"
         "quiven: warning:   supports \"uint8\" at best;  will use \"uint8\"\n"},
        {"out.png", "", "FLOAT", "UINT16", "FLOAT",
         "quiven: warning: deduced output pixel type is \"float\", but image type \"png\"\n"
         "quiven: warning:   supports \"uint16\" at best;  will use \"uint16\"\n"},
        {"out.exr", "", "UINT8", "FLOAT", "FLOAT",
         "quiven: warning: deduced output pixel type is \"uint8\", but image type \"exr\"\n"
         "quiven: warning:   supports \"float\" at best;  will use \"float\"\n"},
        {"out.tif", "UINT8", "UINT16", "UINT8", "UINT16", ""},
        {"out.jpg", "UINT16", "UINT8", "UINT8", "UINT8",
         "quiven: warning: requested output pixel type is \"uint16\", but image type \"jpeg\"\n"
         "quiven: warning:   supports \"uint8\" at best;  will use \"uint8\"\n"},
        {"result", "", "INT16", "INT16", "INT16", ""},
    };
    for (const ChoiceCase& c : cases) {
        SCOPED_TRACE(c.output);
        OutputFileName = c.output;
        OutputPixelType = c.depth;
        // Capturing anew for each row keeps the warning of one case out of the comparison of the
        // next.
        testing::internal::CaptureStderr();
        const PixelTypeChoice choice = chooseOutputAndWorkingTypes(c.input);
        EXPECT_EQ(testing::internal::GetCapturedStderr(), c.warning);
        EXPECT_EQ(choice.outputPixelType, c.best);
        EXPECT_EQ(choice.workingPixelType, c.working);
    }
}

}  // namespace
