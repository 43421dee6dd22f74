// Our own BMP reading and writing (internal to src/io).  The image library's codec hangs on
// 8-bit files with any compression, refuses 32-bit files, and writes headers whose sizes do
// not match the file.
//
// Read: uncompressed 1-, 4-, 8-, 16- (5-5-5), 24- and 32-bit files, bit fields in 16- and
// 32-bit files, RLE8 and RLE4, bottom-up and top-down, with the 40-, 108- and 124-byte
// information headers.  Palette files are gray (one band) when every palette entry is gray,
// else RGB; indices beyond the palette are black.  Bit fields of any contiguous width are
// scaled to 8 bits as v * 255 / max, rounded.  An alpha mask that fits the pixel (declared in
// a 108- or 124-byte header, for 16 and 32 bits) makes the file RGB with alpha; the fourth byte
// of a 32-bit file with a 40-byte header is unused.  Pixels that a run-length coded file never
// writes (skipped by a delta, an early end of line or of the bitmap) are transparent: such a
// file has an alpha band, its written pixels opaque.  No resolution is taken from the file.
//
// Written: 8-bit gray with a gray palette, or 24-bit RGB, bottom-up, rows padded to 4 bytes,
// with the resolution in pixels per metre.
#ifndef QUIVEN_IO_BMP_FILE_H
#define QUIVEN_IO_BMP_FILE_H

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "io/own_formats.h"

namespace bmp_detail {

bool isBmp(const unsigned char* firstBytes, std::size_t count);
OwnFormatHeader readBmpHeader(const std::string& fileName);
std::unique_ptr<ImageRowReader> openBmpReader(const std::string& fileName);

// v of a bit field whose largest value is maximum (2^n - 1, n from 1 to 32) as an 8-bit
// sample: v * 255 / maximum, rounded.
inline unsigned char scaledField(uint32_t v, uint32_t maximum) {
    return static_cast<unsigned char>((static_cast<uint64_t>(v) * 255u + maximum / 2) / maximum);
}

// Writes a BMP file of width x height pixels of bands (1: gray, 3: RGB) 8-bit samples, with the
// resolution in dots per inch (0: none).  Rows come from the top; errors throw
// std::runtime_error with the cause in words.
class BmpFileWriter {
public:
    BmpFileWriter(const std::string& fileName, int width, int height, int bands, float xResolution = 0.0f,
                  float yResolution = 0.0f);
    ~BmpFileWriter();
    // width * bands samples, the bands of a pixel together.
    void writeRow(const unsigned char* samples);
    void close();

private:
    std::FILE* file_ = nullptr;
    int width_;
    int height_;
    int bands_;
    int row_ = 0;
    uint32_t dataOffset_ = 0;
    std::vector<unsigned char> line_;
};

}  // namespace bmp_detail

#endif
