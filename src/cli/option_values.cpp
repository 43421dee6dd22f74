/*
 * Turns option text into numbers, pixel-type names, wrap codes and global settings. A single
 * number goes through strtod or strtol, a check that the whole text was used, and then its bounds,
 * and comes back as the return value. A multi-field value is copied into a writable buffer that
 * nextField cuts up in place, and each converted field goes straight into its global. Since those
 * globals are written while the fields are still being read, a parser that returns false may
 * already have changed some of them. The conversions report range errors through errno, so it is
 * cleared right before each one and read right after.
 */
#include "cli/option_values.h"

#include <cctype>
#include <cerrno>
#include <climits>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <iostream>
#include <map>
#include <stdexcept>
#include <vector>

namespace {

// Only writes the line. Ending the program or returning false is left to the caller, so one value
// can produce several error lines.
void reportError(const std::string& text) { std::cerr << CommandName << ": " << text << "\n"; }

void reportWarning(const std::string& text) { std::cerr << CommandName << ": warning: " << text << "\n"; }

// A writable, zero-terminated copy of an option value for the field splitter.
std::vector<char> writableCopy(const std::string& value) {
    // nextField writes zeros into this buffer and returns pointers into it, so the buffer has to
    // outlive every field taken from it.
    std::vector<char> buffer(value.begin(), value.end());
    buffer.push_back('\0');
    return buffer;
}

// Ends the program unless the whole text converted; reports as the number parsers do.
void requireWholeNumber(const char* text, const char* end) {
    // Both conditions are needed: for an empty text *end is already the terminating zero, and only
    // end == text shows that nothing was converted.
    if (*end == '\0' && end != text) {
        return;
    }
    if (end == text) {
        reportError(std::string("number is garbage; maybe the option before \"") + text + "\" needs an argument");
    } else {
        // For "12abc", end points at "abc", so the message quotes both the rest and the whole
        // text.
        reportError(std::string("trailing garbage \"") + end + "\" in \"" + text + "\"");
    }
    std::exit(1);
}

// Checks in a fixed order: range error, NaN, then leftover text. "1e999" is therefore reported as
// a range error and "nan" as EDOM, while "1.5x" gets as far as the trailing-garbage report. An
// infinity written out as "inf" passes and is judged later against the bounds.
double parseDouble(const char* text) {
    // strtod sets errno on failure but does not clear it on success, so a value left by an earlier
    // call would look like an error here.
    errno = 0;
    char* end = nullptr;
    const double value = std::strtod(text, &end);
    const int error = errno;
    if (error != 0) {
        exitWithIllegalNumericFormat(text, error);
    }
    if (std::isnan(value)) {
        exitWithIllegalNumericFormat(text, EDOM);
    }
    requireWholeNumber(text, end);
    return value;
}

// Tests the lower bound first and returns its replacement as it is, without comparing it with the
// upper bound; a bound's replacement must therefore itself be acceptable. With limit 0,
// replacement 1 and replaceAtLimit set, both -3 and 0 become 1; without replaceAtLimit, 0 is kept.
template <typename T>
T applyBounds(T value, const ValueBound<T>& lower, const ValueBound<T>& upper) {
    if (lower.present && (value < lower.limit || (lower.replaceAtLimit && value == lower.limit))) {
        reportWarning(lower.warning);
        return lower.replacement;
    }
    if (upper.present && (value > upper.limit || (upper.replaceAtLimit && value == upper.limit))) {
        reportWarning(upper.warning);
        return upper.replacement;
    }
    return value;
}

int parseInteger(const char* text) {
    errno = 0;
    char* end = nullptr;
    const long value = std::strtol(text, &end, 10);
    int error = errno;
    // long has 64 bits here; beyond int is the same range error as a 32-bit conversion gives.
    if (error == 0 && (value < INT_MIN || value > INT_MAX)) {
        error = ERANGE;
    }
    // Text beyond long arrives here with ERANGE from strtol itself, and text between int and long
    // with the ERANGE set above, so both give the same message.
    if (error != 0) {
        exitWithIllegalNumericFormat(text, error);
    }
    requireWholeNumber(text, end);
    // The cast cannot change the value, because anything outside int has already ended the
    // program.
    return static_cast<int>(value);
}

// Converts one field with strtod; a NaN or an infinity counts as an illegal format (EDOM):
// these fields have no range that could replace it.
double convertField(const char* field, char** rest, int* error) {
    errno = 0;
    const double value = std::strtod(field, rest);
    *error = errno;
    // Only an error-free result is turned into EDOM, so an overflow such as "1e999", which also
    // yields an infinity, keeps its ERANGE message.
    if (*error == 0 && !std::isfinite(value)) {
        *error = EDOM;
    }
    return value;
}

// An infinity on a side without a bound would reach the computation as an infinite or NaN
// factor; on a bounded side the bound replaces it as any other value beyond it.
double refuseUnboundedInfinity(const char* text, double value, const ValueBound<double>& lower,
                               const ValueBound<double>& upper) {
    // The sign picks the side: "-inf" needs a lower bound and "inf" an upper one. With the bound
    // present the value goes on to applyBounds, which replaces it and warns.
    if (std::isinf(value) && !(value < 0.0 ? lower.present : upper.present)) {
        exitWithIllegalNumericFormat(text, EDOM);
    }
    return value;
}

}  // namespace

