// Formats that we read (and some that we write) with our own code over their own libraries or
// over the C library, where the image library's codecs misread, crash or hang on files that
// users commonly have.  One row per format says how a file of it is detected, read and written
// (internal to src/io).
#ifndef QUIVEN_IO_OWN_FORMATS_H
#define QUIVEN_IO_OWN_FORMATS_H

#include <cstddef>
#include <memory>
#include <string>

#include <vigra/array_vector.hxx>
#include <vigra/diff2d.hxx>
#include <vigra/imageinfo.hxx>

#include "io/image_reader.h"
#include "io/own_file_writer.h"

// What a file's header says.  A resolution of 0 means the file gives none.
struct OwnFormatHeader {
    std::string pixelType = "UINT8";
    int width = 0;
    int height = 0;
    unsigned layers = 1;
    int bands = 0;       // colour and extra bands
    int extraBands = 0;  // the alpha band, when there is one
    float xResolution = 0.0f;
    float yResolution = 0.0f;
    vigra::Diff2D position;
    vigra::ArrayVector<unsigned char> icc;
};

// The readers read the file anew and fail with std::runtime_error (or UnsupportedImageVariant
// for a variant that is refused), the cause in words without the file name, for a file they
// cannot read; the callers add the name.  So do the writers for a file they cannot write.
struct OwnFormat {
    const char* fileType;  // as the image library names it: "PNG", "GIF", ...
    bool (*matches)(const unsigned char* firstBytes, std::size_t count);
    OwnFormatHeader (*readHeader)(const std::string& fileName);
    // The reader's width, height, bands and pixel type are those of readHeader.
    std::unique_ptr<ImageRowReader> (*openReader)(const std::string& fileName);
    // nullptr where the image library's encoder writes the format.  Creates the file of info
    // for width x height pixels of colourBands colour bands, and an alpha band when alpha is
    // set, in pixelType; the caller has checked these against what the format holds.
    std::unique_ptr<OwnRowWriter> (*openWriter)(const vigra::ImageExportInfo& info, int width, int height,
                                                int colourBands, bool alpha, const std::string& pixelType);
    // nullptr where the writer takes every size; else why it cannot write width x height pixels
    // of bands bands ("" when it can), so that the output's set-up refuses what it would.
    std::string (*sizeRefusal)(int width, int height, int bands);
};

// The format of ours that the first bytes of a file announce; nullptr for the library's.
const OwnFormat* ownFormatOf(const unsigned char* firstBytes, std::size_t count);

// The format of ours with that file type; nullptr for the library's.
const OwnFormat* ownFormatNamed(const std::string& fileType);

#endif
