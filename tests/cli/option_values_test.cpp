// Option value parsers: fields, keywords, multi-field values and the number checks.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <stdexcept>

#include "cli/option_values.h"
#include "cli/settings.h"

namespace {

// Feeds option strings to the parsers and checks three things: the result, the process-wide
// settings they fill, and the exact text on the error stream. Parsers that return a bool run
// through capture, which hands back both the result and the text. Refusals by exception are caught
// in place, and those that end the program run as death tests in a child process. Because the
// settings are globals, the fixture resets them around each test, and tests reset them again
// between cases where leftovers would matter.
class OptionValuesTest : public testing::Test {
protected:
    void SetUp() override { resetGlobalSettings(); }
    void TearDown() override { resetGlobalSettings(); }

    // Runs parse, returning its result and putting the error-stream text into written.
    template <typename Parse>
    bool capture(Parse parse, std::string& written) {
        // The capture covers exactly one call and written is replaced, not extended, so a check
        // that follows sees only the text of the latest parse.
        testing::internal::CaptureStderr();
        const bool result = parse();
        written = testing::internal::GetCapturedStderr();
        return result;
    }
};

// Unlike strtok, nextField does not merge neighbouring separators. In ":a;;b" the leading colon
// and the double semicolon each yield an empty field, which lets callers tell a field left out
// from one that was given.
TEST_F(OptionValuesTest, NextFieldKeepsEmptyFields) {
    // The fields are cut out of the caller's text, so the tests pass writable arrays. As with
    // strtok_r, the first call gets the text, later calls get null, and rest carries the position.
    char text[] = ":a;;b";
    char* rest = nullptr;
    std::vector<std::string> fields;
    for (char* field = nextField(text, ";:", &rest); field != nullptr; field = nextField(nullptr, ";:", &rest)) {
        fields.push_back(field);
    }
    EXPECT_EQ(fields, (std::vector<std::string>{"", "a", "", "b"}));

    // An empty text is one empty field, not none; only the second call reports the end.
    char empty[] = "";
    EXPECT_STREQ(nextField(empty, ":", &rest), "");
    EXPECT_EQ(nextField(nullptr, ":", &rest), nullptr);

    // A separator at the end likewise opens one last empty field before the null.
    char trailing[] = "a:";
    EXPECT_STREQ(nextField(trailing, ":", &rest), "a");
    EXPECT_STREQ(nextField(nullptr, ":", &rest), "");
    EXPECT_EQ(nextField(nullptr, ":", &rest), nullptr);
}

TEST_F(OptionValuesTest, OutputDepthTable) {
    // Keys are matched without regard to case and map to one canonical name. A bare number means
    // an unsigned integer type, while a leading r or the word real selects floating point.
    const struct {
        const char* key;
        const char* type;
    } cases[] = {{"8", "UINT8"},       {"uint8", "UINT8"},    {"16", "UINT16"},    {"UInt16", "UINT16"},
                 {"32", "UINT32"},     {"UINT32", "UINT32"},  {"int16", "INT16"},  {"INT32", "INT32"},
                 {"r32", "FLOAT"},     {"real32", "FLOAT"},   {"float", "FLOAT"},  {"R64", "DOUBLE"},
                 {"REAL64", "DOUBLE"}, {"double", "DOUBLE"}};
    for (const auto& c : cases) {
        EXPECT_EQ(parseOutputDepth(c.key), c.type) << c.key;
    }
    // These are near misses of valid keys: 64 needs its r, and r16 and int8 have no entry although
    // 16 and uint8 do. The message quotes the key as the user typed it.
    for (const char* bad : {"int8", "", "64", "r16"}) {
        try {
            parseOutputDepth(bad);
            ADD_FAILURE() << bad;
        } catch (const std::invalid_argument& error) {
            EXPECT_EQ(std::string(error.what()), std::string("unknown output depth \"") + bad + "\"");
        }
    }
}

TEST_F(OptionValuesTest, WrapModesAndNames) {
    // Modes run from 1 to 4, and 0 marks a value that was not recognised, the empty one included.
    // The two directions joined by a plus sign mean both, in either order.
    const struct {
        const char* value;
        int mode;
    } cases[] = {{"none", 1},       {"OPEN", 1},
                 {"horizontal", 2}, {"Vertical", 3},
                 {"both", 4},       {"horizontal+vertical", 4},
                 {"VERTICAL+horizontal", 4}, {"diagonal", 0},
                 {"", 0}};
    for (const auto& c : cases) {
        EXPECT_EQ(parseWrapMode(c.value), c.mode) << c.value;
    }
    // Indexed by mode. Entries 0 and 5 lie just outside the valid range and must fall back to
    // "none", the name that mode 1 has by right.
    const char* const names[] = {"none", "none", "horizontal", "vertical", "both", "none"};
    for (int mode = 0; mode <= 5; ++mode) {
        WrapAround = mode;
        EXPECT_EQ(wrapModeName(), names[mode]);
    }
}

TEST_F(OptionValuesTest, CaseConversionHandlesHighBytes) {
    // Bytes above 0x7f are negative where char is signed, and the C case functions are undefined
    // for such values. They have to pass through unchanged while the ASCII letters on both sides
    // are converted.
    EXPECT_EQ(toUpper("lzw\xe9x"), "LZW\xe9X");
    EXPECT_EQ(toLower("UINT8\xc4"), "uint8\xc4");
}

// The fields are edge scale, LCE scale and LCE factor, in that order. Each case that checks for an
// untouched field starts from reset settings, since a parse leaves alone what it was not given.
TEST_F(OptionValuesTest, EdgeScaleFields) {
    std::string written;
    EXPECT_TRUE(capture([] { return parseContrastEdgeScale("0.3:50%:20%"); }, written));
    EXPECT_EQ(written, "");
    EXPECT_DOUBLE_EQ(FilterConfig.edgeScale, 0.3);
    // A percentage here is relative to the edge scale: 50 % of 0.3 is 0.15. The factor's
    // percentage is a plain fraction, so 20 % becomes 0.2.
    EXPECT_DOUBLE_EQ(FilterConfig.lceScale, 0.15);
    EXPECT_DOUBLE_EQ(FilterConfig.lceFactor, 0.2);

    resetGlobalSettings();
    // A surplus fourth field only draws a warning; the parse still succeeds.
    EXPECT_TRUE(capture([] { return parseContrastEdgeScale("0.3:50%:20%:1"); }, written));
    EXPECT_EQ(written, "quiven: warning: ignoring trailing garbage \"1\" in argument to --contrast-edge-scale\n");

    resetGlobalSettings();
    // The missing edge scale makes the parse fail, but the fields after it are still read and
    // stored, so lceScale holds 2 even after a refusal.
    EXPECT_FALSE(capture([] { return parseContrastEdgeScale(":2"); }, written));
    EXPECT_EQ(written, "quiven: no scale given to --contrast-edge-scale.  scale is required.\n");
    EXPECT_EQ(FilterConfig.edgeScale, 0.0);
    EXPECT_EQ(FilterConfig.lceScale, 2.0);

    resetGlobalSettings();
    // Slash and semicolon separate fields just as the colon does, and they may be mixed within one
    // value.
    EXPECT_TRUE(capture([] { return parseContrastEdgeScale("0.5/1;0.4"); }, written));
    EXPECT_EQ(FilterConfig.lceScale, 1.0);
    EXPECT_EQ(FilterConfig.lceFactor, 0.4);

    // An empty second field leaves the scale and still reads the third.
    resetGlobalSettings();
    EXPECT_TRUE(capture([] { return parseContrastEdgeScale("0.5::30%"); }, written));
    EXPECT_EQ(FilterConfig.lceScale, 0.0);
    EXPECT_DOUBLE_EQ(FilterConfig.lceFactor, 0.3);
}

TEST_F(OptionValuesTest, EdgeScaleErrors) {
    // The numbers fail in three ways: characters left over, overflow as in 1e999, and nan or
    // infinity, which strtod accepts but the parser refuses. The edge scale takes no percent sign,
    // since it is what the LCE percentage refers to. The last case shows that one bad field does
    // not stop the check of the next, so the user sees both messages at once.
    const struct {
        const char* value;
        const char* message;
    } cases[] = {
        {"0.3%", "quiven: could not decode \"%\" in edge scale specification \"0.3%\" for edge scale.\n"},
        {"1:2x", "quiven: could not decode \"x\" in specification \"2x\" for LCE-scale.\n"},
        {"1:2:3y", "quiven: could not decode \"y\" in specification \"3y\" for LCE-factor.\n"},
        {"1e999", "quiven: illegal numeric format \"1e999\" for edge scale: Numerical result out of range\n"},
        {"1:1e999", "quiven: illegal numeric format \"1e999\" for LCE-Scale: Numerical result out of range\n"},
        {"1:1:1e999", "quiven: illegal numeric format \"1e999\" for LCE-factor: Numerical result out of range\n"},
        {"nan", "quiven: illegal numeric format \"nan\" for edge scale: Numerical argument out of domain\n"},
        {"inf", "quiven: illegal numeric format \"inf\" for edge scale: Numerical argument out of domain\n"},
        {"1:INF", "quiven: illegal numeric format \"INF\" for LCE-Scale: Numerical argument out of domain\n"},
        {"1:-inf%", "quiven: illegal numeric format \"-inf%\" for LCE-Scale: Numerical argument out of domain\n"},
        {"1:1:infinity", "quiven: illegal numeric format \"infinity\" for LCE-factor: Numerical argument out of domain\n"},
        {"1:1:-inf%", "quiven: illegal numeric format \"-inf%\" for LCE-factor: Numerical argument out of domain\n"},
        {"x:y", "quiven: could not decode \"x\" in edge scale specification \"x\" for edge scale.\n"
                "quiven: could not decode \"y\" in specification \"y\" for LCE-scale.\n"},
    };
    for (const auto& c : cases) {
        // A refused value may already have stored some of its fields, so each case starts afresh.
        resetGlobalSettings();
        std::string written;
        EXPECT_FALSE(capture([&c] { return parseContrastEdgeScale(c.value); }, written)) << c.value;
        EXPECT_EQ(written, c.message);
    }
}

TEST_F(OptionValuesTest, MinCurvature) {
    std::string written;
    EXPECT_TRUE(capture([] { return parseMinCurvature("5%"); }, written));
    // The number is kept as typed, 5 and not 0.05, and the percent sign goes into the flag. Code
    // that reads the value has to look at both.
    EXPECT_EQ(MinCurvature.value, 5.0);
    EXPECT_TRUE(MinCurvature.isPercentage);
    // An empty value is accepted as an absolute 0. It must also clear the percentage flag left by
    // the parse above, as there is no reset in between.
    EXPECT_TRUE(capture([] { return parseMinCurvature(""); }, written));
    EXPECT_EQ(MinCurvature.value, 0.0);
    EXPECT_FALSE(MinCurvature.isPercentage);
    // Only one percent sign is consumed; a second one makes the whole value invalid.
    EXPECT_FALSE(capture([] { return parseMinCurvature("5%%"); }, written));
    EXPECT_EQ(written, "quiven: unrecognized minimum gradient \"5%%\" specification.\n");
    // Overflow is detected on the negative side as well.
    EXPECT_FALSE(capture([] { return parseMinCurvature("-1e999"); }, written));
    EXPECT_EQ(written, "quiven: illegal numeric format \"-1e999\" for minimum gradient: Numerical result out of range\n");
    // Infinity is refused with the domain text rather than the range text, whether or not a
    // percent sign follows it.
    for (const char* infinite : {"inf", "-inf", "inf%"}) {
        EXPECT_FALSE(capture([&] { return parseMinCurvature(infinite); }, written)) << infinite;
        EXPECT_EQ(written, std::string("quiven: illegal numeric format \"") + infinite +
                               "\" for minimum gradient: Numerical argument out of domain\n");
    }
}

TEST_F(OptionValuesTest, EntropyCutoff) {
    std::string written;
    EXPECT_TRUE(capture([] { return parseEntropyCutoff("5%"); }, written));
    EXPECT_EQ(EntropyLowerCutoff.value, 5.0);
    EXPECT_TRUE(EntropyLowerCutoff.isPercentage);
    // With a single field only the lower cutoff is given, and the upper one stands at 100 %.
    EXPECT_EQ(EntropyUpperCutoff.value, 100.0);
    EXPECT_TRUE(EntropyUpperCutoff.isPercentage);

    // Both cutoffs are absolute here, so the percentage flags seen above must be cleared by the
    // parse itself. The third field is dropped with a warning and does not make it fail.
    EXPECT_TRUE(capture([] { return parseEntropyCutoff("2:90/7"); }, written));
    EXPECT_EQ(written, "quiven: warning: ignoring trailing garbage \"7\" in argument to --entropy-cutoff\n");
    EXPECT_FALSE(EntropyLowerCutoff.isPercentage);
    EXPECT_EQ(EntropyUpperCutoff.value, 90.0);
    EXPECT_FALSE(EntropyUpperCutoff.isPercentage);

    // A missing lower cutoff does not end the parse: the upper one is still examined, and both
    // messages appear in field order.
    EXPECT_FALSE(capture([] { return parseEntropyCutoff(":5x"); }, written));
    EXPECT_EQ(written,
              "quiven: no scale given to --entropy-cutoff.  lower cutoff is required.\n"
              "quiven: unrecognized entropy's upper cutoff \"x\" in \"5x\"\n");
    // The message names first the characters that could not be read and then the whole field.
    EXPECT_FALSE(capture([] { return parseEntropyCutoff("3#"); }, written));
    EXPECT_EQ(written, "quiven: unrecognized entropy's lower cutoff \"#\" in \"3#\"\n");
    EXPECT_FALSE(capture([] { return parseEntropyCutoff("1:1e999"); }, written));
    EXPECT_EQ(written,
              "quiven: illegal numeric format \"1e999\" of entropy's upper cutoff: Numerical result out of range\n");
    EXPECT_FALSE(capture([] { return parseEntropyCutoff("-inf%"); }, written));
    EXPECT_EQ(written, "quiven: illegal numeric format \"-inf%\" of entropy's lower cutoff: Numerical argument out of domain\n");
    // The lower cutoff of 0 is valid, so the only message is the one about the upper cutoff.
    EXPECT_FALSE(capture([] { return parseEntropyCutoff("0:inf"); }, written));
    EXPECT_EQ(written, "quiven: illegal numeric format \"inf\" of entropy's upper cutoff: Numerical argument out of domain\n");
}

// The first field is the soft mask template and the second the hard mask template. The three calls
// use colon, comma and semicolon in turn, and each of them separates fields.
TEST_F(OptionValuesTest, MaskTemplates) {
    parseMaskTemplates(":h%n.tif");
    EXPECT_EQ(SoftMaskTemplate, "");
    EXPECT_EQ(HardMaskTemplate, "h%n.tif");

    resetGlobalSettings();
    // The comma opens a second field without text, and the hard mask then has the name
    // "hardmask-%n.tif" instead of an empty one.
    parseMaskTemplates("s.tif,");
    EXPECT_EQ(SoftMaskTemplate, "s.tif");
    EXPECT_EQ(HardMaskTemplate, "hardmask-%n.tif");

    testing::internal::CaptureStderr();
    // Fields beyond the second are dropped with a warning, and the two templates before them are
    // still stored.
    parseMaskTemplates("s;h;x");
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "quiven: warning: ignoring trailing garbage in --save-masks\n");
    EXPECT_EQ(SoftMaskTemplate, "s");
    EXPECT_EQ(HardMaskTemplate, "h");
}

