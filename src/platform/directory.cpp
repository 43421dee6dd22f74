/*
 * Lists directories, matches names against simple wildcards and checks for existence, by way of
 * stateless POSIX calls.
 */
#include "platform/directory.h"

#include <dirent.h>
#include <fnmatch.h>
#include <sys/stat.h>

namespace platform {

bool listDirectory(const std::string& directory, std::vector<std::string>& names) {
    names.clear();
    DIR* dir = opendir(directory.empty() ? "." : directory.c_str());
    if (dir == nullptr) {
        return false;
    }
    while (const struct dirent* entry = readdir(dir)) {
        names.emplace_back(entry->d_name);
    }
    closedir(dir);
    return true;
}

bool hasWildcard(const std::string& pattern) {
    return pattern.find_first_of("*?") != std::string::npos;
}

bool matchesWildcard(const std::string& pattern, const std::string& name) {
    // fnmatch also knows bracket expressions and backslash escapes; those characters must
    // match literally here, so they are escaped.
    std::string escaped;
    // Room for the worst case, where each character gains a backslash: "a[1]" becomes "a\[1\]",
    // which matches the brackets literally.
    escaped.reserve(pattern.size() * 2);
    for (char c : pattern) {
        if (c == '[' || c == ']' || c == '\\') {
            escaped += '\\';
        }
        escaped += c;
    }
    // Without FNM_PATHNAME and FNM_PERIOD, "*" also matches a slash and a leading dot.
    return fnmatch(escaped.c_str(), name.c_str(), FNM_CASEFOLD) == 0;
}

bool pathExists(const std::string& path) {
    struct stat status;
    // lstat examines the link itself, so its target need not exist.
    return lstat(path.c_str(), &status) == 0;
}

}  // namespace platform
