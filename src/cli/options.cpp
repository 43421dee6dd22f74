/*
 * Reads the command line with getopt_long() and writes the option values into the program's shared
 * settings. run() passes each accepted code to act(), which maps a deprecated name to its current
 * one, converts the value and notes the option in the given set. Many malformed values are only
 * flagged, so that several can be reported before the program ends; options that getopt rejects,
 * unparsable single numbers and an unknown depth stop at once. The two cache limits wait until the
 * loop is over, because they must be judged as a pair.
 */
#include "cli/options.h"

#include <getopt.h>

#include <cctype>
#include <cerrno>
#include <climits>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iostream>
#include <string>

#include "cache/cached_file_image_director.h"
#include "cli/getopt_self_test.h"
#include "cli/ineffective_options.h"
#include "cli/option_values.h"
#include "cli/settings.h"
#include "cli/usage.h"
#include "platform/process.h"

namespace {

// Values that getopt_long returns for the long options.
enum LongOptionValue {
    // Starts above the range of character codes, so a long option cannot be mistaken for a short
    // letter or for the "?" of an error. From ExposureWeightValue to DeprecatedSoftMaskValue each
    // current value is followed directly by its deprecated twin; isDeprecated() and act() compute
    // with this pairing. An option without a twin must stay outside that stretch, or the parity of
    // the pairs behind it breaks.
    CompressionValue = 1024,
    ExposureWeightValue,
    DeprecatedExposureWeightValue,
    ContrastWeightValue,
    DeprecatedContrastWeightValue,
    SaturationWeightValue,
    DeprecatedSaturationWeightValue,
    ExposureMuValue,
    DeprecatedExposureMuValue,
    ExposureSigmaValue,
    DeprecatedExposureSigmaValue,
    MinCurvatureValue,
    DeprecatedMinCurvatureValue,
    EdgeScaleValue,
    DeprecatedEdgeScaleValue,
    ContrastWindowSizeValue,
    DeprecatedContrastWindowSizeValue,
    HardMaskValue,
    DeprecatedHardMaskValue,
    GrayProjectorValue,
    DeprecatedGrayProjectorValue,
    EntropyWeightValue,
    DeprecatedEntropyWeightValue,
    EntropyWindowSizeValue,
    DeprecatedEntropyWindowSizeValue,
    EntropyCutoffValue,
    DeprecatedEntropyCutoffValue,
    SoftMaskValue,
    DeprecatedSoftMaskValue,
    VerboseValue,
    HelpValue,
    VersionValue,
    DepthValue,
    OutputValue,
    // This pair lies outside the regular stretch and is therefore tested by name.
    SaveMasksValue,
    DeprecatedSaveMasksValue,
    WrapValue,
    // Must stay the last value: reportRejectedOption() uses it as the upper end of the long
    // options.
    LevelsValue
};

// One colon marks a required argument, two an optional one, which must be attached: "-v2" sets a
// level, whereas in "-v 2" the 2 is an operand. The letters with one colon are repeated in
// reportRejectedOption() and have to be kept in step.
const char shortOptions[] = "Vb:cd:f:ghl:m:o:v::w::";

// A current name and its deprecated twin need the same argument kind, as act() treats both alike
// after the mapping. The entry of nulls ends the table for getopt_long() and for longOptionOf().
const struct option longOptions[] = {
    {"compression", required_argument, nullptr, CompressionValue},
    {"exposure-weight", required_argument, nullptr, ExposureWeightValue},
    {"wExposure", required_argument, nullptr, DeprecatedExposureWeightValue},
    {"contrast-weight", required_argument, nullptr, ContrastWeightValue},
    {"wContrast", required_argument, nullptr, DeprecatedContrastWeightValue},
    {"saturation-weight", required_argument, nullptr, SaturationWeightValue},
    {"wSaturation", required_argument, nullptr, DeprecatedSaturationWeightValue},
    {"exposure-mu", required_argument, nullptr, ExposureMuValue},
    {"wMu", required_argument, nullptr, DeprecatedExposureMuValue},
    {"exposure-sigma", required_argument, nullptr, ExposureSigmaValue},
    {"wSigma", required_argument, nullptr, DeprecatedExposureSigmaValue},
    {"contrast-min-curvature", required_argument, nullptr, MinCurvatureValue},
    {"MinCurvature", required_argument, nullptr, DeprecatedMinCurvatureValue},
    {"contrast-edge-scale", required_argument, nullptr, EdgeScaleValue},
    {"EdgeScale", required_argument, nullptr, DeprecatedEdgeScaleValue},
    {"contrast-window-size", required_argument, nullptr, ContrastWindowSizeValue},
    {"ContrastWindowSize", required_argument, nullptr, DeprecatedContrastWindowSizeValue},
    {"hard-mask", no_argument, nullptr, HardMaskValue},
    {"HardMask", no_argument, nullptr, DeprecatedHardMaskValue},
    {"gray-projector", required_argument, nullptr, GrayProjectorValue},
    {"GrayProjector", required_argument, nullptr, DeprecatedGrayProjectorValue},
    {"entropy-weight", required_argument, nullptr, EntropyWeightValue},
    {"wEntropy", required_argument, nullptr, DeprecatedEntropyWeightValue},
    {"entropy-window-size", required_argument, nullptr, EntropyWindowSizeValue},
    {"EntropyWindowSize", required_argument, nullptr, DeprecatedEntropyWindowSizeValue},
    {"entropy-cutoff", required_argument, nullptr, EntropyCutoffValue},
    {"EntropyCutoff", required_argument, nullptr, DeprecatedEntropyCutoffValue},
    {"soft-mask", no_argument, nullptr, SoftMaskValue},
    {"SoftMask", no_argument, nullptr, DeprecatedSoftMaskValue},
    {"verbose", optional_argument, nullptr, VerboseValue},
    {"help", no_argument, nullptr, HelpValue},
    {"version", no_argument, nullptr, VersionValue},
    {"depth", required_argument, nullptr, DepthValue},
    {"output", required_argument, nullptr, OutputValue},
    {"save-mask", optional_argument, nullptr, SaveMasksValue},
    {"save-masks", optional_argument, nullptr, SaveMasksValue},
    {"SaveMasks", optional_argument, nullptr, DeprecatedSaveMasksValue},
    {"wrap", optional_argument, nullptr, WrapValue},
    {"levels", required_argument, nullptr, LevelsValue},
    {nullptr, 0, nullptr, 0},
};

// Inside the paired stretch, an even distance from the first deprecated value marks a deprecated
// one. "--wMu" has 1032, six above 1026, and counts; "--exposure-mu" has 1031, five above, and
// does not.
bool isDeprecated(int value) {
    return (value >= DeprecatedExposureWeightValue && value <= DeprecatedSoftMaskValue &&
            (value - DeprecatedExposureWeightValue) % 2 == 0) ||
           value == DeprecatedSaveMasksValue;
}

// Returns the first entry with this value, which for SaveMasksValue is "save-mask", and null for a
// value without an entry, such as a short option letter.
const struct option* longOptionOf(int value) {
    for (const struct option* entry = longOptions; entry->name != nullptr; ++entry) {
        if (entry->val == value) {
            return entry;
        }
    }
    return nullptr;
}

void reportLine(const std::string& text) { std::cerr << CommandName << ": " << text << "\n"; }

[[noreturn]] void exitWithHint(const std::string& text) {
    reportLine(text);
    std::cerr << "Try \"" << CommandName << " --help\" for more information.\n";
    std::exit(1);
}

// The option that getopt_long rejected, in words.
[[noreturn]] void reportRejectedOption(int argc, char** argv) {
    // getopt_long() leaves 0 here for an unknown long name, the entry's value for a long option
    // with a missing or unwanted argument, and the letter for a short option.
    const int rejected = optopt;
    // optind already points behind the rejected element; the range test keeps the index inside
    // argv.
    const char* argument = optind > 0 && optind <= argc ? argv[optind - 1] : "";
    if (rejected == 0) {
        exitWithHint(std::string("unknown option \"") + argument + "\"");
    }
    if (rejected >= CompressionValue && rejected <= LevelsValue) {
        const struct option* entry = longOptionOf(rejected);
        const std::string name = std::string("--") + (entry != nullptr ? entry->name : "");
        // An option without an argument gets here by being given one, as in "--hard-mask=1"; the
        // others by lacking theirs.
        if (entry != nullptr && entry->has_arg == no_argument) {
            exitWithHint("option \"" + name + "\" does not take an argument");
        }
        exitWithHint("option \"" + name + "\" requires an argument");
    }
    // strchr() converts the number to a char, hence the limit of 256. A 0 would match the end of
    // the string but has been handled above.
    if (rejected >= 0 && rejected < 256 && std::strchr("bdflmo", rejected) != nullptr) {
        exitWithHint(std::string("option \"-") + static_cast<char>(rejected) + "\" requires an argument");
    }
    const unsigned char character = static_cast<unsigned char>(rejected);
    if (std::isprint(character)) {
        exitWithHint(std::string("unknown option \"-") + static_cast<char>(character) + "\"");
    }
    // Two hexadecimal digits at most, since the value is a single byte.
    char code[8];
    std::snprintf(code, sizeof code, "%x", static_cast<unsigned>(character));
    exitWithHint(std::string("unknown option character 0x") + code);
}

// Covers an omitted argument, which is null, and an empty one, as in "--levels=", which
// getopt_long() accepts for a required argument.
bool isEmpty(const char* value) { return value == nullptr || *value == '\0'; }

// Carries one pass over the command line. given_ refers to the caller's set and is filled while
// parsing; the flags and the cache sizes hold back decisions that have to wait for the last
// option.
class OptionParser {
public:
    OptionParser(int argc, char** argv, OptionSet& given) : argc_(argc), argv_(argv), given_(given) {}

