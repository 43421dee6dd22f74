// What the BMP and Sun raster writers share: rows of 8-bit samples stored blue first, and the
// close of a written file that reports every failure (internal to src/io).
#ifndef QUIVEN_IO_EIGHT_BIT_ROWS_H
#define QUIVEN_IO_EIGHT_BIT_ROWS_H

#include <cstdio>

namespace eight_bit_rows {

// width pixels of bands (1: gray, 3: RGB) samples into out, RGB reordered blue first.
void storeBlueFirst(const unsigned char* samples, int width, int bands, unsigned char* out);

// Flushes and closes file (set to nullptr) once all height rows were written; throws
// std::runtime_error with the cause in words otherwise, or when the data cannot be written.
void closeWrittenFile(std::FILE*& file, int rowsWritten, int height);

}  // namespace eight_bit_rows

#endif
