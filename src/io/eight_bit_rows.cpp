#include "io/eight_bit_rows.h"

#include <cerrno>
#include <cstring>
#include <stdexcept>
#include <string>

namespace eight_bit_rows {

void storeBlueFirst(const unsigned char* samples, int width, int bands, unsigned char* out) {
    if (bands == 1) {
        std::memcpy(out, samples, static_cast<size_t>(width));
        return;
    }
    for (int x = 0; x < width; ++x, samples += 3, out += 3) {
        out[0] = samples[2];
        out[1] = samples[1];
        out[2] = samples[0];
    }
}

void closeWrittenFile(std::FILE*& file, int rowsWritten, int height) {
    if (rowsWritten != height) {
        throw std::runtime_error(std::to_string(rowsWritten) + " of " + std::to_string(height) + " rows were written");
    }
    errno = 0;
    const bool flushed = std::fflush(file) == 0 && !std::ferror(file);
    const int error = errno;
    const bool closed = std::fclose(file) == 0;
    file = nullptr;
    if (!flushed || !closed) {
        throw std::runtime_error(error != 0 ? std::strerror(error)
                                            : errno != 0 ? std::strerror(errno) : "the file cannot be written");
    }
}

}  // namespace eight_bit_rows
