/*
 * Puts rows into a C stream in order, from create through one writeRow per row to close, with row_
 * counting the rows stored so far. Failures surface as std::runtime_error.
 */
#include "io/own_file_writer.h"

#include <sys/types.h>

#include <cerrno>
#include <cstring>
#include <stdexcept>

namespace {

[[noreturn]] void failed(int error, const char* what) {
    throw std::runtime_error(error != 0 ? std::strerror(error) : what);
}

}  // namespace

void OwnFileWriter::create(const std::string& fileName) {
    errno = 0;
    file_.reset(std::fopen(fileName.c_str(), "wb"));
    if (!file_) failed(errno, "the file cannot be created");
}

void OwnFileWriter::put(const void* bytes, size_t n, long long offset) {
    errno = 0;
    if (offset >= 0 && fseeko(file_.get(), static_cast<off_t>(offset), SEEK_SET) != 0) {
        failed(errno, "the file cannot be written");
    }
    if (std::fwrite(bytes, 1, n, file_.get()) != n) failed(errno, "the file cannot be written");
}

void OwnFileWriter::writeRow(const void* samples) {
    if (row_ >= height_) throw std::runtime_error("there is no row beyond the last");
    storeRow(row_, samples);
    // Counted only after storeRow returns, so a row whose storing threw does not count as written
    // in close.
    ++row_;
}

void OwnFileWriter::close() {
    if (row_ != height_) {
        throw std::runtime_error(std::to_string(row_) + " of " + std::to_string(height_) + " rows were written");
    }
    errno = 0;
    const bool flushed = std::fflush(file_.get()) == 0 && !std::ferror(file_.get());
    // Saved here because fclose may overwrite errno.
    const int error = errno;
    // release gives up the pointer first, so Closer cannot close the stream again, even when
    // fclose fails.
    const bool closed = std::fclose(file_.release()) == 0;
    if (!flushed || !closed) failed(error != 0 ? error : errno, "the file cannot be written");
}
