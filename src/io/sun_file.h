// Sun raster files, read and written by our own code: the image library's decoder crashes on
// 1-bit files and misreads truncated ones, its encoder leaves rows unpadded (internal to src/io).
#ifndef QUIVEN_IO_SUN_FILE_H
#define QUIVEN_IO_SUN_FILE_H

#include <cstddef>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "io/image_reader.h"
#include "io/own_file_writer.h"
#include "io/own_formats.h"

bool isSunRaster(const unsigned char* firstBytes, std::size_t count);
OwnFormatHeader readSunRasterHeader(const std::string& fileName);
std::unique_ptr<ImageRowReader> openSunRasterReader(const std::string& fileName);
std::unique_ptr<OwnRowWriter> openSunRasterWriter(const vigra::ImageExportInfo& info, int width, int height,
                                                  int colourBands, bool alpha, const std::string& pixelType);
std::string sunRasterSizeRefusal(int width, int height, int bands);

// Writes a Sun raster file of width x height pixels of bands (1: gray, 3: RGB) 8-bit samples.
class SunRasterFileWriter : public OwnFileWriter {
public:
    SunRasterFileWriter(const std::string& fileName, int width, int height, int bands);

private:
    void storeRow(int row, const void* samples) override;

    std::vector<unsigned char> line_;  // one row as stored, with its pad byte
};

#endif
