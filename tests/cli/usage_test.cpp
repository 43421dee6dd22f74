// The help and version texts with the settings in effect.
#include <gtest/gtest.h>

#include "cli/settings.h"
#include "cli/usage.h"
#include "cli_test_support.h"
#include "support/run_binary.h"

namespace {

// The help and version texts are built from the global settings in effect and compared with
// expected text, whole or in fragments. The fixture resets the settings and the cache director
// before a test as well as after it, because the comparison with the golden file holds only for
// the defaults.
class UsageTest : public testing::Test {
protected:
    void SetUp() override {
        resetGlobalSettings();
        resetCacheDirector();
    }
    void TearDown() override {
        resetGlobalSettings();
        resetCacheDirector();
    }
};

TEST_F(UsageTest, PercentValueText) {
    // The number is stored as written, with a flag for the percent sign: 2.5 with the flag prints
    // as "2.5%", not as 0.025. Six significant digits are kept, so 1234567 becomes "1.23457e+06".
    const struct {
        PercentValue value;
        const char* text;
    } cases[] = {
        {{0.0, false}, "0"},       {{100.0, true}, "100%"},       {{0.2, false}, "0.2"},
        {{2.5, true}, "2.5%"},     {{1234567.0, false}, "1.23457e+06"}, {{-0.001, false}, "-0.001"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(percentValueText(c.value), c.text);
    }
}

TEST_F(UsageTest, DefaultTextMatchesTheGoldenFile) {
    // The whole text is compared, so a change to any default or wording in the help must be made
    // in the golden file too.
    EXPECT_EQ(usageText(), readFileContents(QUIVEN_TEST_DATA "/usage.txt"));
}

TEST_F(UsageTest, CurrentValuesAreInserted) {
    // The values pass through the option loop first, so the help shows what is in effect, not what
    // was typed: an exposure weight of 1.5 appears as 1.
    parseArguments({"-o", "x.tif", "--exposure-weight=1.5", "-b", "64", "-m", "256", "--entropy-cutoff=2%:90",
                    "--gray-projector=luminance", "-wboth", "--contrast-edge-scale=0.3:50%:20%",
                    "--contrast-weight=0.25", "--save-masks=s.tif:h.tif", "--contrast-min-curvature=0.5%"});
    const std::string text = usageText();
    // In the edge scale, 50% is taken of the first value, 0.3, and appears as 0.15. The curvature
    // keeps its percent sign.
    for (const char* expected :
         {"write output to FILE; default: \"x.tif\"\n", "(0 <= WEIGHT <= 1); default: 1\n", "default: 64KB\n",
          "default: 256MB\n", "default: 2%:90\n", "default: \"average\"\n", "VERTICAL, or BOTH; default: both;\n",
          "defaults: 0.3:0.15:0.2\n", "(0 <= WEIGHT <= 1); default: 0.25\n", "default: \"s.tif\":\"h.tif\"\n",
          "relative values; default: 0.5%\n"}) {
        EXPECT_NE(text.find(expected), std::string::npos) << expected;
    }
}

TEST_F(UsageTest, VersionTextByVerbosity) {
    const std::string licence =
        "Copyright (C) the quiven developers.\n"
        "This is free software; see the source for copying conditions.  There is NO\n"
        "warranty; not even for MERCHANTABILITY or FITNESS FOR A PARTICULAR PURPOSE.\n";
    // At the default verbosity of 1 only the version line and the licence are written.
    EXPECT_EQ(versionText(), "quiven 0.1.0\n\n" + licence);

    // The setting is assigned directly, since versionText reads the global variable and needs no
    // parse.
    Verbose = 2;
    const std::string text = versionText();
    // The match is anchored at the start and stops at the opening quote, because the directory
    // that follows depends on the environment.
    EXPECT_EQ(text.rfind("quiven 0.1.0\n\n"
                         "Extra feature: dmalloc support: no\n"
                         "Extra feature: image cache: yes\n"
                         "  - cache file located in \"",
                         0),
              0u)
        << text;
    // This picks up at the closing quote, so the check skips just the directory name.
    EXPECT_NE(text.find("\"\nExtra feature: OpenMP: no\n\nSupported image formats: "), std::string::npos);
    // The list of formats depends on how the image library was built, so only TIFF is looked for.
    EXPECT_NE(text.find("TIFF"), std::string::npos);
    EXPECT_NE(text.find("\nSupported file extensions: "), std::string::npos);
    EXPECT_NE(text.find("\n\nSupported following globbing algorithms:\n"
                        "  literal\n"
                        "    Do not glob.  Treat filenames as literals.\n"
                        "  none\n"
                        "    Do not glob.  Treat filenames as literals. (alias)\n"
                        "  wildcard\n"
                        "    Glob only filenames, but not paths.\n"
                        "\n"),
              std::string::npos);
    // The licence must end the text. The one extra character is the line end before it, which
    // separates it from the list of algorithms.
    EXPECT_EQ(text.substr(text.size() - licence.size() - 1), "\n" + licence);
}

}  // namespace