    // Returns the index of the first operand. The steps after the loop depend on their order: the
    // cache limits may still add an error, a flagged error ends the program before help, version
    // or warnings are printed, and the warnings need the complete set of given options.
    int run() {
        // getopt_long() keeps its position in global variables, so an earlier scan would otherwise
        // affect this one.
        resetGetoptState();
        for (;;) {
            int index = 0;
            const int code = getopt_long(argc_, argv_, shortOptions, longOptions, &index);
            if (code == -1) {
                break;
            }
            if (code == '?') {
                reportRejectedOption(argc_, argv_);
            }
            act(code);
        }
        applyCacheLimits();

        if (errorReported_) {
            std::exit(1);
        }
        if (helpRequested_) {
            printUsage();
        }
        if (versionRequested_) {
            printVersion();
        }
        warnAboutIneffectiveOptions(given_);
        return optind;
    }

private:
    // Stores the setting of one option and records its id even after a flagged error, since run()
    // then ends the program before the set is used.
    void act(int code) {
        // A deprecated name is reported and replaced by the value before it, so the switch has
        // cases for current names only. "--wSigma" arrives as 1034 and goes on as 1033.
        if (isDeprecated(code)) {
            const struct option* old = longOptionOf(code);
            const struct option* replacement = longOptionOf(code == DeprecatedSaveMasksValue ? SaveMasksValue : code - 1);
            // save-mask precedes save-masks in the table; the notice names the latter.
            const char* newName = code == DeprecatedSaveMasksValue ? "save-masks" : replacement->name;
            std::cerr << CommandName << ": info: option \"--" << old->name << "\" is deprecated; use \"--" << newName
                      << "\" instead\n";
            platform::pauseOneMillisecond();
            code = code == DeprecatedSaveMasksValue ? SaveMasksValue : code - 1;
        }
        // Null for options without an argument and for an omitted optional one.
        const char* value = optarg;

        switch (code) {
        case 'V':
        case VersionValue:
            // Only noted here, so that errors in later options are still found first.
            versionRequested_ = true;
            given_.insert(VersionId);
            break;
        case 'h':
        case HelpValue:
            helpRequested_ = true;
            given_.insert(HelpId);
            break;
        case 'l':
        case LevelsValue:
            if (isEmpty(value)) {
                missing("options \"-l\" or \"--levels\" require an argument");
            } else {
                Levels = parseLevelCount(value);
            }
            given_.insert(LevelsId);
            break;
        case 'o':
        case OutputValue:
            if (isEmpty(value)) {
                missing("options \"-o\" or \"--output\" require arguments");
            } else {
                // Has to come before the insert below; the last name wins.
                if (given_.count(OutputId) != 0) {
                    std::cerr << CommandName << ": warning: more than one output file specified\n";
                }
                OutputFileName = value;
            }
            given_.insert(OutputId);
            break;
        case 'v':
        case VerboseValue:
            if (isEmpty(value)) {
                // A plain "-v" counts up, so "-v -v" adds two, while "-v3" sets 3 whatever came
                // before.
                ++Verbose;
            } else {
                Verbose = parseNumericArgument(value, bound(0, 0, "verbosity level less than 0; will use 0"));
            }
            given_.insert(VerboseId);
            break;
        case 'w':
        case WrapValue:
            if (isEmpty(value)) {
                WrapAround = WrapHorizontal;
            } else {
                WrapAround = parseWrapMode(value);
                // 0 is not a mode, and the flagged error ends the program before it could be used.
                if (WrapAround == 0) {
                    missing(std::string("unrecognized wrap-around mode \"") + value + "\"");
                }
            }
            given_.insert(WrapAroundId);
            break;
        case CompressionValue:
            if (isEmpty(value)) {
                missing("option \"--compression\" requires an argument");
            } else if (!parseCompression(value)) {
                errorReported_ = true;
            }
            given_.insert(CompressionId);
            break;
        case 'b':
            if (isEmpty(value)) {
                missing("option \"-b\" requires an argument");
            } else {
                const int kilobytes =
                    parseNumericArgument(value, bound(1, 1, "cache block size must be 1 KB or more; will use 1 KB"));
                // The block size is a 32-bit byte count.
                if (kilobytes > INT32_MAX / 1024) {
                    // INT32_MAX / 1024 is 2097151, which gives 2147482624 bytes; one kilobyte more
                    // would be 2^31 and no longer fit.
                    exitWithIllegalNumericFormat(value, ERANGE);
                }
                blockSize_ = static_cast<std::int32_t>(kilobytes) * 1024;
            }
            given_.insert(CacheSizeId);
            break;
        case 'c':
            UseCIECAM = true;
            given_.insert(CIECAM02Id);
            break;
        case 'd':
        case DepthValue:
            if (isEmpty(value)) {
                missing("options \"-d\" or \"--depth\" require arguments");
            } else {
                // The exception for an unknown depth is not caught here; it leaves parseOptions()
                // at once, unlike the flagged errors.
                OutputPixelType = parseOutputDepth(value);
            }
            given_.insert(DepthId);
            break;
        case 'g':
            GimpAssociatedAlphaHack = true;
            given_.insert(AssociatedAlphaHackId);
            break;
        case 'f':
            if (isEmpty(value)) {
                missing("option \"-f\" requires 2 or 4 arguments");
            } else if (!parseOutputGeometry(value)) {
                errorReported_ = true;
            }
            OutputSizeGiven = true;
            given_.insert(OutputSizeId);
            break;
        case 'm':
            if (isEmpty(value)) {
                missing("option \"-m\" requires an argument");
            } else {
                const int megabytes =
                    parseNumericArgument(value, bound(1, 1, "cache memory limit less than 1 MB; will use 1 MB"));
                // The widening comes before the shift: 2048 MB are already 2^31 bytes and would
                // overflow a 32-bit int.
                allocation_ = static_cast<std::int64_t>(megabytes) << 20;
            }
            given_.insert(CacheMemoryId);
            break;
        case ExposureWeightValue:
            if (isEmpty(value)) {
                missing("option \"--exposure-weight\" requires an argument");
            } else {
                // A weight outside 0 to 1 is replaced by the nearer limit with a warning, so "1.5"
                // becomes 1. The other three weights work the same way.
                WExposure = parseNumericArgument(value, bound(0.0, 0.0, "exposure weight less than 0; will use 0"),
                                                 bound(1.0, 1.0, "exposure weight greater than 1; will use 1"));
            }
            given_.insert(ExposureWeightId);
            break;
        case SaturationWeightValue:
            if (isEmpty(value)) {
                missing("option \"--saturation-weight\" requires an argument");
            } else {
                WSaturation =
                    parseNumericArgument(value, bound(0.0, 0.0, "saturation weight less than 0; will use 0"),
                                         bound(1.0, 1.0, "saturation weight greater than 1; will use 1"));
            }
            WSaturationIsDefault = false;
            given_.insert(SaturationWeightId);
            break;
        case ContrastWeightValue:
            if (isEmpty(value)) {
                missing("option \"--contrast-weight\" requires an argument");
            } else {
                WContrast = parseNumericArgument(value, bound(0.0, 0.0, "contrast weight less than 0; will use 0"),
                                                 bound(1.0, 1.0, "contrast weight greater than 1; will use 1"));
            }
            given_.insert(ContrastWeightId);
            break;
        case EntropyWeightValue:
            if (isEmpty(value)) {
                missing("option \"--entropy-weight\" requires an argument");
            } else {
                WEntropy = parseNumericArgument(value, bound(0.0, 0.0, "entropy weight less than 0; will use 0"),
                                                bound(1.0, 1.0, "entropy weight greater than 1; will use 1"));
            }
            given_.insert(EntropyWeightId);
            break;
        case ExposureMuValue:
            if (isEmpty(value)) {
                missing("option \"--exposure-mu\" requires an argument");
            } else {
                WMu = parseNumericArgument(value, bound(0.0, 0.0, "exposure center value (mu) less than 0; will use 0"),
                                           bound(1.0, 1.0, "exposure center value (mu) geater than 1; will use 1"));
            }
            given_.insert(ExposureMuId);
            break;
        case ExposureSigmaValue:
            if (isEmpty(value)) {
                missing("option \"--exposure-sigma\" requires an argument");
            } else {
                // A sigma of 0 would divide by zero in the exposure measure; it gets the same
                // replacement as a negative one.
                WSigma = parseNumericArgument(
                    value, bound(0.0, 0.0009765625,
                                 "exposure standard deviation (sigma) less than 0; will use 1/1024", true));
            }
            given_.insert(ExposureSigmaId);
            break;
        case SoftMaskValue:
            // Both mask options write the same flag, so the later one wins.
            UseHardMask = false;
            given_.insert(SoftMaskId);
            break;
        case HardMaskValue:
            UseHardMask = true;
            given_.insert(HardMaskId);
            break;
        case ContrastWindowSizeValue:
            if (isEmpty(value)) {
                missing("option \"--contrast-window-size\" requires an argument");
            } else {
                ContrastWindowSize = windowSize(value, "contrast");
            }
            given_.insert(ContrastWindowSizeId);
            break;
        case EntropyWindowSizeValue:
            if (isEmpty(value)) {
                missing("option \"--entropy-window-size\" requires an argument");
            } else {
                EntropyWindowSize = windowSize(value, "entropy");
            }
            given_.insert(EntropyWindowSizeId);
            break;
        case GrayProjectorValue:
            if (isEmpty(value)) {
                missing("option \"--gray-projector\" requires an argument");
            } else {
                GrayscaleProjector = value;
            }
            given_.insert(GrayProjectorId);
            break;
        case EdgeScaleValue:
            // An empty value goes to the parser as well, which reports the missing scale itself.
            if (!parseContrastEdgeScale(value != nullptr ? value : "")) {
                errorReported_ = true;
            }
            given_.insert(EdgeScaleId);
            break;
        case MinCurvatureValue:
            if (!parseMinCurvature(value != nullptr ? value : "")) {
                errorReported_ = true;
            }
            given_.insert(MinCurvatureId);
            break;
        case EntropyCutoffValue:
            if (!parseEntropyCutoff(value != nullptr ? value : "")) {
                errorReported_ = true;
            }
            given_.insert(EntropyCutoffId);
            break;
        case SaveMasksValue:
            // Without templates the present ones stay and only the saving is switched on.
            if (!isEmpty(value)) {
                parseMaskTemplates(value);
            }
            SaveMasks = true;
            given_.insert(SaveMasksId);
            break;
        default:
            // Reached if a table entry or a short letter has no case above.
            reportLine("internal error: unhandled command line option");
            std::exit(1);
        }
    }

