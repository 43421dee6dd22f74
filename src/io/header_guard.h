// Checks of the headers that the image library parses without a bound of its own, before the
// file is handed to it: a Radiance HDR header must be complete (the library takes an unset
// image size from one that is not), a Radiance HDR or VIFF file must be large enough for the
// pixels it declares, a VIFF file also for its colour maps (the library allocates for them
// before reading any, or a run would build a canvas of that size), and each attribute of an
// OpenEXR header must fit in the file (the library allocates its declared size), as must the
// data window, the offset table and the chunk and tile buffers of the pixel data at the best
// ratio of its compression (the library allocates its line and tile buffers by them).
#ifndef QUIVEN_IO_HEADER_GUARD_H
#define QUIVEN_IO_HEADER_GUARD_H

#include <string>

// Throws std::runtime_error with the cause in words when the file named fileName, whose first
// bytes are given, is a file of those kinds that fails a check.  Other files pass unread.
void guardHeader(const std::string& fileName, const unsigned char* firstBytes, size_t count);

#endif
