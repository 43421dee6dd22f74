/*
 * Provides unnamed temporary files and whole-block transfers at explicit positions. A file is
 * created under a unique name and unlinked at once, so the caller then works only with the
 * descriptor, passing it to the transfers and finally closing it. Transfers loop until the block
 * is complete or an error stops them. Results come as a status for the kind of failure plus an
 * errno value for its cause.
 */
#include "platform/swap_file.h"

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <vector>

#include <sys/types.h>
#include <unistd.h>

namespace platform {

SwapFileStatus createSwapFile(const std::string& directory, const std::string& prefix, int& fd, std::string& name,
                              int& error) {
    fd = -1;
    error = 0;
    // No separator is inserted, so directory must bring its own final slash; mkstemp replaces the
    // six X characters.
    const std::string pattern = directory + prefix + "XXXXXX";
    // PATH_MAX counts the terminating null, so a pattern of exactly that length is already too
    // long.
    if (pattern.size() >= PATH_MAX) {
        error = ENAMETOOLONG;
        return SwapFileStatus::NameTooLong;
    }
    // mkstemp writes the chosen name into its argument, which calls for a modifiable,
    // null-terminated copy.
    std::vector<char> buffer(pattern.begin(), pattern.end());
    buffer.push_back('\0');
    const int created = mkstemp(buffer.data());
    if (created < 0) {
        error = errno;
        return SwapFileStatus::CreateFailed;
    }
    // Without a name the file is private to this process and cannot outlive it.
    if (unlink(buffer.data()) != 0) {
        // Saved before close, which may change errno.
        error = errno;
        close(created);
        return SwapFileStatus::CreateFailed;
    }
    fd = created;
    name.assign(buffer.data());
    return SwapFileStatus::Ok;
}

namespace {

bool validOffset(std::size_t size, std::uint64_t offset) {
    const std::uint64_t maxOffset = static_cast<std::uint64_t>(std::numeric_limits<off_t>::max());
    // Subtracting avoids the wrap-around that offset + size could suffer. With a maximum of 100
    // and offset 90, size 10 passes and 11 fails.
    return offset <= maxOffset && size <= maxOffset - offset;
}

}  // namespace

TransferStatus writeAt(int fd, const void* data, std::size_t size, std::uint64_t offset, int& error) {
    error = 0;
    if (!validOffset(size, offset)) {
        error = EINVAL;
        return TransferStatus::BadOffset;
    }
    const char* bytes = static_cast<const char*>(data);
    // A size of zero makes no system call and succeeds, provided the offset is valid.
    while (size > 0) {
        const ssize_t written = pwrite(fd, bytes, size, static_cast<off_t>(offset));
        if (written < 0) {
            if (errno == EINTR) {
                continue;
            }
            error = errno;
            return (error == EINVAL || error == ESPIPE) ? TransferStatus::BadOffset : TransferStatus::TransferFailed;
        }
        if (written == 0) {
            // No progress and no error: the device takes nothing more.
            error = ENOSPC;
            return TransferStatus::TransferFailed;
        }
        bytes += written;
        size -= static_cast<std::size_t>(written);
        // All three advance together: if 60 of 100 bytes at offset 4096 are written, the next call
        // writes 40 at 4156.
        offset += static_cast<std::uint64_t>(written);
    }
    return TransferStatus::Ok;
}

TransferStatus readAt(int fd, void* data, std::size_t size, std::uint64_t offset, int& error) {
    error = 0;
    if (!validOffset(size, offset)) {
        error = EINVAL;
        return TransferStatus::BadOffset;
    }
    char* bytes = static_cast<char*>(data);
    while (size > 0) {
        // pread leaves the descriptor's own file position alone, so transfers do not depend on
        // earlier ones.
        const ssize_t got = pread(fd, bytes, size, static_cast<off_t>(offset));
        if (got < 0) {
            if (errno == EINTR) {
                continue;
            }
            error = errno;
            return (error == EINVAL || error == ESPIPE) ? TransferStatus::BadOffset : TransferStatus::TransferFailed;
        }
        if (got == 0) {
            // The file ends before the block: it does not hold what was written there.
            error = EIO;
            return TransferStatus::TransferFailed;
        }
        bytes += got;
        size -= static_cast<std::size_t>(got);
        offset += static_cast<std::uint64_t>(got);
    }
    return TransferStatus::Ok;
}

void closeSwapFile(int fd) {
    if (fd >= 0) {
        close(fd);
    }
}

std::string systemErrorText(int error) {
    const char* text = std::strerror(error);
    return text != nullptr ? std::string(text) : std::string();
}

}  // namespace platform
