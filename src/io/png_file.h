// PNG files read by our own code over libpng, as one of our own formats: every colour type and
// bit depth, interlaced or not (VIGRA's codec reads interlaced files as scrambled pixels and
// drops the transparency of a tRNS chunk).  Internal to src/io.
//
// Gray of 1, 2 or 4 bits is widened to 8-bit values (0 to 255); 8- and 16-bit files keep their
// depth ("UINT8", "UINT16").  A palette becomes RGB, or RGB with alpha when it has a tRNS chunk
// (gray with alpha when every entry of such a palette is gray).  A tRNS colour key on a gray or
// RGB file is an alpha band: 0 for pixels of the key, the maximum for all others.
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
