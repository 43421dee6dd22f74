// Directory listing and name matching on POSIX systems.
#ifndef QUIVEN_PLATFORM_DIRECTORY_H
#define QUIVEN_PLATFORM_DIRECTORY_H

#include <string>
#include <vector>

namespace platform {

// Reads the names of every entry of directory (including "." and ".."), in the order the
// file system gives them.  Returns false, with names empty, when the directory cannot be read.
bool listDirectory(const std::string& directory, std::vector<std::string>& names);

// True when name matches pattern, where only "*" (any run of characters) and "?" (one
// character) are special; every other character matches itself, letters without regard to
// case.  A leading "." needs no explicit match.
bool matchesWildcard(const std::string& pattern, const std::string& name);

// True when pattern holds one of the wildcard characters "*" or "?".
bool hasWildcard(const std::string& pattern);

// True when a directory entry of that name exists (a dangling symbolic link counts).
bool pathExists(const std::string& path);

}  // namespace platform

#endif