TEST_F(OptionValuesTest, OutputGeometry) {
    // The value counts as valid when two or four numbers could be read. An offset begins with a
    // plus sign, so "+-5" is −5, whereas "-10-20" after the size is no offset and leaves 0, 0.
    // Blanks before a number and text after the fourth one are tolerated.
    const struct {
        const char* value;
        bool ok;
        int width, height, x, y;
    } cases[] = {
        {"800x600", true, 800, 600, 0, 0},
        {"800x600+10+20", true, 800, 600, 10, 20},
        {"800x600+x10+y20", true, 800, 600, 10, 20},
        {"800x600+-5+-7", true, 800, 600, -5, -7},
        {" 800x 600+ 1+2junk", true, 800, 600, 1, 2},
        {"800x600-10-20", true, 800, 600, 0, 0},
        {"800x600+10", false, 800, 600, 10, 0},
        {"800", false, 800, 0, 0, 0},
        {"x", false, 0, 0, 0, 0},
    };
    for (const auto& c : cases) {
        // Refused values store what was read before the parse stopped: "800x600+10" gives three
        // numbers, fails, and still leaves width 800, height 600 and x offset 10. Without the
        // reset such leftovers would reach the next case.
        resetGlobalSettings();
        std::string written;
        EXPECT_EQ(capture([&c] { return parseOutputGeometry(c.value); }, written), c.ok) << c.value;
        EXPECT_EQ(written, c.ok ? "" : "quiven: option \"-f\" requires 2 or 4 arguments\n") << c.value;
        EXPECT_EQ(OutputWidthCmdLine, c.width) << c.value;
        EXPECT_EQ(OutputHeightCmdLine, c.height) << c.value;
        EXPECT_EQ(OutputOffsetXCmdLine, c.x) << c.value;
        EXPECT_EQ(OutputOffsetYCmdLine, c.y) << c.value;
    }
}

