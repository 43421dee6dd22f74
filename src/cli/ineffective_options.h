// Warnings about options that cannot influence the result with the final settings.
#ifndef QUIVEN_CLI_INEFFECTIVE_OPTIONS_H
#define QUIVEN_CLI_INEFFECTIVE_OPTIONS_H

#include "cli/options.h"

// Compares the given options with the final settings and the output file type; writes
// warnings only, changes nothing.
void warnAboutIneffectiveOptions(const OptionSet& givenOptions);

#endif
