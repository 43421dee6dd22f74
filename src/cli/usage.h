// The help and the version texts.
#ifndef QUIVEN_CLI_USAGE_H
#define QUIVEN_CLI_USAGE_H

#include <string>

#include "cli/settings.h"

// The number in general notation (at most six significant digits, no trailing zeros),
// followed by "%" for a percentage.
std::string percentValueText(const PercentValue& value);

// The texts with the settings in effect now.
std::string usageText();
std::string versionText();

// Write the text on the standard output stream and end the program with status 0.
[[noreturn]] void printUsage();
[[noreturn]] void printVersion();

#endif
