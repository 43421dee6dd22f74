// What VIGRA's JPEG codec does not tell: the colour space of the stored components and the
// resolution from the JFIF density or, without one, from the EXIF data; and the density that
// its encoder does not write.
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

// Sets the JFIF density of the complete JPEG file fileName to the resolution in dots per inch,
// each rounded to 1..65535 (an axis without one takes the other's); nothing when neither axis
// has one.  Only the density fields change.  Failures throw std::runtime_error with the cause.
void writeJfifDensity(const std::string& fileName, float xResolution, float yResolution);

}  // namespace jpeg_detail

#endif
