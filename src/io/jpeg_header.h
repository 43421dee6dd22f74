// What VIGRA's JPEG codec does not tell: the colour space of the stored components and the
// resolution from the JFIF density or, without one, from the EXIF data (internal to src/io).
#ifndef QUIVEN_IO_JPEG_HEADER_H
#define QUIVEN_IO_JPEG_HEADER_H

#include <string>

namespace jpeg_detail {

struct JpegHeader {
    bool valid = false;      // false when libjpeg could not read the header
    std::string colourModel;  // "GRAY", "RGB", "YCbCr", "CMYK", "YCCK" or "unknown"
    // Dots per inch from the JFIF marker or, when it has none or only an aspect ratio, from the
    // EXIF data; 0 and 0 when neither gives one.
    float xResolution = 0.0f;
    float yResolution = 0.0f;
};

JpegHeader readJpegHeader(const std::string& fileName);

}  // namespace jpeg_detail

#endif
