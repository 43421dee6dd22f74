// Checks of the headers that the image library parses without a bound of its own (Radiance HDR,
// VIFF, OpenEXR), so that a damaged file cannot make it allocate more than the file can hold.
#ifndef QUIVEN_IO_HEADER_GUARD_H
#define QUIVEN_IO_HEADER_GUARD_H

#include <string>

// Throws std::runtime_error with the cause in words when the file named fileName, whose first
// bytes are given, is a file of those kinds that fails a check.  Other files pass unread.
void guardHeader(const std::string& fileName, const unsigned char* firstBytes, size_t count);

#endif