// Takes the error number as an argument instead of reading errno, since callers also pass codes of
// their own such as EDOM, and building the message could change errno.
void exitWithIllegalNumericFormat(const char* text, int errorNumber) {
    reportError(std::string("illegal numeric format of \"") + text + "\": " + errnoMessage(errorNumber));
    std::exit(1);
}

double parseNumericArgument(const char* text, const ValueBound<double>& lower, const ValueBound<double>& upper) {
    return applyBounds(refuseUnboundedInfinity(text, parseDouble(text), lower, upper), lower, upper);
}

// With no upper bound, "inf" ends the program here, whereas "-inf" is replaced if lower is
// present.
double parseNumericArgument(const char* text, const ValueBound<double>& lower) {
    return parseNumericArgument(text, lower, ValueBound<double>::none());
}

int parseNumericArgument(const char* text, const ValueBound<int>& lower) {
    return applyBounds(parseInteger(text), lower, ValueBound<int>::none());
}

// Compares with 0 exactly, so that negative counts pass through: 0 gives 1, 40 gives 29, and -2
// stays -2.
int parseLevelCount(const char* text) {
    const int levels = parseInteger(text);
    if (levels == 0) {
        reportWarning("cannot blend with zero levels; will use at least one level");
        return 1;
    }
    if (levels > MaximumPyramidLevels) {
        reportWarning("cannot use more than " + std::to_string(MaximumPyramidLevels) + " pyramid levels; will use at most " +
                      std::to_string(MaximumPyramidLevels) + " levels");
        return MaximumPyramidLevels;
    }
    return levels;
}

// Pass the text on the first call and null afterwards; rest carries the position between calls.
// For "a::b" the calls return "a", "", "b" and then null. A delimiter at the very end still yields
// one more empty field, because rest then points at the terminating zero and is not null.
char* nextField(char* text, const char* delimiters, char** rest) {
    char* start = text != nullptr ? text : *rest;
    // The previous field ended at the end of the text, so there are no more. rest stays null, and
    // further calls keep returning null.
    if (start == nullptr) {
        return nullptr;
    }
    char* end = start + std::strcspn(start, delimiters);
    if (*end != '\0') {
        *end = '\0';
        *rest = end + 1;
    } else {
        *rest = nullptr;
    }
    return start;
}

