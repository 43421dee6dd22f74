// Warnings about options without effect, through the option loop that calls them.
#include <gtest/gtest.h>

#include "cli/ineffective_options.h"
#include "cli/settings.h"
#include "cli_test_support.h"

namespace {

// Parsing writes to global settings and to the cache director, so both are restored for the tests
// that follow.
class IneffectiveOptionsTest : public testing::Test {
protected:
    void TearDown() override {
        resetGlobalSettings();
        resetCacheDirector();
    }
};

const char* const contrastWindowWarning =
    "quiven: warning: option \"--contrast-window-size\" has no effect as contrast\n"
    "quiven: warning:     weight is zero\n";

// Rows mostly come in pairs, one in which the option has no effect and one in which another option
// or file type makes it count. The contrast window warns with no weight given, because the
// contrast weight is zero unless set. It warns again with a positive edge scale, until a minimum
// curvature of 0.1 is added. The gray projector is ineffective only while both weights are zero.
TEST_F(IneffectiveOptionsTest, Table) {
    const struct {
        std::vector<std::string> arguments;
        // The complete expected error output, with the prefix repeated on wrapped lines; empty
        // means that nothing at all may be printed.
        std::string warnings;
    } cases[] = {
        {{"--exposure-weight=0", "--exposure-mu=0.3", "--exposure-sigma=0.1"},
         "quiven: warning: option \"--exposure-mu\" has no effect as exposure weight\n"
         "quiven: warning:     is zero\n"
         "quiven: warning: option \"--exposure-sigma\" has no effect as exposure weight\n"
         "quiven: warning:     is zero\n"},
        // Only an exposure weight of 0 given on the command line counts.
        {{"--exposure-mu=0.3"}, ""},
        {{"--contrast-window-size=7"}, contrastWindowWarning},
        {{"--ContrastWindowSize=7", "--contrast-weight=0.1"},
         "quiven: info: option \"--ContrastWindowSize\" is deprecated; use \"--contrast-window-size\" instead\n"},
        {{"--exposure-weight=0", "--gray-projector=value"},
         "quiven: warning: option \"--gray-projector\" has no effect as exposure\n"
         "quiven: warning:     and contrast weight both are zero\n"},
        {{"--exposure-weight=0", "--contrast-weight=0.5", "--gray-projector=value"}, ""},
        {{"--contrast-edge-scale=0.3", "--contrast-min-curvature=1"},
         "quiven: warning: option \"--contrast-edge-scale\" has no effect as contrast\n"
         "quiven: warning:     weight is zero\n"
         "quiven: warning: option \"--contrast-min-curvature\" has no effect as contrast\n"
         "quiven: warning:     weight is zero\n"},
        {{"--contrast-weight=0.5", "--contrast-edge-scale=0.3", "--contrast-window-size=7"},
         "quiven: warning: option \"--contrast-window-size\" has no effect as\n"
         "quiven: warning:     EDGESCALE in \"--contrast-edge-scale\" is positive and\n"
         "quiven: warning:     \"--contrast-min-curvature\" is non-positive\n"},
        {{"--contrast-weight=0.5", "--contrast-edge-scale=0.3", "--contrast-window-size=7",
          "--contrast-min-curvature=0.1"},
         ""},
        {{"--entropy-window-size=5", "--entropy-cutoff=1%"},
         "quiven: warning: option \"--entropy-window-size\" has no effect as\n"
         "quiven: warning:     entropy weight is zero\n"
         "quiven: warning: option \"--entropy-cutoff\" has no effect as entropy\n"
         "quiven: warning:     weight is zero\n"},
        {{"--entropy-weight=0.2", "--entropy-window-size=5", "--entropy-cutoff=1%"}, ""},
        {{"--compression=LZW", "-o", "out.png"},
         "quiven: warning: compression is not supported with output\n"
         "quiven: warning:     file type \"PNG\"\n"},
        {{"--compression=90", "-o", "out.jpg"}, ""},
        {{"--compression=LZW"}, ""},
        {{"-g", "-o", "out.exr"},
         "quiven: warning: option \"-g\" has no effect with output\n"
         "quiven: warning:     file type \"EXR\"\n"},
        {{"-g", "-o", "out.tiff"}, ""},
    };
    for (const auto& c : cases) {
        // parseArguments resets the settings first, so rows do not affect one another. Otherwise
        // the zero exposure weight of the first row would make the second one warn as well.
        const ParseOutcome outcome = parseArguments(c.arguments);
        // Comparing the whole text also checks the order of the warnings and that no others
        // appear. The first argument identifies the row in a failure message.
        EXPECT_EQ(outcome.standardError, c.warnings) << c.arguments[0];
    }
}

TEST_F(IneffectiveOptionsTest, WarningsDoNotChangeSettings) {
    // The returned outcome is not needed: the parsed values are read from the globals, and the
    // warnings were captured inside the call.
    parseArguments({"--exposure-weight=0", "--exposure-mu=0.3", "--contrast-window-size=7"});
    // The comparison is exact, so the text 0.3 must have been parsed to the same double as the
    // literal.
    EXPECT_EQ(WMu, 0.3);
    EXPECT_EQ(ContrastWindowSize, 7);
    EXPECT_EQ(WExposure, 0.0);
}

}  // namespace
