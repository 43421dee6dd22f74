// Formats that we decode ourselves over their own libraries (or, where none exists, our own
// code) instead of through the image library's codecs, whose decoders misread, crash or hang
// on files that users commonly have.  Each format gives the header of a file and a row reader
// for its pixels; the inspection and the loading of inputs pick them by the file's first bytes
// (internal to src/io).
#ifndef QUIVEN_IO_OWN_FORMATS_H
#define QUIVEN_IO_OWN_FORMATS_H

#include <cstddef>
#include <memory>
#include <string>

#include <vigra/array_vector.hxx>
#include <vigra/diff2d.hxx>

#include "io/image_reader.h"

// What a file's header says.  A resolution of 0 means the file gives none.
struct OwnFormatHeader {
    std::string pixelType = "UINT8";
    int width = 0;
    int height = 0;
    int bands = 0;       // colour and extra bands
    int extraBands = 0;  // the alpha band, when there is one
    float xResolution = 0.0f;
    float yResolution = 0.0f;
    vigra::Diff2D position;
    vigra::ArrayVector<unsigned char> icc;
};

// Both functions read the file anew and fail with std::runtime_error (or
// UnsupportedImageVariant for a variant that is refused), the cause in words without the file
// name, for a file they cannot read; the callers add the name.
struct OwnFormat {
    const char* fileType;  // as the image library names it: "PNG", "GIF", ...
    bool (*matches)(const unsigned char* firstBytes, std::size_t count);
    OwnFormatHeader (*readHeader)(const std::string& fileName);
    // The reader's width, height, bands and pixel type are those of readHeader.
    std::unique_ptr<ImageRowReader> (*openReader)(const std::string& fileName);
};

// The format of ours that the first bytes of a file announce; nullptr for the library's.
const OwnFormat* ownFormatOf(const unsigned char* firstBytes, std::size_t count);

// The format of ours with that file type; nullptr for the library's.
const OwnFormat* ownFormatNamed(const std::string& fileType);

#endif
