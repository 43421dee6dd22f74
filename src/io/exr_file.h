// OpenEXR files read and written by our own code over the OpenEXR library's general interface
// (frame buffers of FLOAT slices), as one of our own formats: FLOAT channels keep every bit,
// HALF channels widen exactly.  Internal to src/io.
//
// A file with a luminance channel "Y" and no chroma is gray ("Y", "A"); one with chroma
// ("RY", "BY") is converted to RGB by the library's RGBA interface; any other is RGB ("R",
// "G", "B", "A").  A channel that the file lacks reads as 0, a missing "A" as 1 (opaque), so
// that every file has an alpha band.  Position is the data window's origin; OpenEXR has no
// resolution of its own.  The header guard runs before the library sees the file.
#ifndef QUIVEN_IO_EXR_FILE_H
#define QUIVEN_IO_EXR_FILE_H

#include <cstddef>
#include <memory>
#include <string>

#include <vigra/diff2d.hxx>

#include "io/own_formats.h"

namespace exr_detail {

bool isExr(const unsigned char* firstBytes, std::size_t count);

OwnFormatHeader readExrHeader(const std::string& fileName);

std::unique_ptr<ImageRowReader> openExrReader(const std::string& fileName);

// Writes FLOAT channels "Y" (gray) or "R", "G", "B", each with "A" when alpha is set, PIZ
// compressed, the data window at position, the display window from (0, 0) to the data
// window's lower right corner or the canvas, whichever is larger.
class ExrFileWriter {
public:
    ExrFileWriter(const std::string& fileName, int width, int height, int colourBands, bool alpha,
                  vigra::Diff2D position, vigra::Size2D canvas);
    ~ExrFileWriter();
    // The next row from the top, the bands of a pixel together.
    void writeRow(const float* samples);
    void close();

private:
    struct State;
    std::unique_ptr<State> state_;
};

}  // namespace exr_detail

#endif
