#include "platform/files.h"

#include <fcntl.h>
#include <sys/resource.h>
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

namespace {

// Creates name with mode (less the umask), and gives it group when that is not null.
int createExclusively(const std::string& name, mode_t mode, const gid_t* group) {
    errno = 0;
    const int fd = open(name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, mode);
    if (fd < 0) return errno != 0 ? errno : EIO;
    // A group this user may not set is left as it is; takePermissionBits then clears its bits.
    if (group != nullptr) (void)!fchown(fd, static_cast<uid_t>(-1), *group);
    close(fd);
    return 0;
}

}  // namespace

int createFileExclusively(const std::string& name) { return createExclusively(name, 0666, nullptr); }

int createFileExclusivelyLike(const std::string& name, const std::string& model) {
    struct stat status;
    if (stat(model.c_str(), &status) != 0) return createFileExclusively(name);
    // Owner-only until the result is complete: the writers must be able to open it for reading
    // and writing whatever the model's bits are.
    return createExclusively(name, 0600, &status.st_gid);
}

int takePermissionBits(const char* name, const char* model) {
    struct stat status;
    if (stat(model, &status) != 0) return 0;
    struct stat created;
    if (stat(name, &created) != 0) return errno != 0 ? errno : EIO;
    mode_t bits = status.st_mode & 0777;
    // Another group would gain what the model's group may do.
    if (created.st_gid != status.st_gid) bits &= ~static_cast<mode_t>(0070);
    return chmod(name, bits) == 0 ? 0 : (errno != 0 ? errno : EIO);
}

int checkOpenableForWriting(const std::string& name) {
    errno = 0;
    const int fd = open(name.c_str(), O_WRONLY | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) return errno != 0 ? errno : EIO;
    close(fd);
    return 0;
}

bool raiseOpenFileLimit() {
    struct rlimit limit;
    if (getrlimit(RLIMIT_NOFILE, &limit) != 0) return false;
    if (limit.rlim_cur == limit.rlim_max) return true;
    limit.rlim_cur = limit.rlim_max;
    return setrlimit(RLIMIT_NOFILE, &limit) == 0;
}

int renameFile(const char* from, const char* to) {
    errno = 0;
    if (rename(from, to) == 0) return 0;
    return errno;
}

}  // namespace platform
