/*
 * Chooses the temporary directory, ending it with a slash so that file names can be appended.
 */
#include "platform/temp_dir.h"

#include <cstdlib>

namespace platform {

std::string temporaryDirectory() {
    const char* fromEnvironment = std::getenv("TMPDIR");
    std::string directory = (fromEnvironment != nullptr && *fromEnvironment != '\0') ? fromEnvironment : "/tmp";
    // back() needs a non-empty string, which the fallback guarantees.
    if (directory.back() != '/') {
        directory += '/';
    }
    return directory;
}

}  // namespace platform