// Reads up to three fields: edge scale, LCE scale, LCE factor. An error in one does not stop the
// others, so a single run reports them all. An empty or absent second or third field leaves its
// setting as it was: "0.5::2" sets the edge scale and the LCE factor only.
bool parseContrastEdgeScale(const std::string& value) {
    static const char delimiters[] = ";:/";
    std::vector<char> buffer = writableCopy(value);
    bool ok = true;
    char* rest = nullptr;
    char* field = nextField(buffer.data(), delimiters, &rest);

    // The first call got a non-null text, so field cannot be null here, unlike in the later calls.
    if (*field == '\0') {
        reportError("no scale given to --contrast-edge-scale.  scale is required.");
        ok = false;
    }
    int error = 0;
    char* tail = nullptr;
    double number = convertField(field, &tail, &error);
    if (error != 0) {
        reportError(std::string("illegal numeric format \"") + field + "\" for edge scale: " + errnoMessage(error));
        ok = false;
    } else {
        // Stored before the tail is checked, and before the second field, which may be a
        // percentage of it.
        FilterConfig.edgeScale = number;
        if (*tail != '\0') {
            reportError(std::string("could not decode \"") + tail + "\" in edge scale specification \"" + field +
                        "\" for edge scale.");
            ok = false;
        }
    }

    field = nextField(nullptr, delimiters, &rest);
    if (field != nullptr && *field != '\0') {
        number = convertField(field, &tail, &error);
        if (error != 0) {
            reportError(std::string("illegal numeric format \"") + field + "\" for LCE-Scale: " + errnoMessage(error));
            ok = false;
        } else if (std::strcmp(tail, "%") == 0) {
            // A percentage is relative to the edge scale just read: "0.2:50%" gives 0.2 / 100 * 50
            // = 0.1.
            FilterConfig.lceScale = FilterConfig.edgeScale / 100.0 * number;
        } else {
            FilterConfig.lceScale = number;
            if (*tail != '\0') {
                reportError(std::string("could not decode \"") + tail + "\" in specification \"" + field +
                            "\" for LCE-scale.");
                ok = false;
            }
        }
    }

    field = nextField(nullptr, delimiters, &rest);
    if (field != nullptr && *field != '\0') {
        number = convertField(field, &tail, &error);
        if (error != 0) {
            reportError(std::string("illegal numeric format \"") + field + "\" for LCE-factor: " + errnoMessage(error));
            ok = false;
        } else if (std::strcmp(tail, "%") == 0) {
            // Here the percentage is a plain fraction: "150%" is stored as 1.5, the same as "1.5".
            FilterConfig.lceFactor = number / 100.0;
        } else {
            FilterConfig.lceFactor = number;
            if (*tail != '\0') {
                reportError(std::string("could not decode \"") + tail + "\" in specification \"" + field +
                            "\" for LCE-factor.");
                ok = false;
            }
        }
    }

    // rest is non-null only if a third delimiter was found. "1:2:3:4" warns about "4", while
    // "1:2:3:" passes silently; the warning does not affect the result.
    if (rest != nullptr && *rest != '\0') {
        reportWarning(std::string("ignoring trailing garbage \"") + rest + "\" in argument to --contrast-edge-scale");
    }
    return ok;
}

bool parseMinCurvature(const std::string& value) {
    const char* text = value.c_str();
    int error = 0;
    char* tail = nullptr;
    const double number = convertField(text, &tail, &error);
    if (error != 0) {
        reportError("illegal numeric format \"" + value + "\" for minimum gradient: " + errnoMessage(error));
        return false;
    }
    // The number is kept as typed and the flag tells its unit: "5%" stores 5 with isPercentage
    // set, not 0.05. Value and flag must be read together.
    MinCurvature.value = number;
    if (*tail == '\0') {
        MinCurvature.isPercentage = false;
    } else if (std::strcmp(tail, "%") == 0) {
        MinCurvature.isPercentage = true;
    } else {
        reportError("unrecognized minimum gradient \"" + value + "\" specification.");
        return false;
    }
    return true;
}

