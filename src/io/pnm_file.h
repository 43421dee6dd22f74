// PNM files, read and written by our own code: the image library's codec writes the brightest
// sample as the maximum, misreads bitmaps, other maxima and damaged text (internal to src/io).
#ifndef QUIVEN_IO_PNM_FILE_H
#define QUIVEN_IO_PNM_FILE_H

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

#include "io/own_formats.h"

namespace pnm_detail {

bool isPnm(const unsigned char* firstBytes, std::size_t count);
OwnFormatHeader readPnmHeader(const std::string& fileName);
std::unique_ptr<ImageRowReader> openPnmReader(const std::string& fileName);
// Binary P5 (one band) or P6 (three bands) at the maximum of the pixel type, "UINT8" or "UINT16".
std::unique_ptr<OwnRowWriter> openPnmWriter(const vigra::ImageExportInfo& info, int width, int height, int colourBands,
                                            bool alpha, const std::string& pixelType);

// A sample v of a file whose maximum is maximum, scaled to the full range of its pixel type
// (top: 255 or 65535) as v * top / maximum rounded to nearest, ties upwards.
inline uint32_t scaledSample(uint32_t v, uint32_t maximum, uint32_t top) {
    return static_cast<uint32_t>((2 * static_cast<uint64_t>(v) * top + maximum) / (2 * static_cast<uint64_t>(maximum)));
}

}  // namespace pnm_detail

#endif
