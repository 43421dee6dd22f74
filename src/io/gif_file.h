// GIF files, read over giflib instead of the image library's GIF decoder, which crashes or
// allocates without bound on damaged files (internal to src/io).
#ifndef QUIVEN_IO_GIF_FILE_H
#define QUIVEN_IO_GIF_FILE_H

#include <cstddef>
#include <memory>
#include <string>

#include "io/image_reader.h"
#include "io/own_formats.h"

namespace gif_detail {

// "GIF8" starts the file: the versions that the file's header gives are checked on reading.
bool isGifFile(const unsigned char* firstBytes, std::size_t count);

OwnFormatHeader readGifHeader(const std::string& fileName);

std::unique_ptr<ImageRowReader> openGifReader(const std::string& fileName);

}  // namespace gif_detail

#endif