namespace {

// Fills in both parts of cutoff on success. An illegal number leaves it untouched, but an unknown
// suffix is noticed only after the value has been stored. which appears only in the messages.
bool parseCutoffField(const char* field, const char* which, PercentValue& cutoff) {
    int error = 0;
    char* tail = nullptr;
    const double number = convertField(field, &tail, &error);
    if (error != 0) {
        reportError(std::string("illegal numeric format \"") + field + "\" of entropy's " + which + " cutoff: " +
                    errnoMessage(error));
        return false;
    }
    cutoff.value = number;
    if (*tail == '\0') {
        cutoff.isPercentage = false;
    } else if (std::strcmp(tail, "%") == 0) {
        cutoff.isPercentage = true;
    } else {
        reportError(std::string("unrecognized entropy's ") + which + " cutoff \"" + tail + "\" in \"" + field + "\"");
        return false;
    }
    return true;
}

}  // namespace

bool parseEntropyCutoff(const std::string& value) {
    static const char delimiters[] = ";:/";
    std::vector<char> buffer = writableCopy(value);
    bool ok = true;
    char* rest = nullptr;
    char* field = nextField(buffer.data(), delimiters, &rest);
    if (*field == '\0') {
        reportError("no scale given to --entropy-cutoff.  lower cutoff is required.");
        ok = false;
    }
    // The call stands left of && so that it runs even when ok is already false; swapping the
    // operands would skip the conversion and its error report.
    ok = parseCutoffField(field, "lower", EntropyLowerCutoff) && ok;

    field = nextField(nullptr, delimiters, &rest);
    // Without an upper field, EntropyUpperCutoff keeps its current value.
    if (field != nullptr && *field != '\0') {
        ok = parseCutoffField(field, "upper", EntropyUpperCutoff) && ok;
    }
    if (rest != nullptr && *rest != '\0') {
        reportWarning(std::string("ignoring trailing garbage \"") + rest + "\" in argument to --entropy-cutoff");
    }
    return ok;
}

// The first field goes to the soft template, the second to the hard one. A template cannot itself
// contain a comma, semicolon or colon, since each of them ends the field.
void parseMaskTemplates(const std::string& value) {
    static const char delimiters[] = ",;:";
    std::vector<char> buffer = writableCopy(value);
    char* rest = nullptr;
    SoftMaskTemplate = nextField(buffer.data(), delimiters, &rest);
    const char* field = nextField(nullptr, delimiters, &rest);
    if (field != nullptr) {
        // "soft," has an empty second field, which leaves HardMaskTemplate unchanged.
        if (*field != '\0') {
            HardMaskTemplate = field;
        }
        // Tests for a third field, not for text in it, so even "a,b," gets the warning.
        if (nextField(nullptr, delimiters, &rest) != nullptr) {
            reportWarning("ignoring trailing garbage in --save-masks");
        }
    }
}

namespace {

// One integer as the C library's "%d" scans it: blanks skipped, an optional sign, digits.
// A number beyond int ends the program with the range report.
bool scanInteger(const char*& position, int& result, const std::string& whole) {
    const char* start = position;
    while (std::isspace(static_cast<unsigned char>(*start))) {
        ++start;
    }
    const char* digits = start;
    if (*digits == '+' || *digits == '-') {
        ++digits;
    }
    // Checking for a digit first means the strtol below surely converts something, so end needs no
    // test. On this return position has not moved and result is unset.
    if (!std::isdigit(static_cast<unsigned char>(*digits))) {
        return false;
    }
    errno = 0;
    char* end = nullptr;
    const long value = std::strtol(start, &end, 10);
    if (errno == ERANGE || value < INT_MIN || value > INT_MAX) {
        // Reports the whole option value, not just the number, and does not return.
        exitWithIllegalNumericFormat(whole.c_str(), ERANGE);
    }
    result = static_cast<int>(value);
    position = end;
    return true;
}

}  // namespace