TEST_F(OptionValuesTest, GeometryBeyondIntIsRefused) {
    // 3000000000 exceeds the int maximum of 2147483647. This ends the program with status 1
    // instead of returning false, hence the death test. The anchors make the pattern cover the
    // complete error output.
    EXPECT_EXIT(parseOutputGeometry("3000000000x10"), testing::ExitedWithCode(1),
                "^quiven: illegal numeric format of \"3000000000x10\": Numerical result out of range\n$");
    // The value is one below the smallest int, and it is the fourth number, so the offsets are
    // range-checked like the size.
    EXPECT_EXIT(parseOutputGeometry("10x10+1+-2147483649"), testing::ExitedWithCode(1), "out of range");
}

TEST_F(OptionValuesTest, Compression) {
    // Names are stored in upper case whatever their spelling, and a number is stored as its own
    // text. A value has to be a known name or digits throughout, so "9x5" is refused.
    const struct {
        const char* value;
        bool ok;
        const char* stored;
    } cases[] = {
        {"lzw", true, "LZW"},         {"Deflate", true, "DEFLATE"}, {"packbits", true, "PACKBITS"},
        {"95", true, "95"},           {"9x5", false, ""},           {"jpeg", false, ""},
    };
    for (const auto& c : cases) {
        resetGlobalSettings();
        std::string written;
        EXPECT_EQ(capture([&c] { return parseCompression(c.value); }, written), c.ok) << c.value;
        EXPECT_EQ(OutputCompression, c.stored) << c.value;
        EXPECT_EQ(written, c.ok ? "" : std::string("quiven: unrecognized compression \"") + c.value + "\"\n");
    }
    // NONE asks for no compression, also after an earlier request.
    std::string written;
    capture([] { return parseCompression("lzw"); }, written);
    EXPECT_TRUE(capture([] { return parseCompression("none"); }, written));
    EXPECT_EQ(OutputCompression, "");
}

