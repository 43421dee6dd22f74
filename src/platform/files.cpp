/*
 * Answers what a name denotes, follows links by hand, and creates or renames files, reporting
 * failures as errno values rather than exceptions.
 */
#include "platform/files.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <vector>

namespace platform {

FileKind fileKind(const std::string& name) {
    struct stat status;
    if (stat(name.c_str(), &status) != 0) return FileKind::Missing;
    if (S_ISREG(status.st_mode)) return FileKind::Regular;
    if (S_ISDIR(status.st_mode)) return FileKind::Directory;
    return FileKind::Other;
}

std::string resolveSymbolicLinks(const std::string& name) {
    std::string current = name;
    // The kernel's own limit on links followed in one lookup.
    for (int hops = 0; hops < 40; ++hops) {
        struct stat status;
        if (lstat(current.c_str(), &status) != 0 || !S_ISLNK(status.st_mode)) return current;
        // Some file systems report size 0 for a link, hence the fallback of 255. The extra byte
        // lets a complete target leave the buffer partly unused.
        std::vector<char> target(static_cast<size_t>(status.st_size > 0 ? status.st_size : 255) + 1);
        ssize_t length;
        // readlink cuts a long target without an error, so a completely filled buffer may be
        // truncated and is doubled for another try.
        while ((length = readlink(current.c_str(), target.data(), target.size())) >= 0 &&
               static_cast<size_t>(length) == target.size()) {
            target.resize(target.size() * 2);
        }
        if (length <= 0) return current;
        const std::string text(target.data(), static_cast<size_t>(length));
        if (text[0] == '/') {
            current = text;
        } else {
            // A relative target replaces only the last component: "out/a.tif" linking to "b.tif"
            // gives "out/b.tif".
            const std::string::size_type slash = current.rfind('/');
            current = slash == std::string::npos ? text : current.substr(0, slash + 1) + text;
        }
    }
    return current;
}

int createFileExclusively(const std::string& name) {
    errno = 0;
    // O_EXCL makes an existing name fail with EEXIST, even when it is a dangling link.
    const int fd = open(name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    if (fd < 0) return errno != 0 ? errno : EIO;
    close(fd);
    return 0;
}

int renameFile(const char* from, const char* to) {
    errno = 0;
    if (rename(from, to) == 0) return 0;
    return errno;
}

}  // namespace platform