    // Brings a window size to an odd number of at least 3: "1" becomes 3 with a warning, "4"
    // becomes 5 with another. ValueBound keeps only a pointer to the text, so warning must outlive
    // the call. The increment cannot overflow, because INT_MAX is odd.
    int windowSize(const char* value, const std::string& which) {
        const std::string warning = which + " window size to small; will use size = 3";
        int size = parseNumericArgument(value, bound(3, 3, warning.c_str()));
        if (size % 2 == 0) {
            std::cerr << CommandName << ": warning: " << which << " window size \"" << size
                      << "\" is even; increasing size to next odd number\n";
            ++size;
        }
        return size;
    }

    // The cache limits are checked together once all options are read, so that the order of
    // "-b" and "-m" does not matter; the block count must fit the director's 32-bit counts.
    void applyCacheLimits() {
        vigra::CachedFileImageDirector& director = vigra::CachedFileImageDirector::instance();
        // An option that was not given is replaced by the director's present value, so a lone "-b"
        // or "-m" is checked against what is in force.
        const std::int32_t blockSize = blockSize_ > 0 ? blockSize_ : director.blockSize();
        const std::int64_t allocation = allocation_ > 0 ? allocation_ : director.allocation();
        if (vigra::CachedFileImageDirector::blockCountFor(allocation, blockSize) >
            vigra::CachedFileImageDirector::blockCountLimit) {
            reportLine("cache memory limit of " + std::to_string(allocation >> 20) + "MB with blocks of " +
                       std::to_string(blockSize / 1024) + "KB needs more than " +
                       std::to_string(vigra::CachedFileImageDirector::blockCountLimit) +
                       " blocks; use a larger -b or a smaller -m");
            // Returns before either setter runs, so the director keeps its values.
            errorReported_ = true;
            return;
        }
        // Each setter checks the count against the other's current value: shrink first.
        if (vigra::CachedFileImageDirector::blockCountFor(director.allocation(), blockSize) <=
            vigra::CachedFileImageDirector::blockCountLimit) {
            // The new block size already suits the old allocation, so it can go first; the new
            // allocation then meets the block size it was checked with above.
            if (blockSize_ > 0) director.setBlockSize(blockSize_);
            if (allocation_ > 0) director.setAllocation(allocation_);
        } else {
            // The new block size would need too many blocks for the old allocation, so the
            // allocation goes first. "-m" must have been given here, because otherwise both tests
            // would be the same and the first would have returned.
            if (allocation_ > 0) director.setAllocation(allocation_);
            if (blockSize_ > 0) director.setBlockSize(blockSize_);
        }
    }

    // Flags the error and lets the parsing go on; also used for a wrap mode that is present but
    // unrecognized.
    void missing(const std::string& text) {
        reportLine(text);
        errorReported_ = true;
    }

    int argc_;
    char** argv_;
    OptionSet& given_;
    bool helpRequested_ = false;
    bool versionRequested_ = false;
    // Once set it stays set; run() then ends the program with status 1 after the loop.
    bool errorReported_ = false;
    std::int32_t blockSize_ = 0;   // "-b" in bytes, 0 when not given
    std::int64_t allocation_ = 0;  // "-m" in bytes, 0 when not given
};

}  // namespace

// Can be called again: the set is emptied here and run() resets getopt's state. The set is
// complete only if the call returns, since errors end the program or throw.
int parseOptions(int argc, char** argv, OptionSet& givenOptions) {
    givenOptions.clear();
    return OptionParser(argc, argv, givenOptions).run();
}

// For callers that need only the index; the set still serves the warnings about ineffective
// options before it is dropped.
int parseOptions(int argc, char** argv) {
    OptionSet givenOptions;
    return parseOptions(argc, argv, givenOptions);
}
