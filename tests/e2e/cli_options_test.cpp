// The binary's command line end to end: exact streams and exit status for help, version,
// option errors with their three timings, and the end of the argument stage.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/run_binary.h"

namespace {

// Part of the expected error text only where the parser itself rejects an option. Since the
// streams are compared exactly, a case that leaves it out also asserts that the hint is not
// printed.
const std::string hint = "Try \"quiven --help\" for more information.\n";
// The last line expected from a run whose options were all accepted, perhaps with warnings: it
// shows that the argument stage ran to its end and found nothing to load.
const std::string noInput = "quiven: no input files specified\n";

// QUIVEN_TEST_DATA has to expand to a string literal, as it is joined to the file name at compile
// time. Help output is compared with this file byte for byte, so a change of the help text needs
// the same change there.
std::string usageText() { return readFileContents(QUIVEN_TEST_DATA "/usage.txt"); }

// Gives a copy of text with only the first occurrence of from exchanged. Calls nest for several
// changes: the "cache sizes" case first turns 2048KB into 64KB, then 1024MB into 256MB in that
// result.
std::string replaced(std::string text, const std::string& from, const std::string& to) {
    const std::size_t at = text.find(from);
    // A fatal ASSERT is not possible in a function that returns a value, so a missing from is
    // recorded as a failure here and the text comes back unchanged. The test below keeps npos away
    // from replace, which would throw.
    EXPECT_NE(at, std::string::npos) << from;
    if (at != std::string::npos) {
        text.replace(at, from.size(), to);
    }
    return text;
}

// Must stay above version, whose initializer reads it: objects at namespace scope in one source
// file are initialized in the order of their definitions.
const std::string licence =
    "Copyright (C) the quiven developers.\n"
    "This is free software; see the source for copying conditions.  There is NO\n"
    "warranty; not even for MERCHANTABILITY or FITNESS FOR A PARTICULAR PURPOSE.\n";
const std::string version = "quiven 0.1.0\n\n" + licence;

// One run and all that it must produce. The cases fill it by position, and the two stream texts
// have the same type, so swapping them still compiles: standard output comes first, then standard
// error.
struct CliCase {
    // Only labels failures; it is not passed to the program.
    const char* name;
    std::vector<std::string> arguments;
    std::string standardOutput;
    std::string standardError;
    int exitStatus;
};

// Gives each case a new scratch directory, so that no case sees files of another and a pattern
// such as "*.tif" has nothing to match. The checks are not fatal: one failing case still lets the
// rest run.
void runCases(const std::vector<CliCase>& cases) {
    for (const CliCase& c : cases) {
        ScratchDirectory directory;
        const RunResult result = runQuiven(c.arguments, directory.path());
        EXPECT_EQ(result.standardOutput, c.standardOutput) << c.name;
        EXPECT_EQ(result.standardError, c.standardError) << c.name;
        EXPECT_EQ(result.exitStatus, c.exitStatus) << c.name;
        // Holds for the cases with exit status 1 too: a refused command line must end in a normal
        // exit, not by a signal.
        EXPECT_EQ(result.signalNumber, 0) << c.name;
    }
}

// Help prints the values in force once the whole command line is read, not those at the point
// where --help stands: "--help -o x.tif" shows "x.tif" as the default. For the same reason an
// option error after --help still wins, with nothing on standard output.
TEST(CliHelpAndVersion, Texts) {
    const std::string usage = usageText();
    // An exposure weight of 1.5 is cut to 1, which is also the default, so the usage text stays as
    // it is and only the warning shows. With weight 0 the text changes, while the projector given
    // beside it leaves no trace.
    runCases({
        {"help", {"--help"}, usage, "", 0},
        {"short help", {"-h"}, usage, "", 0},
        {"help wins over version", {"--help", "--version"}, usage, "", 0},
        {"help wins over version, either order", {"-V", "-h"}, usage, "", 0},
        {"inputs are not looked at", {"missing.tif", "--help"}, usage, "", 0},
        {"values after help", {"--help", "-o", "x.tif"}, replaced(usage, "default: \"a.tif\"", "default: \"x.tif\""), "", 0},
        {"range warning before help",
         {"--exposure-weight=1.5", "--help"},
         usage,
         "quiven: warning: exposure weight greater than 1; will use 1\n",
         0},
        {"projector default stays",
         {"--gray-projector=luminance", "--exposure-weight=0", "--help"},
         replaced(usage, "(0 <= WEIGHT <= 1); default: 1\n", "(0 <= WEIGHT <= 1); default: 0\n"),
         "",
         0},
        {"cache sizes",
         {"-b", "64", "-m", "256", "--help"},
         replaced(replaced(usage, "default: 2048KB", "default: 64KB"), "default: 1024MB", "default: 256MB"),
         "",
         0},
        {"cut-offs", {"--entropy-cutoff=2%:90", "-h"}, replaced(usage, "default: 0%:100%", "default: 2%:90"), "", 0},
        {"error beats help",
         {"--help", "--output="},
         "",
         "quiven: options \"-o\" or \"--output\" require arguments\n",
         1},
        {"version", {"--version"}, version, "", 0},
        {"short version", {"-V"}, version, "", 0},
    });
}

// Compared in pieces, because the cache location and the list of image formats are left open; only
// the fixed text around them is required.
TEST(CliHelpAndVersion, VerboseVersionListsFeatures) {
    ScratchDirectory directory;
    const RunResult result = runQuiven({"-v", "--version"}, directory.path());
    EXPECT_EQ(result.exitStatus, 0);
    EXPECT_EQ(result.standardError, "");
    const std::string& text = result.standardOutput;
    // With a start position of 0, rfind can match only at the very beginning, so this is a prefix
    // test: it gives 0 on a match and npos otherwise.
    EXPECT_EQ(text.rfind("quiven 0.1.0\n\nExtra feature: dmalloc support: no\nExtra feature: image cache: yes\n", 0), 0u)
        << text;
    EXPECT_NE(text.find("\n  - cache file located in \""), std::string::npos);
    EXPECT_NE(text.find("\nSupported image formats: "), std::string::npos);
    EXPECT_NE(text.find("\nSupported following globbing algorithms:\n  literal\n"), std::string::npos);
    // The licence has to be the very end of the output, with nothing after it.
    EXPECT_EQ(text.substr(text.size() - licence.size()), licence);
}

// First timing: the run stops at the first such error. In "-x --output=" the empty output value,
// an error in its own right, is never reported.
TEST(CliOptionErrors, RejectedByTheParserStopAtOnceWithTheHint) {
    // "--exp" fits several long options and counts as unknown, whereas "--lev" fits one and is
    // reported by its full name, "--levels".
    runCases({
        {"unknown short", {"-x", "--output="}, "", "quiven: unknown option \"-x\"\n" + hint, 1},
        {"unknown long", {"--foo=3"}, "", "quiven: unknown option \"--foo=3\"\n" + hint, 1},
        {"ambiguous abbreviation", {"--exp=1"}, "", "quiven: unknown option \"--exp=1\"\n" + hint, 1},
        {"control character", {"-\x01"}, "", "quiven: unknown option character 0x1\n" + hint, 1},
        {"high byte", {"-\xe9"}, "", "quiven: unknown option character 0xe9\n" + hint, 1},
        {"short value missing", {"-b"}, "", "quiven: option \"-b\" requires an argument\n" + hint, 1},
        {"short output missing", {"--hard-mask", "-o"}, "", "quiven: option \"-o\" requires an argument\n" + hint, 1},
        {"long value missing", {"--output"}, "", "quiven: option \"--output\" requires an argument\n" + hint, 1},
        {"abbreviated long value missing",
         {"--lev"},
         "",
         "quiven: option \"--levels\" requires an argument\n" + hint,
         1},
        {"long value not taken", {"--help=1"}, "", "quiven: option \"--help\" does not take an argument\n" + hint, 1},
        {"deprecated value not taken",
         {"--HardMask=yes"},
         "",
         "quiven: option \"--HardMask\" does not take an argument\n" + hint,
         1},
    });
}

// Second timing: the parser accepts the option but its value is bad, so reading goes on and each
// error adds its line, in command line order and without the hint. An empty argument after "-b"
// belongs here; a "-b" with nothing after it is a parser error.
TEST(CliOptionErrors, DeferredErrorsAreAllReportedThenStop) {
    // The block count depends on two options, each acceptable alone, so it can be judged only when
    // both are known, in either order. 3000000MB in blocks of 1KB makes 3000000 * 1024 =
    // 3072000000 blocks, more than 2147483647.
    runCases({
        {"compression and wrap",
         {"--compression=foo", "--wrap=diagonal", "in.tif"},
         "",
         "quiven: unrecognized compression \"foo\"\nquiven: unrecognized wrap-around mode \"diagonal\"\n",
         1},
        {"empty block size", {"-b", ""}, "", "quiven: option \"-b\" requires an argument\n", 1},
        {"empty values",
         {"--levels=", "-d", "", "--gray-projector=", "--saturation-weight=", "-m", "", "-f", ""},
         "",
         "quiven: options \"-l\" or \"--levels\" require an argument\n"
         "quiven: options \"-d\" or \"--depth\" require arguments\n"
         "quiven: option \"--gray-projector\" requires an argument\n"
         "quiven: option \"--saturation-weight\" requires an argument\n"
         "quiven: option \"-m\" requires an argument\n"
         "quiven: option \"-f\" requires 2 or 4 arguments\n",
         1},
        {"geometry count", {"-f", "800x600+10"}, "", "quiven: option \"-f\" requires 2 or 4 arguments\n", 1},
        {"edge scale without scale",
         {"--contrast-weight=0.5", "--contrast-edge-scale=:2"},
         "",
         "quiven: no scale given to --contrast-edge-scale.  scale is required.\n",
         1},
        {"error beats version", {"--compression=x", "--version"}, "", "quiven: unrecognized compression \"x\"\n", 1},
        {"block count beyond 32 bits, either order",
         {"-b", "1", "-m", "3000000", "in.tif"},
         "",
         "quiven: cache memory limit of 3000000MB with blocks of 1KB needs more than 2147483647 blocks; use a larger "
         "-b or a smaller -m\n",
         1},
        {"block count beyond 32 bits, other order",
         {"-m", "3000000", "-b", "1", "--help"},
         "",
         "quiven: cache memory limit of 3000000MB with blocks of 1KB needs more than 2147483647 blocks; use a larger "
         "-b or a smaller -m\n",
         1},
    });
}

// Third timing: a bad number ends the run on the spot, without the hint. Deferred errors before it
// have already been printed, those after it are not reached: the wrong compression shows, the
// wrong wrap mode does not.
TEST(CliOptionErrors, NumbersThatDoNotParseStopAtOnce) {
    // The limits are tested just past the edge: 4294967297 is 2^32 + 1 and would become 1 if cut
    // to 32 bits, and 2097152KB is 2^31 bytes, one more than a signed 32-bit integer holds. The
    // "Numerical ..." endings are the C library's texts for ERANGE and EDOM, so they depend on the
    // platform.
    runCases({
        {"trailing garbage after a deferred error",
         {"--compression=foo", "--exposure-weight=0.5x", "--wrap=diagonal"},
         "",
         "quiven: unrecognized compression \"foo\"\nquiven: trailing garbage \"x\" in \"0.5x\"\n",
         1},
        {"missing number",
         {"--exposure-weight", "--hard-mask"},
         "",
         "quiven: number is garbage; maybe the option before \"--hard-mask\" needs an argument\n",
         1},
        {"range", {"--exposure-weight=1e999"}, "", "quiven: illegal numeric format of \"1e999\": Numerical result out of range\n", 1},
        {"not a number", {"--exposure-mu=nan"}, "", "quiven: illegal numeric format of \"nan\": Numerical argument out of domain\n", 1},
        {"infinite sigma", {"--exposure-sigma=inf"}, "", "quiven: illegal numeric format of \"inf\": Numerical argument out of domain\n", 1},
        {"infinite minimum curvature",
         {"--contrast-min-curvature=inf", "--contrast-edge-scale=1"},
         "",
         "quiven: illegal numeric format \"inf\" for minimum gradient: Numerical argument out of domain\n",
         1},
        {"infinite edge scale",
         {"--contrast-edge-scale=inf"},
         "",
         "quiven: illegal numeric format \"inf\" for edge scale: Numerical argument out of domain\n",
         1},
        {"integer beyond int",
         {"-l", "4294967297"},
         "",
         "quiven: illegal numeric format of \"4294967297\": Numerical result out of range\n",
         1},
        {"block size beyond 32 bits",
         {"-b", "2097152"},
         "",
         "quiven: illegal numeric format of \"2097152\": Numerical result out of range\n",
         1},
        {"geometry beyond int",
         {"-f", "99999999999x10"},
         "",
         "quiven: illegal numeric format of \"99999999999x10\": Numerical result out of range\n",
         1},
        {"unknown depth",
         {"--depth=int8", "--compression=foo"},
         "",
         "quiven: error while processing command line options\nquiven:     unknown output depth \"int8\"\n",
         1},
    });
}

// Warnings do not stop the run, so each case goes on to the missing inputs and fails only there.
// An infinite value is cut to the limit where a range applies, as with a sigma of -inf, while a
// sigma of +inf is an error in the test above.
TEST(CliArguments, WarningsAndTheEndOfTheArgumentStage) {
    // The warning about an option without effect comes later than help: the cut-off case in the
    // help test expects an empty error stream.
    runCases({
        {"nothing", {}, "", noInput, 1},
        {"options only", {"--hard-mask", "-v"}, "", noInput, 1},
        {"pattern without match", {"*.tif"}, "", noInput, 1},
        {"second output",
         {"-o", "a.tif", "-o", "b.tif"},
         "",
         "quiven: warning: more than one output file specified\n" + noInput,
         1},
        {"deprecated alias",
         {"--wMu=0.3"},
         "",
         "quiven: info: option \"--wMu\" is deprecated; use \"--exposure-mu\" instead\n" + noInput,
         1},
        {"zero levels", {"-l", "0"}, "", "quiven: warning: cannot blend with zero levels; will use at least one level\n" + noInput, 1},
        {"infinite values with a documented range",
         {"--exposure-weight=inf", "--exposure-sigma=-inf"},
         "",
         "quiven: warning: exposure weight greater than 1; will use 1\n"
         "quiven: warning: exposure standard deviation (sigma) less than 0; will use 1/1024\n" +
             noInput,
         1},
        {"ineffective option",
         {"--entropy-cutoff=5%"},
         "",
         "quiven: warning: option \"--entropy-cutoff\" has no effect as entropy\n"
         "quiven: warning:     weight is zero\n" +
             noInput,
         1},
        {"mask templates",
         {"--save-masks=a:b:c"},
         "",
         "quiven: warning: ignoring trailing garbage in --save-masks\n" + noInput,
         1},
    });
}

// Does not use runCases, since the directory must hold a file before the run. "a.tif" is the
// output name that the usage text gives as default, so this is the file a run without -o would
// write.
TEST(CliArguments, FailedRunsLeaveAnExistingOutputAlone) {
    ScratchDirectory directory;
    writeFileContents(directory.file("a.tif"), "keep");
    const RunResult result = runQuiven({"--compression=foo"}, directory.path());
    EXPECT_EQ(result.exitStatus, 1);
    EXPECT_EQ(result.standardError, "quiven: unrecognized compression \"foo\"\n");
    EXPECT_EQ(readFileContents(directory.file("a.tif")), "keep");
}

}  // namespace