// Alternates separators and numbers, stopping at the first piece that does not fit; count then
// tells which form was given. "800x600+x10+y20" yields 800, 600, 10 and 20. As scanInteger accepts
// a sign after the separator, "800x600+-5+7" gives an x offset of -5.
bool parseOutputGeometry(const std::string& value) {
    const char* position = value.c_str();
    int* const targets[4] = {&OutputWidthCmdLine, &OutputHeightCmdLine, &OutputOffsetXCmdLine, &OutputOffsetYCmdLine};
    // Separators before the 2nd, 3rd and 4th number; the offsets may carry the letters of
    // the usage form "+xX+yY".
    const char separators[4] = {'\0', 'x', '+', '+'};
    const char offsetLetters[4] = {'\0', '\0', 'x', 'y'};
    int count = 0;
    for (int i = 0; i < 4; ++i) {
        if (i > 0) {
            if (*position != separators[i]) {
                break;
            }
            ++position;
            if (offsetLetters[i] != '\0' && *position == offsetLetters[i]) {
                ++position;
            }
        }
        int number = 0;
        if (!scanInteger(position, number, value)) {
            break;
        }
        *targets[i] = number;
        // Each target is written as soon as its number is read, so a value rejected with one or
        // three numbers has already changed the leading settings.
        ++count;
    }
    if (count == 2) {
        // Set explicitly, so that offsets from an earlier -f do not survive a later one that gives
        // only a size.
        OutputOffsetXCmdLine = 0;
        OutputOffsetYCmdLine = 0;
        return true;
    }
    if (count == 4) {
        return true;
    }
    reportError("option \"-f\" requires 2 or 4 arguments");
    return false;
}

bool parseCompression(const std::string& value) {
    const std::string upper = toUpper(value);
    if (upper == "NONE") {
        // The last request wins, as for every other option.
        OutputCompression.clear();
        return true;
    }
    if (upper == "DEFLATE" || upper == "LZW" || upper == "PACKBITS") {
        OutputCompression = upper;
        return true;
    }
    // The empty test is needed because find_first_not_of also returns npos for an empty string,
    // which would then be accepted as a number. Any run of digits is taken, with no range check.
    if (!value.empty() && value.find_first_not_of("0123456789") == std::string::npos) {
        OutputCompression = value;
        return true;
    }
    reportError("unrecognized compression \"" + value + "\"");
    return false;
}

std::string parseOutputDepth(const std::string& value) {
    static const std::map<std::string, std::string> depths = {
        {"8", "UINT8"},     {"UINT8", "UINT8"},   {"16", "UINT16"},    {"UINT16", "UINT16"},   {"32", "UINT32"},
        {"UINT32", "UINT32"}, {"INT16", "INT16"}, {"INT32", "INT32"},  {"R32", "FLOAT"},       {"REAL32", "FLOAT"},
        {"FLOAT", "FLOAT"}, {"R64", "DOUBLE"},    {"REAL64", "DOUBLE"}, {"DOUBLE", "DOUBLE"},
    };
    // The lookup ignores case, so "r32" finds "R32" and gives "FLOAT"; the exception quotes the
    // value as the user typed it.
    const auto found = depths.find(toUpper(value));
    if (found == depths.end()) {
        throw std::invalid_argument("unknown output depth \"" + value + "\"");
    }
    return found->second;
}

int parseWrapMode(const std::string& value) {
    const std::string upper = toUpper(value);
    if (upper == "NONE" || upper == "OPEN") {
        return WrapNone;
    }
    if (upper == "HORIZONTAL") {
        return WrapHorizontal;
    }
    if (upper == "VERTICAL") {
        return WrapVertical;
    }
    if (upper == "BOTH" || upper == "HORIZONTAL+VERTICAL" || upper == "VERTICAL+HORIZONTAL") {
        return WrapBoth;
    }
    // Writes no message and does not touch WrapAround; the caller has to test for 0 before using
    // the result as a mode.
    return 0;
}

std::string wrapModeName() {
    switch (WrapAround) {
    case WrapHorizontal:
        return "horizontal";
    case WrapVertical:
        return "vertical";
    case WrapBoth:
        return "both";
    // Covers WrapNone and any value that is not one of the three modes above.
    default:
        return "none";
    }
}

std::string toUpper(const std::string& text) {
    std::string result(text);
    for (char& c : result) {
        // toupper is defined only for unsigned char values and EOF, so a negative char, such as a
        // UTF-8 byte where char is signed, must be converted first.
        c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    }
    return result;
}

std::string toLower(const std::string& text) {
    std::string result(text);
    for (char& c : result) {
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    }
    return result;
}
