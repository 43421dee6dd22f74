// The directory that holds the program's temporary files (the image cache's swap files).
#ifndef QUIVEN_PLATFORM_TEMP_DIR_H
#define QUIVEN_PLATFORM_TEMP_DIR_H

#include <string>

namespace platform {

// $TMPDIR when it is set and not empty, else "/tmp"; always ends in "/".
std::string temporaryDirectory();

}  // namespace platform

// The same, for callers outside the platform namespace.
inline std::string temporaryDirectory() { return platform::temporaryDirectory(); }

#endif
