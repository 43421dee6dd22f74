// Sun raster files, read by our own code: the image library's decoder crashes on 1-bit files,
// reads indeterminate header fields of a truncated file, ignores the padding of rows to 16 bits
// and the length of the colour map (internal to src/io).
//
// Read: types old (0), standard (1), run-length coded (2) and RGB (3); 1, 8, 24 and 32 bits
// per pixel.  1- and 8-bit files with an RGB colour map are RGB through the map; without one,
// 8-bit files are gray and 1-bit files are 8-bit gray with a set bit black (0) and a clear bit
// white (255).  24- and 32-bit files are RGB (the pad byte of 32-bit pixels is dropped); a
// colour map they carry does not apply to them and is skipped.  Rows are padded to 16 bits,
// except in files whose length field counts unpadded rows (the image library writes such files,
// and so did this tool before it wrote its own).
//
// Written (by our own writer: the library's leaves rows unpadded and appends stray bytes): the
// standard type, 8-bit gray without a colour map or 24-bit RGB stored blue first, rows padded to
// 16 bits, the length field the size of the padded pixel data.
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
std::unique_ptr<OwnFileWriter> openSunRasterWriter(const vigra::ImageExportInfo& info, int width, int height,
                                                   int bands, const std::string& pixelType);

// Writes a Sun raster file of width x height pixels of bands (1: gray, 3: RGB) 8-bit samples.
class SunRasterFileWriter : public OwnFileWriter {
public:
    SunRasterFileWriter(const std::string& fileName, int width, int height, int bands);

private:
    void storeRow(int row, const void* samples) override;

    std::vector<unsigned char> line_;  // one row as stored, with its pad byte
};

#endif
