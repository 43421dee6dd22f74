/*
 * Finds a format's row of function pointers in one constant table, by a file's first bytes or by
 * type name. Both lookups return a pointer into the table, which callers must not free.
 */
#include "io/own_formats.h"

#include <cstring>

#include "io/png_file.h"
#include "io/bmp_file.h"
#include "io/exr_file.h"
#include "io/gif_file.h"
#include "io/pnm_file.h"
#include "io/sun_file.h"

namespace {

// One entry per format; a format's file declares its functions.
const OwnFormat Formats[] = {
    {"PNG", &png_detail::isPng, &png_detail::readPngHeader, &png_detail::openPngReader, nullptr, nullptr},
    {"BMP", &bmp_detail::isBmp, &bmp_detail::readBmpHeader, &bmp_detail::openBmpReader, &bmp_detail::openBmpWriter,
     &bmp_detail::bmpSizeRefusal},
    {"GIF", &gif_detail::isGifFile, &gif_detail::readGifHeader, &gif_detail::openGifReader, nullptr, nullptr},
    {"SUN", &isSunRaster, &readSunRasterHeader, &openSunRasterReader, &openSunRasterWriter, &sunRasterSizeRefusal},
    {"EXR", &exr_detail::isExr, &exr_detail::readExrHeader, &exr_detail::openExrReader, &exr_detail::openExrWriter,
     nullptr},
    {"PNM", &pnm_detail::isPnm, &pnm_detail::readPnmHeader, &pnm_detail::openPnmReader, &pnm_detail::openPnmWriter,
     nullptr},
    {nullptr, nullptr, nullptr, nullptr, nullptr, nullptr},  // end of the table
};

}  // namespace

const OwnFormat* ownFormatOf(const unsigned char* firstBytes, std::size_t count) {
    for (const OwnFormat* f = Formats; f->fileType != nullptr; ++f) {
        // The first match wins, so the table's order decides if two tests accept the same bytes.
        if (f->matches(firstBytes, count)) return f;
    }
    return nullptr;
}

// The comparison is exact: "PNG" yields an entry, "png" nullptr. An entry may still have a null
// openWriter, as PNG's does, so test it before calling.
const OwnFormat* ownFormatNamed(const std::string& fileType) {
    for (const OwnFormat* f = Formats; f->fileType != nullptr; ++f) {
        if (fileType == f->fileType) return f;
    }
    return nullptr;
}
