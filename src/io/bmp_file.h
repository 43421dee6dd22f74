// Our own BMP reading and writing (internal to src/io): the image library's codec hangs on
// 8-bit files with any compression, refuses 32-bit files and writes headers that lie.
#ifndef QUIVEN_IO_BMP_FILE_H
#define QUIVEN_IO_BMP_FILE_H

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "io/own_file_writer.h"
#include "io/own_formats.h"

namespace bmp_detail {

bool isBmp(const unsigned char* firstBytes, std::size_t count);
OwnFormatHeader readBmpHeader(const std::string& fileName);
std::unique_ptr<ImageRowReader> openBmpReader(const std::string& fileName);
std::unique_ptr<OwnRowWriter> openBmpWriter(const vigra::ImageExportInfo& info, int width, int height, int colourBands,
                                            bool alpha, const std::string& pixelType);
std::string bmpSizeRefusal(int width, int height, int bands);

// v of a bit field whose largest value is maximum (2^n - 1, n from 1 to 32) as an 8-bit
// sample: v * 255 / maximum, rounded.
inline unsigned char scaledField(uint32_t v, uint32_t maximum) {
    return static_cast<unsigned char>((static_cast<uint64_t>(v) * 255u + maximum / 2) / maximum);
}

// Writes a BMP file of width x height pixels of bands (1: gray, 3: RGB) 8-bit samples, with the
// resolution in dots per inch (0: none) stored in pixels per metre.
class BmpFileWriter : public OwnFileWriter {
public:
    BmpFileWriter(const std::string& fileName, int width, int height, int bands, float xResolution = 0.0f,
                  float yResolution = 0.0f);

private:
    void storeRow(int row, const void* samples) override;

    uint32_t dataOffset_ = 0;
    std::vector<unsigned char> line_;
};

}  // namespace bmp_detail

#endif
