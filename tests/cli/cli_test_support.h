// Helpers for the command-line unit tests: run the option parser in-process on an argument
// list and capture what it writes to the error stream.
#ifndef QUIVEN_TESTS_CLI_CLI_TEST_SUPPORT_H
#define QUIVEN_TESTS_CLI_CLI_TEST_SUPPORT_H

#include <string>
#include <vector>

#include "cli/options.h"

struct ParseOutcome {
    int firstNonOption = 0;
    std::vector<std::string> arguments;  // argv after the parse (getopt_long may reorder it)
    OptionSet given;
    std::string standardError;
};

// Resets the settings and the cache director, then parses "quiven" + arguments.
ParseOutcome parseArguments(const std::vector<std::string>& arguments);

// Restores the cache director's default block size and memory limit.
void resetCacheDirector();

#endif
