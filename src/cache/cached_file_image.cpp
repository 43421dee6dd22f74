/*
 * Compiles the cached image template for the listed pixel types and holds the swap-file and error
 * routines they share, which work on raw bytes. An image opens its swap file when it first evicts
 * a changed block, writes the block at its own offset, and reads it back from there on a later
 * miss. The image owns the descriptor and name; no state is kept here.
 */
#include "cache/cached_file_image.h"

#include <cerrno>
#include <iostream>
#include <sstream>
#include <stdexcept>

#include "cli/settings.h"
#include "platform/files.h"
#include "platform/swap_file.h"
#include "platform/temp_dir.h"

namespace vigra {

#define QUIVEN_INSTANTIATE_CACHED_FILE_IMAGE(T) template class CachedFileImage<T>;
// Matches the header's extern template declarations, which expand the same list, so a type added
// there is also defined here.
QUIVEN_CACHED_FILE_IMAGE_TYPES(QUIVEN_INSTANTIATE_CACHED_FILE_IMAGE)
#undef QUIVEN_INSTANTIATE_CACHED_FILE_IMAGE

namespace cache_detail {

namespace {

// The system's message on a line of its own, before the cache's own text is thrown.
void reportSystemError(int error) {
    std::cerr << std::endl << CommandName << ": " << platform::systemErrorText(error) << std::endl;
}

// A bad offset has one text for reads and writes; failureText serves the other failures. Callers
// must rule out Ok first.
[[noreturn]] void throwTransferError(platform::TransferStatus status, int error, const char* failureText) {
    reportSystemError(error);
    if (status == platform::TransferStatus::BadOffset) {
        throw std::runtime_error("Unable to seek within temporary file.");
    }
    throw std::runtime_error(failureText);
}

}  // namespace

void openSwapFile(int& fd, std::string& name) {
    int error = 0;
    std::string created;
    const platform::SwapFileStatus status =
        platform::createSwapFile(platform::temporaryDirectory(), ".ro", fd, created, error);
    if (status == platform::SwapFileStatus::NameTooLong) {
        throw std::runtime_error("rostalk: unable to create image swap file name.\n");
    }
    if (status != platform::SwapFileStatus::Ok) {
        // Running out of descriptors gets its own exception type, so callers can tell it from
        // other failures.
        if (error == EMFILE) throw platform::TooManyOpenFiles();
        throw std::runtime_error(platform::systemErrorText(error));
    }
    // Assigned only on success, so a throw leaves the caller's name unchanged.
    name = created;
}

// The offset is that of the block's first row: for a float image 1000 pixels wide with 16 rows per
// block, block 3 starts at 1000 * 48 * 4 = 192000.
void writeSwapBlock(int fd, const void* data, std::size_t bytes, std::uint64_t offset) {
    int error = 0;
    const platform::TransferStatus status = platform::writeAt(fd, data, bytes, offset, error);
    if (status != platform::TransferStatus::Ok) {
        throwTransferError(status, error,
                           "rostalk: error writing to image swap file.\n"
                           "Most likely cause: No space for temporary files.\n"
                           "Make sure that there is enough space in the temporary directory\n");
    }
}

// On a throw, cacheMiss() frees the memory and returns the granted block.
void readSwapBlock(int fd, void* data, std::size_t bytes, std::uint64_t offset) {
    int error = 0;
    const platform::TransferStatus status = platform::readAt(fd, data, bytes, offset, error);
    if (status != platform::TransferStatus::Ok) {
        throwTransferError(status, error, "rostalk: error reading from image swap file.\n");
    }
}

void closeSwapFile(int fd) { platform::closeSwapFile(fd); }

void throwOutOfMemoryBlocks() {
    throw std::runtime_error(
        "rostalk: Out of memory blocks. Try using the -m flag to increase the amount of memory to use, or use the "
        "-b flag to decrease the block size\nreason: cache miss, 0 blocks allocated, 0 blocks available.");
}

void throwNoBlockToFree() { throw std::runtime_error("Attempt to free a block from an image that has no blocks."); }

// Reached once swapOutBlock() has found every block in memory pinned.
void throwAllBlocksPinned() {
    throw std::runtime_error("Attempt to free a block from an image whose blocks are all in use.");
}

// A block must hold at least one whole row: 6000 pixels of 24 bytes need 144000 bytes, too many
// for a block of 131072.
void throwLineTooLong(std::uint64_t lineBytes, std::int32_t blockSize) {
    std::ostringstream text;
    text << "rostalk: image line too long for the cache blocks. Try using the -b flag to increase the block size\n"
         << "reason: line of " << lineBytes << " bytes, block of " << blockSize << " bytes.";
    throw std::runtime_error(text.str());
}

}  // namespace cache_detail
}  // namespace vigra
