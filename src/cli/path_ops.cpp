/*
 * Splits, joins and normalises "/"-separated names as plain text, and decides whether two names
 * mean one file. pathComponents is the base: baseNameOf, extensionOf, stemOf and canonicalPath
 * work on its component list, and joinPath puts components back together. Only sameFile and its
 * helper absolutePath ask the system, for file status and for the current directory.
 */
#include "cli/path_ops.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

namespace {

// Starting from an empty result keeps a relative path relative, because joinPath adds no separator
// to an empty directory: "/", "usr", "lib" give "/usr/lib", while "usr", "lib" give "usr/lib".
std::string buildPath(const std::vector<std::string>& components) {
    std::string result;
    for (const std::string& component : components) {
        result = joinPath(result, component);
    }
    return result;
}

// Position where the last component begins, for a path without trailing separators.
std::string::size_type lastComponentStart(const std::string& p) {
    const std::string::size_type slash = p.rfind('/');
    return slash == std::string::npos ? 0 : slash + 1;
}

}  // namespace

std::vector<std::string> pathComponents(const std::string& p) {
    std::vector<std::string> components;
    std::string::size_type i = 0;
    if (!p.empty() && p[0] == '/') {
        components.emplace_back("/");
        while (i < p.size() && p[i] == '/') {
            ++i;
        }
    }
    while (i < p.size()) {
        const std::string::size_type end = p.find('/', i);
        if (end == std::string::npos) {
            components.push_back(p.substr(i));
            break;
        }
        components.push_back(p.substr(i, end - i));
        i = end;
        // A run of separators counts as one, so "a//b/" gives "a", "b", ".".
        while (i < p.size() && p[i] == '/') {
            ++i;
        }
        if (i == p.size()) {
            components.emplace_back(".");
        }
    }
    return components;
}

std::string joinPath(const std::string& directory, const std::string& name) {
    // Returning early keeps an empty name from leaving a trailing separator, which would read as
    // an extra "." component.
    if (name.empty()) {
        return directory;
    }
    if (directory.empty() || directory.back() == '/' || name.front() == '/') {
        return directory + name;
    }
    return directory + "/" + name;
}

bool isRelativePath(const std::string& p) {
    return p.empty() || p[0] != '/';
}

std::string baseNameOf(const std::string& p) {
    const std::vector<std::string> components = pathComponents(p);
    return components.empty() ? std::string() : components.back();
}

std::string directoryOf(const std::string& p) {
    std::string result;
    if (!p.empty() && p.back() == '/') {
        // The last component is the "." of the trailing separator.
        std::string::size_type end = p.find_last_not_of('/');
        result = end == std::string::npos ? std::string() : p.substr(0, end + 1);
    } else {
        std::string::size_type start = lastComponentStart(p);
        if (start > 0) {
            // Skips the whole run of separators before the last component: "a//b" gives "a". When
            // only separators precede it, as in "/a", the directory is the root.
            std::string::size_type end = p.find_last_not_of('/', start - 1);
            result = end == std::string::npos ? std::string("/") : p.substr(0, end + 1);
        }
    }
    if (p.find_first_not_of('/') == std::string::npos) {
        result.clear();  // the root alone has no directory part
    }
    return result.empty() ? std::string(".") : result;
}

std::string extensionOf(const std::string& p) {
    const std::string leaf = baseNameOf(p);
    const std::string::size_type dot = leaf.rfind('.');
    return dot == std::string::npos ? std::string() : leaf.substr(dot);
}

std::string stemOf(const std::string& p) {
    const std::string leaf = baseNameOf(p);
    // Without a dot, rfind gives npos and substr keeps the whole leaf. "a.tar.gz" gives "a.tar",
    // and ".profile" gives an empty stem because extensionOf takes all of it.
    return leaf.substr(0, leaf.rfind('.'));
}

// The "." components go first, so that a ".." then meets the real name before it: "a/./../b"
// becomes "a/../b" and then "b". A path that folds away completely, such as "a/..", gives an empty
// string, not ".".
std::string canonicalPath(const std::string& p) {
    std::vector<std::string> withoutDots;
    for (const std::string& component : pathComponents(p)) {
        if (component != ".") {
            withoutDots.push_back(component);
        }
    }
    std::vector<std::string> kept;
    for (const std::string& component : pathComponents(buildPath(withoutDots))) {
        if (component == "..") {
            if (!kept.empty() && kept.back() == "/") {
                continue;  // nothing is above the root
            }
            // A ".." cancels a preceding name but not a preceding "..", so "../../a" stays as it
            // is.
            if (!kept.empty() && kept.back() != "..") {
                kept.pop_back();
                continue;
            }
        }
        kept.push_back(component);
    }
    return buildPath(kept);
}

namespace {

std::string absolutePath(const std::string& p) {
    if (!isRelativePath(p)) {
        return canonicalPath(p);
    }
    std::string cwd(4096, '\0');
    // ERANGE means the buffer is too small, so it doubles until the directory fits. On other
    // errors the name stays relative.
    while (getcwd(&cwd[0], cwd.size()) == nullptr) {
        if (errno != ERANGE) {
            return canonicalPath(p);
        }
        cwd.resize(cwd.size() * 2);
    }
    // Cuts the padding after the terminating null; otherwise joinPath would append the name behind
    // it.
    cwd.resize(cwd.find('\0'));
    return canonicalPath(joinPath(cwd, p));
}

}  // namespace

bool sameFile(const std::string& a, const std::string& b) {
    struct stat aStatus;
    struct stat bStatus;
    // stat follows symbolic links, so a link and its target count as the same file. If either call
    // fails, for instance for an output not yet written, the names are compared instead.
    if (stat(a.c_str(), &aStatus) == 0 && stat(b.c_str(), &bStatus) == 0) {
        return aStatus.st_dev == bStatus.st_dev && aStatus.st_ino == bStatus.st_ino;
    }
    return absolutePath(a) == absolutePath(b);
}
