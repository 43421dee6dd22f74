/*
 * Resets the global settings and the cache director, builds a writable argv, runs the option
 * parser with the error stream captured and returns what it left behind in one struct.
 */
#include "cli_test_support.h"

#include <gtest/gtest.h>

#include "cache/cached_file_image_director.h"
#include "cli/settings.h"

void resetCacheDirector() {
    vigra::CachedFileImageDirector& director = vigra::CachedFileImageDirector::instance();
    director.setBlockSize(2097152);
    director.setAllocation(1073741824);
}

ParseOutcome parseArguments(const std::vector<std::string>& arguments) {
    resetGlobalSettings();
    resetCacheDirector();
    std::vector<std::string> storage;
    storage.push_back("quiven");
    storage.insert(storage.end(), arguments.begin(), arguments.end());
    std::vector<char*> argv;
    for (std::string& argument : storage) {
        // The pointers lead into the strings of storage, which must not grow or move from here on.
        argv.push_back(&argument[0]);
    }
    argv.push_back(nullptr);

    ParseOutcome outcome;
    testing::internal::CaptureStderr();
    try {
        outcome.firstNonOption = parseOptions(static_cast<int>(storage.size()), argv.data(), outcome.given);
    } catch (...) {
        // Ends the capture before rethrowing, because Google Test allows only one stderr capture
        // at a time and the next one would abort.
        testing::internal::GetCapturedStderr();
        throw;
    }
    outcome.standardError = testing::internal::GetCapturedStderr();
    // Stops before the terminating null pointer, from which no string can be built.
    for (std::size_t i = 0; i + 1 < argv.size(); ++i) {
        outcome.arguments.push_back(argv[i]);
    }
    return outcome;
}
