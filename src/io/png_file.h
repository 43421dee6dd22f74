// PNG files read by our own code over libpng: VIGRA's codec reads interlaced files as scrambled
// pixels and drops the transparency of a tRNS chunk (internal to src/io).
#ifndef QUIVEN_IO_PNG_FILE_H
#define QUIVEN_IO_PNG_FILE_H

#include <cstddef>
#include <memory>
#include <string>

#include "io/own_formats.h"

namespace png_detail {

// The first bytes of the PNG signature, as the image library's codec recognises the format;
// the rest of the signature is libpng's to check.
bool isPng(const unsigned char* firstBytes, std::size_t count);

// Resolution from pHYs in metres (as pixels per inch), position from oFFs in pixels, and the
// ICC profile of iCCP.
OwnFormatHeader readPngHeader(const std::string& fileName);

std::unique_ptr<ImageRowReader> openPngReader(const std::string& fileName);

}  // namespace png_detail

#endif
