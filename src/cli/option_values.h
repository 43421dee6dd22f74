// Parsers and checks of option values, and the keyword tables behind them.
//
// Three outcomes: a value that must be one number and does not parse ends the program at
// once (status 1); a number beyond a bound is replaced with a warning; every other malformed
// value writes an error line and makes the parser return false, so that the caller can stop
// after all options are read.  An unknown output depth throws std::invalid_argument.
#ifndef QUIVEN_CLI_OPTION_VALUES_H
#define QUIVEN_CLI_OPTION_VALUES_H

#include <string>

#include "cli/settings.h"

// The largest number of pyramid levels.
const int MaximumPyramidLevels = 29;

// One bound of a number parser: passing the limit gives the replacement and the warning.
template <typename T>
struct ValueBound {
    bool present;
    T limit;
    T replacement;
    const char* warning;
    // Also replace a value equal to the limit (for bounds that exclude their limit).
    bool replaceAtLimit;

    static ValueBound none() { return ValueBound{false, T(), T(), "", false}; }
};

template <typename T>
ValueBound<T> bound(T limit, T replacement, const char* warning, bool replaceAtLimit = false) {
    return ValueBound<T>{true, limit, replacement, warning, replaceAtLimit};
}

// Whole-value number parsers.  text is the option value as given.  Values that are not a
// number (also NaN), an infinity on a side without a bound, numbers with trailing characters,
// and numbers out of the type's range end the program with status 1.
double parseNumericArgument(const char* text, const ValueBound<double>& lower, const ValueBound<double>& upper);
double parseNumericArgument(const char* text, const ValueBound<double>& lower);
int parseNumericArgument(const char* text, const ValueBound<int>& lower);

// Reports ": illegal numeric format of \"TEXT\": " with the text of errorNumber and ends the
// program with status 1.
[[noreturn]] void exitWithIllegalNumericFormat(const char* text, int errorNumber);

// -l: the number of levels; 0 becomes 1 and more than MaximumPyramidLevels become that many,
// each with a warning; negative counts are kept.
int parseLevelCount(const char* text);

// Field splitter of multi-field values: like a re-entrant strtok, but returns empty fields.
// Writes a terminating zero over the delimiter it stops at.
char* nextField(char* text, const char* delimiters, char** rest);

// The multi-field and keyword values.  Each writes its settings and returns false after it
// has reported an error.
bool parseContrastEdgeScale(const std::string& value);   // FilterConfig
bool parseMinCurvature(const std::string& value);        // MinCurvature
bool parseEntropyCutoff(const std::string& value);       // EntropyLowerCutoff, EntropyUpperCutoff
void parseMaskTemplates(const std::string& value);       // SoftMaskTemplate, HardMaskTemplate
bool parseOutputGeometry(const std::string& value);      // -f: OutputWidthCmdLine ... OutputOffsetYCmdLine
bool parseCompression(const std::string& value);         // OutputCompression

// "8", "16", "32", "r32", "r64" and the pixel-type names (any letter case) → pixel-type name;
// throws std::invalid_argument("unknown output depth \"VALUE\"") otherwise.
std::string parseOutputDepth(const std::string& value);

// 1 none, 2 horizontal, 3 vertical, 4 both; 0 when not recognised.
int parseWrapMode(const std::string& value);

// The name of the current WrapAround mode: "none", "horizontal", "vertical" or "both".
std::string wrapModeName();

// Copies with every byte passed through toupper or tolower.
std::string toUpper(const std::string& text);
std::string toLower(const std::string& text);

#endif
