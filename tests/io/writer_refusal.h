// The text with which the opening of a writer refuses an image, for the tests of each format's
// refusals.
#ifndef QUIVEN_TESTS_IO_WRITER_REFUSAL_H
#define QUIVEN_TESTS_IO_WRITER_REFUSAL_H

#include <exception>
#include <string>

#include <vigra/imageinfo.hxx>

#include "io/image_writer.h"

// What opening a writer of 4 x 3 pixels for path throws; "" when it opens.
inline std::string writerRefusal(const std::string& path, int colourBands, bool alpha, const std::string& type) {
    try {
        ImageRowWriter::open(vigra::ImageExportInfo(path.c_str()), 4, 3, colourBands, alpha, type);
        return std::string();
    } catch (const std::exception& e) {
        return std::string(e.what());
    }
}

#endif
