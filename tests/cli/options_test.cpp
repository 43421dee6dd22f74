// The option loop in-process: settings, the recorded option set, argument order and the
// non-fatal diagnostics.  Paths that end the process are covered end to end.
#include <gtest/gtest.h>

#include <cmath>

#include "cache/cached_file_image_director.h"
#include "cli/options.h"
#include "cli/settings.h"
#include "cli_test_support.h"

namespace {

// The tests pass argument lists to parseArguments and compare the global settings, the index of
// the first non-option, the recorded option set and the captured diagnostics with expected values.
// The settings and the cache director are shared by the whole process, so TearDown puts both back
// and no test sees values left by the one before. Within a test, a further parseArguments call
// starts from the default settings again, which is why one test can try several forms of an option
// in a row.
class OptionsTest : public testing::Test {
protected:
    void TearDown() override {
        resetGlobalSettings();
        resetCacheDirector();
    }
};

TEST_F(OptionsTest, NoOptionsKeepsDefaultsAndReturnsFirstArgument) {
    const ParseOutcome outcome = parseArguments({"in1.tif", "in2.tif"});
    // The program name takes index 0, so without options the first file name is at 1.
    EXPECT_EQ(outcome.firstNonOption, 1);
    EXPECT_TRUE(outcome.given.empty());
    EXPECT_EQ(outcome.standardError, "");
    EXPECT_EQ(Verbose, 1);
    EXPECT_EQ(OutputFileName, "a.tif");
    // The default block size in bytes, equal to 2048 KB in the unit that -b takes.
    EXPECT_EQ(vigra::CachedFileImageDirector::instance().blockSize(), 2097152);
}

TEST_F(OptionsTest, NonOptionsMoveBehindOptionsInTheirOrder) {
    const ParseOutcome outcome = parseArguments({"b.tif", "-o", "out.tif", "a.tif", "--hard-mask", "c.tif"});
    // Index 0 is the program name and 1 to 3 hold "-o", "out.tif" and "--hard-mask", so the three
    // file names follow from 4 on. Their relative order must survive the move, because it is the
    // order of the inputs.
    ASSERT_EQ(outcome.firstNonOption, 4);
    EXPECT_EQ(outcome.arguments[4], "b.tif");
    EXPECT_EQ(outcome.arguments[5], "a.tif");
    EXPECT_EQ(outcome.arguments[6], "c.tif");
    EXPECT_EQ(OutputFileName, "out.tif");
    EXPECT_TRUE(UseHardMask);
}

TEST_F(OptionsTest, RepeatedParsesStartFromTheFirstArgument) {
    parseArguments({"-v", "x.tif"});
    const ParseOutcome second = parseArguments({"-v", "y.tif"});
    // Neither the scan position nor the level carries over from the first call: one option again
    // puts the first non-option at 2, and Verbose is 1 + 1 = 2, not 3.
    EXPECT_EQ(second.firstNonOption, 2);
    EXPECT_EQ(Verbose, 2);
}

TEST_F(OptionsTest, VerbosityForms) {
    parseArguments({"-v", "-v"});
    // Each plain -v adds one to the default level of 1, so two of them give 3.
    EXPECT_EQ(Verbose, 3);
    // The value of -v is optional and must be attached. A separate "3" is therefore left as a
    // non-option, and -v only raises the level from 1 to 2.
    const ParseOutcome separate = parseArguments({"-v", "3"});
    EXPECT_EQ(Verbose, 2);
    EXPECT_EQ(separate.arguments[separate.firstNonOption], "3");
    // An empty value counts as no value, so this raises the level by one like a plain -v.
    parseArguments({"--verbose="});
    EXPECT_EQ(Verbose, 2);
    parseArguments({"-v4"});
    EXPECT_EQ(Verbose, 4);
    parseArguments({"--verbose=0"});
    EXPECT_EQ(Verbose, 0);
    // A negative level is accepted with a warning and replaced by 0; it does not stop the parse.
    const ParseOutcome negative = parseArguments({"--verbose=-2"});
    EXPECT_EQ(Verbose, 0);
    EXPECT_EQ(negative.standardError, "quiven: warning: verbosity level less than 0; will use 0\n");
}

TEST_F(OptionsTest, WrapForms) {
    // A missing or empty value selects horizontal wrapping. Keywords are matched whatever their
    // case, and two directions joined with "+" give the same mode as "both".
    const struct {
        std::vector<std::string> arguments;
        int mode;
    } cases[] = {
        {{"-w"}, WrapHorizontal},
        {{"--wrap"}, WrapHorizontal},
        {{"--wrap="}, WrapHorizontal},
        {{"-wboth"}, WrapBoth},
        {{"--wrap=vertical+horizontal"}, WrapBoth},
        {{"--wrap=Open"}, WrapNone},
        {{"--wrap=VERTICAL"}, WrapVertical},
    };
    for (const auto& c : cases) {
        parseArguments(c.arguments);
        EXPECT_EQ(WrapAround, c.mode) << c.arguments[0];
    }
    // As with -v, an optional value must be attached: here "both" stays behind as a file name and
    // -w falls back to horizontal.
    const ParseOutcome separate = parseArguments({"-w", "both"});
    EXPECT_EQ(WrapAround, WrapHorizontal);
    EXPECT_EQ(separate.arguments[separate.firstNonOption], "both");
}

TEST_F(OptionsTest, SecondOutputWarnsOnceAndTheLastWins) {
    const char* const warning = "quiven: warning: more than one output file specified\n";
    ParseOutcome outcome = parseArguments({"-o", "a.tif", "-o", "b.tif"});
    // The first output is silent and each later one warns, so two outputs give one warning and the
    // three below give two.
    EXPECT_EQ(outcome.standardError, warning);
    EXPECT_EQ(OutputFileName, "b.tif");
    // The long, short and abbreviated spellings count as one option, so mixing them does not hide
    // the repetition.
    outcome = parseArguments({"--output=a.tif", "-o", "b.tif", "--out=c.tif"});
    EXPECT_EQ(outcome.standardError, std::string(warning) + warning);
    EXPECT_EQ(OutputFileName, "c.tif");
}

TEST_F(OptionsTest, DeprecatedAliasWritesNoticeAndCountsAsTheNewOption) {
    const ParseOutcome outcome = parseArguments({"--wSigma=0.3"});
    EXPECT_EQ(outcome.standardError, "quiven: info: option \"--wSigma\" is deprecated; use \"--exposure-sigma\" instead\n");
    EXPECT_DOUBLE_EQ(WSigma, 0.3);
    // The alias is recorded under the id of the option that replaces it, so code that consults the
    // set needs no separate case for old names.
    EXPECT_EQ(outcome.given, OptionSet({ExposureSigmaId}));
}

TEST_F(OptionsTest, EveryDeprecatedAliasNamesItsReplacement) {
    const struct {
        const char* argument;
        const char* oldName;
        const char* newName;
        int id;
    } cases[] = {
        {"--wExposure=1", "wExposure", "exposure-weight", ExposureWeightId},
        {"--wContrast=0.5", "wContrast", "contrast-weight", ContrastWeightId},
        {"--wSaturation=0.5", "wSaturation", "saturation-weight", SaturationWeightId},
        {"--wMu=0.4", "wMu", "exposure-mu", ExposureMuId},
        {"--MinCurvature=1", "MinCurvature", "contrast-min-curvature", MinCurvatureId},
        {"--EdgeScale=0.3", "EdgeScale", "contrast-edge-scale", EdgeScaleId},
        {"--ContrastWindowSize=7", "ContrastWindowSize", "contrast-window-size", ContrastWindowSizeId},
        {"--HardMask", "HardMask", "hard-mask", HardMaskId},
        {"--GrayProjector=value", "GrayProjector", "gray-projector", GrayProjectorId},
        {"--wEntropy=0.5", "wEntropy", "entropy-weight", EntropyWeightId},
        {"--EntropyWindowSize=5", "EntropyWindowSize", "entropy-window-size", EntropyWindowSizeId},
        {"--EntropyCutoff=1", "EntropyCutoff", "entropy-cutoff", EntropyCutoffId},
        {"--SoftMask", "SoftMask", "soft-mask", SoftMaskId},
        {"--SaveMasks", "SaveMasks", "save-masks", SaveMasksId},
    };
    for (const auto& c : cases) {
        // Weights keep the ineffective-option warnings out of the way.
        const ParseOutcome outcome = parseArguments({"--contrast-weight=0.5", "--entropy-weight=0.5", c.argument});
        // The notice quotes both names with their dashes but without the argument's value, so the
        // table holds the bare names.
        const std::string notice =
            std::string("quiven: info: option \"--") + c.oldName + "\" is deprecated; use \"--" + c.newName + "\" instead\n";
        // A substring search leaves room for other diagnostics that a row may cause.
        EXPECT_NE(outcome.standardError.find(notice), std::string::npos) << c.argument << ": " << outcome.standardError;
        // The wContrast and wEntropy rows give their weight twice, once under the new name and
        // once under the old, and the id still counts once.
        EXPECT_EQ(outcome.given.count(c.id), 1u) << c.argument;
    }
}

TEST_F(OptionsTest, SaveMasksForms) {
    ParseOutcome outcome = parseArguments({"--save-masks"});
    EXPECT_TRUE(SaveMasks);
    // Without a value both templates keep their defaults.
    EXPECT_EQ(SoftMaskTemplate, "softmask-%n.tif");
    EXPECT_EQ(HardMaskTemplate, "hardmask-%n.tif");
    // A single template replaces the one for soft masks and leaves the one for hard masks at its
    // default. The shortened option name writes no notice and records the same id.
    outcome = parseArguments({"--save-mask=a%n.tif"});
    EXPECT_EQ(outcome.standardError, "");
    EXPECT_TRUE(SaveMasks);
    EXPECT_EQ(SoftMaskTemplate, "a%n.tif");
    EXPECT_EQ(HardMaskTemplate, "hardmask-%n.tif");
    EXPECT_EQ(outcome.given, OptionSet({SaveMasksId}));
}

TEST_F(OptionsTest, FlagsAndKeywords) {
    const ParseOutcome outcome =
        parseArguments({"-c", "-g", "--hard-mask", "--soft-mask", "-d", "r32", "--compression=lzw", "-l", "30"});
    EXPECT_TRUE(UseCIECAM);
    EXPECT_TRUE(GimpAssociatedAlphaHack);
    // The two mask flags set the same variable, so the later --soft-mask overrides --hard-mask,
    // although both ids remain in the recorded set.
    EXPECT_FALSE(UseHardMask);
    EXPECT_EQ(OutputPixelType, "FLOAT");
    EXPECT_EQ(OutputCompression, "LZW");
    // The requested 30 exceeds the limit and is lowered to 29 with a warning.
    EXPECT_EQ(Levels, 29);
    EXPECT_EQ(outcome.standardError, "quiven: warning: cannot use more than 29 pyramid levels; will use at most 29 levels\n");
    EXPECT_EQ(outcome.given, OptionSet({CIECAM02Id, AssociatedAlphaHackId, HardMaskId, SoftMaskId, DepthId,
                                        CompressionId, LevelsId}));
}

TEST_F(OptionsTest, UnknownDepthThrows) {
    resetGlobalSettings();
    // The exception reaches the caller instead of ending the process, which is what allows this
    // error to be tested here.
    EXPECT_THROW(parseArguments({"--depth=int8"}), std::invalid_argument);
}

TEST_F(OptionsTest, CacheOptionsReachTheDirector) {
    // -b counts in KB and -m in MB: 64 becomes 65536 bytes and 256 becomes 268435456 bytes.
    parseArguments({"-b", "64", "-m", "256"});
    EXPECT_EQ(vigra::CachedFileImageDirector::instance().blockSize(), 64 * 1024);
    EXPECT_EQ(vigra::CachedFileImageDirector::instance().allocation(), 256LL << 20);
    // Both zeros are raised to the minimum with a warning. The second -m then replaces the first,
    // so the 1 MB minimum appears in the diagnostics but not in the final allocation.
    const ParseOutcome outcome = parseArguments({"-b0", "-m", "0", "-m", "4096"});
    EXPECT_EQ(outcome.standardError,
              "quiven: warning: cache block size must be 1 KB or more; will use 1 KB\n"
              "quiven: warning: cache memory limit less than 1 MB; will use 1 MB\n");
    EXPECT_EQ(vigra::CachedFileImageDirector::instance().blockSize(), 1024);
    // 4096 MB is 4294967296 bytes, more than 32 bits can hold, hence the long long operand.
    EXPECT_EQ(vigra::CachedFileImageDirector::instance().allocation(), 4096LL << 20);
    // The largest block count whose byte count fits the 32-bit block size.
    parseArguments({"-b", "2097151"});
    // This is 2147482624 bytes; one more KB would be 2147483648, one above the largest signed
    // 32-bit value.
    EXPECT_EQ(vigra::CachedFileImageDirector::instance().blockSize(), 2097151 * 1024);
}

TEST_F(OptionsTest, NumberBoundsAndWindowSizes) {
    // Values outside a range are moved to the nearest bound with a warning, while weights exactly
    // on a bound, 1 for contrast and 0 for entropy, are taken silently.
    const ParseOutcome outcome =
        parseArguments({"--exposure-weight=1.5", "--saturation-weight=-1", "--contrast-weight=1",
                        "--entropy-weight=0", "--exposure-mu=2", "--exposure-sigma=-1", "--contrast-window-size=4",
                        "--entropy-window-size=2"});
    EXPECT_EQ(WExposure, 1.0);
    EXPECT_EQ(WSaturation, 0.0);
    // The flag is cleared because the option was given, even though its value was replaced.
    EXPECT_FALSE(WSaturationIsDefault);
    EXPECT_EQ(WContrast, 1.0);
    EXPECT_EQ(WEntropy, 0.0);
    EXPECT_EQ(WMu, 1.0);
    // 1/1024 is a power of two and so exact in binary, which makes the plain equality check valid.
    EXPECT_EQ(WSigma, 1.0 / 1024);
    // An even size moves up to the next odd number, 4 to 5. A size below the minimum becomes 3,
    // and for the entropy window's 2 only the minimum is reported, not the evenness.
    EXPECT_EQ(ContrastWindowSize, 5);
    EXPECT_EQ(EntropyWindowSize, 3);
    // Warnings about single values come in argument order, and the one about an ineffective option
    // follows them. The contrast window size draws no such warning because its weight is 1.
    EXPECT_EQ(outcome.standardError,
              "quiven: warning: exposure weight greater than 1; will use 1\n"
              "quiven: warning: saturation weight less than 0; will use 0\n"
              "quiven: warning: exposure center value (mu) geater than 1; will use 1\n"
              "quiven: warning: exposure standard deviation (sigma) less than 0; will use 1/1024\n"
              "quiven: warning: contrast window size \"4\" is even; increasing size to next odd number\n"
              "quiven: warning: entropy window size to small; will use size = 3\n"
              "quiven: warning: option \"--entropy-window-size\" has no effect as\n"
              "quiven: warning:     entropy weight is zero\n");
}

TEST_F(OptionsTest, ZeroSigmaIsReplacedLikeANegativeOne) {
    // Zero is a valid weight but not a valid sigma, so it gets the same replacement and the same
    // text as a negative value.
    const ParseOutcome outcome = parseArguments({"--exposure-sigma=0"});
    EXPECT_EQ(WSigma, 1.0 / 1024);
    EXPECT_EQ(outcome.standardError,
              "quiven: warning: exposure standard deviation (sigma) less than 0; will use 1/1024\n");
}

TEST_F(OptionsTest, AbbreviatedLongOptions) {
    // A prefix is enough once it fits a single option: "--exposure-w" needs its "w" because
    // --exposure-mu and --exposure-sigma begin the same way.
    parseArguments({"--exposure-w=0.25", "--lev=3", "--hard"});
    EXPECT_EQ(WExposure, 0.25);
    EXPECT_EQ(Levels, 3);
    EXPECT_TRUE(UseHardMask);
}

TEST_F(OptionsTest, GeometryAndItsOptionSet) {
    // The form is width x height, then the x and y offsets, each with its sign.
    parseArguments({"-f", "800x600+10+20"});
    EXPECT_TRUE(OutputSizeGiven);
    EXPECT_EQ(OutputWidthCmdLine, 800);
    EXPECT_EQ(OutputHeightCmdLine, 600);
    EXPECT_EQ(OutputOffsetXCmdLine, 10);
    EXPECT_EQ(OutputOffsetYCmdLine, 20);
}

TEST_F(OptionsTest, SaturationWeightGivenClearsTheDefaultFlag) {
    // The flag tells a default weight from a given one, which the number alone could not do if a
    // user typed the default value.
    parseArguments({});
    EXPECT_TRUE(WSaturationIsDefault);
    parseArguments({"--saturation-weight=0.2"});
    EXPECT_FALSE(WSaturationIsDefault);
}

}  // namespace
