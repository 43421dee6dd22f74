/*
 * Reads the colour model and resolution from a JPEG header through libjpeg, and sets the
 * resolution of a finished file. Reading prefers the JFIF density and turns to saved EXIF segments
 * when that gives no absolute value; both are converted to dots per inch. A libjpeg error jumps
 * back into readHeader, so an unreadable file gives a header marked invalid, not an exception.
 * Writing involves no decoding: it checks the opening bytes, overwrites five bytes in place and
 * throws on failure.
 */
#include "io/jpeg_header.h"

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <csetjmp>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <stdexcept>

#include <jpeglib.h>

namespace jpeg_detail {

namespace {

// base must stay the first member, because onError casts libjpeg's pointer to it back to the whole
// struct.
struct ErrorManager {
    jpeg_error_mgr base;
    std::jmp_buf jump;
};

// libjpeg requires that this handler does not return. The jump is valid only while readHeader is
// running, so its caller may afterwards only read fields and destroy info.
void onError(j_common_ptr info) {
    std::longjmp(reinterpret_cast<ErrorManager*>(info->err)->jump, 1);
}

// Drops warnings and trace messages, which libjpeg would otherwise print to stderr.
void onMessage(j_common_ptr, int) {}

// libjpeg reports errors by a long jump: this frame holds nothing that needs a destructor.
bool readHeader(std::FILE* file, jpeg_decompress_struct* info, ErrorManager* error) {
    info->err = jpeg_std_error(&error->base);
    error->base.error_exit = &onError;
    error->base.emit_message = &onMessage;
    // Armed before the first libjpeg call that can fail, which includes creating the decompressor.
    if (setjmp(error->jump)) {
        jpeg_destroy_decompress(info);
        return false;
    }
    jpeg_create_decompress(info);
    jpeg_stdio_src(info, file);
    // Cameras and some converters give the resolution only in the EXIF segment.
    jpeg_save_markers(info, JPEG_APP0 + 1, 0xFFFF);
    jpeg_read_header(info, TRUE);
    // info stays alive for the caller, who must destroy it; on failure that has already been done
    // above.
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

// An unsigned integer of the EXIF data's byte order.
uint32_t exifNumber(const unsigned char* b, int length, bool bigEndian) {
    uint32_t value = 0;
    // The bytes 01 2C give 300 in big-endian order and 11265 in little-endian order. Callers check
    // the bounds, and length is at most 4.
    for (int i = 0; i < length; ++i) value = value << 8 | b[bigEndian ? i : length - 1 - i];
    return value;
}

// The resolution tags of IFD0 in an APP1 "Exif" segment: XResolution and YResolution, each
// one RATIONAL, and ResolutionUnit (inch when absent, as TIFF defines).  Every offset is
// checked against the segment; anything malformed, or a unit that gives no length, leaves
// the resolution at 0 and 0.
void exifResolution(const unsigned char* data, std::size_t size, float& xResolution, float& yResolution) {
    if (size < 6 || std::memcmp(data, "Exif\0\0", 6) != 0) return;
    // EXIF offsets count from the TIFF header, not from the start of the segment.
    const unsigned char* tiff = data + 6;
    const std::size_t length = size - 6;
    if (length < 8) return;
    bool big;
    if (tiff[0] == 'I' && tiff[1] == 'I') {
        big = false;
    } else if (tiff[0] == 'M' && tiff[1] == 'M') {
        big = true;
    } else {
        return;
    }
    if (exifNumber(tiff + 2, 2, big) != 42) return;
    const uint32_t directory = exifNumber(tiff + 4, 4, big);
    // Written as a subtraction, so that a huge offset cannot wrap around and pass.
    if (directory > length || length - directory < 2) return;
    const uint32_t entries = exifNumber(tiff + directory, 2, big);
    // Each entry takes 12 bytes: with length 100 and the directory at 8, at most 90 / 12 = 7
    // entries fit.
    if ((length - directory - 2) / 12 < entries) return;
    double resolution[2] = {0.0, 0.0};
    uint32_t unit = 2;
    for (uint32_t i = 0; i < entries; ++i) {
        const unsigned char* entry = tiff + directory + 2 + 12 * i;
        const uint32_t tag = exifNumber(entry, 2, big);
        const uint32_t type = exifNumber(entry + 2, 2, big);
        const uint32_t count = exifNumber(entry + 4, 4, big);
        if (tag == 0x011A || tag == 0x011B) {
            if (type != 5 || count != 1) return;
            // A RATIONAL needs eight bytes and the entry's value field has four, so the field
            // holds an offset to it.
            const uint32_t offset = exifNumber(entry + 8, 4, big);
            if (offset > length || length - offset < 8) return;
            const uint32_t numerator = exifNumber(tiff + offset, 4, big);
            const uint32_t denominator = exifNumber(tiff + offset + 4, 4, big);
            if (denominator == 0) return;
            resolution[tag - 0x011A] = static_cast<double>(numerator) / static_cast<double>(denominator);
        } else if (tag == 0x0128) {
            if (type != 3 || count != 1) return;
            // A SHORT lies in the first two bytes of the value field itself, in either byte order.
            unit = exifNumber(entry + 8, 2, big);
        }
    }
    // Unit 1 gives no absolute length, like JFIF's aspect ratio.
    if (resolution[0] <= 0.0 || resolution[1] <= 0.0 || (unit != 2 && unit != 3)) return;
    // Unit 3 is the centimetre: 118 dots per centimetre become 299.72 per inch.
    const float perUnit = unit == 3 ? 2.54f : 1.0f;
    xResolution = static_cast<float>(resolution[0]) * perUnit;
    yResolution = static_cast<float>(resolution[1]) * perUnit;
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
            const float perUnit = info.density_unit == 2 ? 2.54f : 1.0f;
            header.xResolution = static_cast<float>(info.X_density) * perUnit;
            header.yResolution = static_cast<float>(info.Y_density) * perUnit;
        } else {
            // APP1 also carries other data, such as XMP, so the search goes on until a segment
            // yields a resolution.
            for (jpeg_saved_marker_ptr m = info.marker_list; m != nullptr; m = m->next) {
                if (m->marker != JPEG_APP0 + 1) continue;
                exifResolution(m->data, m->data_length, header.xResolution, header.yResolution);
                if (header.xResolution > 0.0f) break;
            }
        }
        // Frees the saved markers too, so it must come after the loop over them.
        jpeg_destroy_decompress(&info);
    }
    std::fclose(file);
    return header;
}

namespace {

uint16_t density(float dotsPerInch) {
    const double rounded = std::round(static_cast<double>(dotsPerInch));
    // Clamping after rounding keeps a small value from becoming 0, which readers take as no
    // density: 0.3 is stored as 1, and 70000 as 65535.
    return static_cast<uint16_t>(std::max(1.0, std::min(rounded, 65535.0)));
}

}  // namespace

void writeJfifDensity(const std::string& fileName, float xResolution, float yResolution) {
    // The negated comparisons also treat a NaN as no resolution. Past this line at least one axis
    // is positive, so the two copies below leave both positive.
    if (!(xResolution > 0.0f) && !(yResolution > 0.0f)) return;
    if (!(xResolution > 0.0f)) xResolution = yResolution;
    if (!(yResolution > 0.0f)) yResolution = xResolution;
    errno = 0;
    std::FILE* file = std::fopen(fileName.c_str(), "r+b");
    if (!file) throw std::runtime_error(errno != 0 ? std::strerror(errno) : "the file cannot be opened");
    // libjpeg's default JFIF marker comes first: SOI, APP0 of 16 bytes, "JFIF", the version,
    // then the unit (1: dots per inch) and the two densities, big-endian.
    static const unsigned char Start[] = {0xFF, 0xD8, 0xFF, 0xE0, 0x00, 0x10, 'J', 'F', 'I', 'F', 0x00};
    // Eleven bytes of signature, two of version, the unit at offset 13 and two bytes for each
    // density make 18.
    unsigned char head[18];
    const bool jfif = std::fread(head, 1, sizeof head, file) == sizeof head && std::memcmp(head, Start, sizeof Start) == 0;
    const uint16_t x = density(xResolution);
    const uint16_t y = density(yResolution);
    const unsigned char fields[5] = {1, static_cast<unsigned char>(x >> 8), static_cast<unsigned char>(x & 0xFF),
                                     static_cast<unsigned char>(y >> 8), static_cast<unsigned char>(y & 0xFF)};
    errno = 0;
    // The seek is also what C requires between reading and writing the same stream.
    const bool written = jfif && std::fseek(file, 13, SEEK_SET) == 0 &&
                         std::fwrite(fields, 1, sizeof fields, file) == sizeof fields;
    // Saved before fclose can change it. fclose writes out buffered data, so its result counts as
    // part of the write.
    int error = errno;
    const bool closed = std::fclose(file) == 0;
    if (!closed && error == 0) error = errno;
    // Thrown only now, so that the file is closed on every path.
    if (!jfif) throw std::runtime_error("the file has no JFIF marker for its resolution");
    if (!written || !closed) throw std::runtime_error(error != 0 ? std::strerror(error) : "the resolution cannot be written");
}

}  // namespace jpeg_detail