TEST_F(OptionValuesTest, NumbersWithinAndBeyondBounds) {
    // A value beyond a bound is not an error: it is replaced by the number the bound supplies, and
    // the bound's text is printed as a warning.
    const ValueBound<double> low = bound(0.0, 0.0, "low");
    const ValueBound<double> high = bound(1.0, 1.0, "high");
    std::string written;
    double value = 0;
    // The limit itself is allowed, so 1 under an upper bound of 1 passes without a warning. The
    // lambda returns true only because capture needs a bool.
    capture([&] { value = parseNumericArgument("1", low, high); return true; }, written);
    EXPECT_EQ(value, 1.0);
    EXPECT_EQ(written, "");
    // Leading blanks and a plus sign are accepted.
    capture([&] { value = parseNumericArgument(" +0.5", low, high); return true; }, written);
    EXPECT_EQ(value, 0.5);
    capture([&] { value = parseNumericArgument("-0.1", low, high); return true; }, written);
    EXPECT_EQ(value, 0.0);
    EXPECT_EQ(written, "quiven: warning: low\n");
    capture([&] { value = parseNumericArgument("inf", low, high); return true; }, written);
    EXPECT_EQ(value, 1.0);
    EXPECT_EQ(written, "quiven: warning: high\n");
    // An infinity beyond a bound is replaced like any other value there.
    capture([&] { value = parseNumericArgument("-inf", low, high); return true; }, written);
    EXPECT_EQ(value, 0.0);
    EXPECT_EQ(written, "quiven: warning: low\n");
    // A lower bound alone is enough to replace negative infinity; positive infinity would need an
    // upper one.
    capture([&] { value = parseNumericArgument("-Infinity", low); return true; }, written);
    EXPECT_EQ(value, 0.0);
    EXPECT_EQ(written, "quiven: warning: low\n");

    int integer = 0;
    // The largest int must pass: the range check refuses only what lies beyond it.
    capture([&] { integer = parseNumericArgument("2147483647", bound(3, 3, "small")); return true; }, written);
    EXPECT_EQ(integer, 2147483647);
    // Negative level counts are legal and are kept as they are. Only 0 is replaced, by 1 and with
    // a warning.
    capture([&] { integer = parseLevelCount("-2"); return true; }, written);
    EXPECT_EQ(integer, -2);
    capture([&] { integer = parseLevelCount("0"); return true; }, written);
    EXPECT_EQ(integer, 1);
    EXPECT_EQ(written, "quiven: warning: cannot blend with zero levels; will use at least one level\n");
    capture([&] { integer = parseLevelCount("29"); return true; }, written);
    EXPECT_EQ(integer, 29);
    EXPECT_EQ(written, "");
}

