// Hidden, private temporary files with positioned 64-bit reads and writes (the image cache's
// swap files).
#ifndef QUIVEN_PLATFORM_SWAP_FILE_H
#define QUIVEN_PLATFORM_SWAP_FILE_H

#include <cstddef>
#include <cstdint>
#include <string>

namespace platform {

enum class SwapFileStatus {
    Ok,
    NameTooLong,    // the directory and prefix do not form a usable path
    CreateFailed,   // the file could not be created (error holds errno)
};

enum class TransferStatus {
    Ok,
    BadOffset,      // the offset is not a valid file position (error holds errno)
    TransferFailed, // the transfer failed or ended early (error holds errno)
};

// Creates a new, uniquely named file in directory (which ends in "/") whose name begins with
// prefix, and unlinks it at once: the open descriptor is the only way to it, and the system
// removes the data when the descriptor is closed, also when the process dies.  On success fd
// holds the descriptor and name the path the file had.
SwapFileStatus createSwapFile(const std::string& directory, const std::string& prefix, int& fd, std::string& name,
                              int& error);

// Transfers exactly size bytes at offset; interrupted and partial transfers are continued.
// A transfer that cannot complete (an error, or the end of the file on reading) fails.
TransferStatus writeAt(int fd, const void* data, std::size_t size, std::uint64_t offset, int& error);
TransferStatus readAt(int fd, void* data, std::size_t size, std::uint64_t offset, int& error);

void closeSwapFile(int fd);

// The system's text for an error number.
std::string systemErrorText(int error);

}  // namespace platform

#endif
