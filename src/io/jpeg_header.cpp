/*
 * Reads the header of a JPEG file through libjpeg, without decoding pixels, for its colour model
 * and density. A file that cannot be opened or parsed gives a result with valid still false, not
 * an exception.
 */
#include "io/jpeg_header.h"

#include <csetjmp>
#include <cstdio>

#include <jpeglib.h>

namespace jpeg_detail {

namespace {

// base must stay first: onError casts libjpeg's pointer to it back to the whole struct.
struct ErrorManager {
    jpeg_error_mgr base;
    std::jmp_buf jump;
};

// libjpeg does not expect this handler to return, so it jumps back into readHeader.
void onError(j_common_ptr info) {
    std::longjmp(reinterpret_cast<ErrorManager*>(info->err)->jump, 1);
}

void onMessage(j_common_ptr, int) {}

// libjpeg reports errors by a long jump: this frame holds nothing that needs a destructor.
bool readHeader(std::FILE* file, jpeg_decompress_struct* info, ErrorManager* error) {
    // Set before the decompressor is created, since creating it can already fail.
    info->err = jpeg_std_error(&error->base);
    error->base.error_exit = &onError;
    error->base.emit_message = &onMessage;
    if (setjmp(error->jump)) {
        // On failure info is released here; on success the caller must do it.
        jpeg_destroy_decompress(info);
        return false;
    }
    jpeg_create_decompress(info);
    jpeg_stdio_src(info, file);
    jpeg_read_header(info, TRUE);
    return true;
}

const char* modelName(J_COLOR_SPACE space) {
    switch (space) {
        case JCS_GRAYSCALE: return "GRAY";
        case JCS_RGB: return "RGB";
        case JCS_YCbCr: return "YCbCr";
        case JCS_CMYK: return "CMYK";
        case JCS_YCCK: return "YCCK";
        default: return "unknown";
    }
}

}  // namespace

JpegHeader readJpegHeader(const std::string& fileName) {
    JpegHeader header;
    std::FILE* file = std::fopen(fileName.c_str(), "rb");
    if (file == nullptr) return header;
    jpeg_decompress_struct info;
    ErrorManager error;
    if (readHeader(file, &info, &error)) {
        header.valid = true;
        header.colourModel = modelName(info.jpeg_color_space);
        // Unit 0 gives only the pixel aspect ratio, which is no resolution.
        if (info.saw_JFIF_marker && info.X_density > 0 && info.Y_density > 0 &&
            (info.density_unit == 1 || info.density_unit == 2)) {
            // Unit 2 is dots per centimetre: 118 becomes 299.72 per inch.
            const float perUnit = info.density_unit == 2 ? 2.54f : 1.0f;
            header.xResolution = static_cast<float>(info.X_density) * perUnit;
            header.yResolution = static_cast<float>(info.Y_density) * perUnit;
        }
        jpeg_destroy_decompress(&info);
    }
    std::fclose(file);
    return header;
}

}  // namespace jpeg_detail