TEST_F(OptionValuesTest, NumbersThatDoNotParseEndTheProgram) {
    // Without bounds there is no replacement for an infinity, so it ends the program as nan does.
    // The messages are regular expressions, which is why the parentheses of "-NaN(1)" are escaped
    // in its pattern.
    const ValueBound<double> none = ValueBound<double>::none();
    const struct {
        const char* value;
        const char* message;
    } doubles[] = {
        {"0.5x", "^quiven: trailing garbage \"x\" in \"0.5x\"\n$"},
        {"--hard-mask", "^quiven: number is garbage; maybe the option before \"--hard-mask\" needs an argument\n$"},
        {"1e999", "^quiven: illegal numeric format of \"1e999\": Numerical result out of range\n$"},
        {"nan", "^quiven: illegal numeric format of \"nan\": Numerical argument out of domain\n$"},
        {"-NaN(1)", "^quiven: illegal numeric format of \"-NaN\\(1\\)\": Numerical argument out of domain\n$"},
        {"inf", "^quiven: illegal numeric format of \"inf\": Numerical argument out of domain\n$"},
        {"-Infinity", "^quiven: illegal numeric format of \"-Infinity\": Numerical argument out of domain\n$"},
    };
    for (const auto& c : doubles) {
        EXPECT_EXIT(parseNumericArgument(c.value, none), testing::ExitedWithCode(1), c.message) << c.value;
    }
    // Only a lower bound: +inf has nothing to replace it.
    EXPECT_EXIT(parseNumericArgument("inf", bound(0.0, 1.0, "low")), testing::ExitedWithCode(1),
                "^quiven: illegal numeric format of \"inf\": Numerical argument out of domain\n$");
    // 2147483648 and −2147483649 miss the int range by one, and the twenty-digit number exceeds
    // even 64 bits; all three give the same range text. In "3.5" reading stops at the point, which
    // makes ".5" trailing garbage. The empty value has no digits at all and gets the hint about a
    // missing argument.
    const struct {
        const char* value;
        const char* message;
    } integers[] = {
        {"2147483648", "^quiven: illegal numeric format of \"2147483648\": Numerical result out of range\n$"},
        {"-2147483649", "^quiven: illegal numeric format of \"-2147483649\": Numerical result out of range\n$"},
        {"99999999999999999999", "Numerical result out of range\n$"},
        {"3.5", "^quiven: trailing garbage \".5\" in \"3.5\"\n$"},
        {"", "^quiven: number is garbage; maybe the option before \"\" needs an argument\n$"},
    };
    for (const auto& c : integers) {
        EXPECT_EXIT(parseNumericArgument(c.value, ValueBound<int>::none()), testing::ExitedWithCode(1), c.message)
            << c.value;
        // The level count has to refuse the same values with the same messages as the plain
        // integer parse above.
        EXPECT_EXIT(parseLevelCount(c.value), testing::ExitedWithCode(1), c.message) << c.value;
    }
}

}  // namespace
