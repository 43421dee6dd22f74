// Reading the pixels of one input (a file or one TIFF layer) row by row, whatever its format and
// sample type: every sample arrives as a double, which holds each of the eight sample types
// exactly.  TIFF goes through our own libtiff reader, the formats of own_formats.h through our
// own readers, every other format through VIGRA's codec for the recorded file type, whose
// numbers must agree with the inspection's.  Each reader opens the file anew.
#ifndef QUIVEN_IO_IMAGE_READER_H
#define QUIVEN_IO_IMAGE_READER_H

#include <cstddef>
#include <cstring>
#include <memory>
#include <string>

#include "io/image_info.h"

class ImageRowReader {
public:
    // Opens the file (or layer) of info for reading its pixels.
    static std::unique_ptr<ImageRowReader> open(const ImageInfo& info);

    virtual ~ImageRowReader() = default;
    int width() const { return width_; }
    int height() const { return height_; }
    int bands() const { return bands_; }  // colour and extra bands
    const std::string& pixelType() const { return pixelType_; }

    // The next row from the top: width() * bands() samples, the bands of a pixel together.
    virtual void readRow(double* samples) = 0;
    // Or the next row as the file stores it (samples of pixelType() in native byte order, the
    // bands of a pixel together), valid until the next read; nullptr when this reader cannot
    // give rows that way, and then nothing was read.
    virtual const void* readRawRow() { return nullptr; }
    // The same row straight into dst, which holds bytes: width() * bands() samples of
    // pixelType() (any other count is the caller's fault and throws std::logic_error); false
    // when this reader cannot give rows that way, and then nothing was read.
    bool readRawRowInto(void* dst, size_t bytes);

protected:
    // readRawRowInto with the count checked.  Readers that can decode into the caller's memory
    // spare the copy out of their own buffer.
    virtual bool rawRowInto(void* dst, size_t bytes) {
        const void* raw = readRawRow();
        if (raw == nullptr) return false;
        std::memcpy(dst, raw, bytes);
        return true;
    }

    int width_ = 0;
    int height_ = 0;
    int bands_ = 0;
    std::string pixelType_;
};

// The value range of a sample type: integer types their full range, "FLOAT" and "DOUBLE" 0 to 1.
// Any other name throws std::invalid_argument "unknown pixel type \"NAME\"".
std::pair<double, double> sampleTypeRange(const std::string& pixelType);

// The bytes of one sample of a sample type; any other name throws as above.
size_t sampleTypeBytes(const std::string& pixelType);

#endif
