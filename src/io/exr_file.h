// OpenEXR files read and written by our own code over the OpenEXR library's general interface:
// the image library's codec goes through half-precision RGBA only (internal to src/io).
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

// An ExrFileWriter for the file, position and canvas of info; pixelType is "FLOAT".
std::unique_ptr<OwnRowWriter> openExrWriter(const vigra::ImageExportInfo& info, int width, int height, int colourBands,
                                            bool alpha, const std::string& pixelType);

// Writes FLOAT channels "Y" (gray) or "R", "G", "B", each with "A" when alpha is set, PIZ
// compressed, the data window at position, the display window from (0, 0) to the data
// window's lower right corner or the canvas, whichever is larger.
class ExrFileWriter : public OwnRowWriter {
public:
    ExrFileWriter(const std::string& fileName, int width, int height, int colourBands, bool alpha,
                  vigra::Diff2D position, vigra::Size2D canvas);
    ~ExrFileWriter() override;
    // The next row from the top: float samples, the bands of a pixel together.
    void writeRow(const void* samples) override;
    void close() override;

private:
    struct State;
    std::unique_ptr<State> state_;
};

}  // namespace exr_detail

#endif
