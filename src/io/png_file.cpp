#include "io/png_file.h"

#include <sys/stat.h>

#include <cerrno>
#include <csetjmp>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <new>
#include <sstream>
#include <stdexcept>
#include <vector>

#include <png.h>

namespace png_detail {

namespace {

// zlib's deflate stores at most about 1032 bytes of data per byte of its stream.
const double MaximumDeflateRatio = 1032.0;

// What libpng's calls touch.  Plain data, so that a long jump out of a call leaves nothing
// half-built; the destructor runs only outside the calls.
struct PngState {
    std::FILE* file = nullptr;
    png_structp png = nullptr;
    png_infop info = nullptr;
    char message[256] = {0};

    // From the header, before the transforms.
    png_uint_32 width = 0;
    png_uint_32 height = 0;
    int bitDepth = 0;
    int colourType = 0;
    int fileChannels = 0;
    bool transparency = false;  // a tRNS chunk
    bool interlaced = false;
    // After the transforms.
    int channels = 0;
    std::size_t rowBytes = 0;

    ~PngState() {
        if (png) png_destroy_read_struct(&png, info ? &info : nullptr, nullptr);
        if (file) std::fclose(file);
    }
};

void onError(png_structp png, png_const_charp message) {
    PngState* state = static_cast<PngState*>(png_get_error_ptr(png));
    std::snprintf(state->message, sizeof state->message, "%s", message);
    png_longjmp(png, 1);
}

// Warnings are about ancillary chunks that libpng drops (a bad CRC, an odd ICC profile); the
// pixels are sound.
void onWarning(png_structp, png_const_charp) {}

// libpng reports errors by a long jump to the setjmp of the call in progress, so every call
// goes through one of these frames, which hold nothing that needs a destructor.
bool readInfo(PngState* s) {
    if (setjmp(png_jmpbuf(s->png))) return false;
    png_init_io(s->png, s->file);
    png_read_info(s->png, s->info);
    s->width = png_get_image_width(s->png, s->info);
    s->height = png_get_image_height(s->png, s->info);
    s->bitDepth = png_get_bit_depth(s->png, s->info);
    s->colourType = png_get_color_type(s->png, s->info);
    s->fileChannels = png_get_channels(s->png, s->info);
    s->transparency = png_get_valid(s->png, s->info, PNG_INFO_tRNS) != 0;
    s->interlaced = png_get_interlace_type(s->png, s->info) != PNG_INTERLACE_NONE;
    return true;
}

// Palette indices to RGB, gray below 8 bits to 8-bit values, a tRNS chunk to alpha, and 16-bit
// samples to the machine's byte order.
bool setTransforms(PngState* s, bool swapBytes) {
    if (setjmp(png_jmpbuf(s->png))) return false;
    png_set_expand(s->png);
    if (swapBytes && s->bitDepth == 16) png_set_swap(s->png);
    if (s->interlaced) png_set_interlace_handling(s->png);
    png_read_update_info(s->png, s->info);
    s->channels = png_get_channels(s->png, s->info);
    s->rowBytes = png_get_rowbytes(s->png, s->info);
    return true;
}

bool readRows(PngState* s, png_bytep* rows, png_uint_32 count) {
    if (setjmp(png_jmpbuf(s->png))) return false;
    png_read_rows(s->png, rows, nullptr, count);
    return true;
}

bool readImage(PngState* s, png_bytepp rows) {
    if (setjmp(png_jmpbuf(s->png))) return false;
    png_read_image(s->png, rows);
    return true;
}

// Reads the chunks after the pixels up to IEND, which checks the CRC of the last IDAT chunk.
bool readEnd(PngState* s) {
    if (setjmp(png_jmpbuf(s->png))) return false;
    png_read_end(s->png, nullptr);
    return true;
}

// libpng allocates an ancillary chunk's declared length before it reads the chunk (an sPLT
// chunk of 1 GiB in a file of a few hundred bytes), whatever its chunk size limit says.  So
// every chunk but IDAT up to IEND must fit in the file; the walk stops where the chain ends
// early, at which point libpng fails on its own.
void checkChunkLengths(std::FILE* file, double fileBytes) {
    long at = 8;
    unsigned char head[8];
    while (std::fseek(file, at, SEEK_SET) == 0 && std::fread(head, 1, sizeof head, file) == sizeof head) {
        const png_uint_32 length = png_get_uint_32(head);
        // IDAT is read in pieces, never allocated whole: a cut one fails when the pixels are read.
        if (static_cast<double>(length) > fileBytes && std::memcmp(head + 4, "IDAT", 4) != 0) {
            char type[5] = {0};
            for (int i = 0; i < 4; ++i) {
                const unsigned char c = head[4 + i];
                type[i] = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') ? static_cast<char>(c) : '?';
            }
            std::ostringstream cause;
            cause.precision(20);
            cause << "the PNG chunk \"" << type << "\" declares " << length << " bytes, more than the file's "
                  << fileBytes << " bytes";
            throw std::runtime_error(cause.str());
        }
        if (std::memcmp(head + 4, "IEND", 4) == 0) break;
        at += 12 + static_cast<long>(length);
    }
    std::rewind(file);
}

[[noreturn]] void fail(const PngState& s) {
    throw std::runtime_error(s.message[0] != '\0' ? s.message : "the PNG data cannot be read");
}

bool littleEndianMachine() {
    const std::uint16_t one = 1;
    unsigned char first = 0;
    std::memcpy(&first, &one, 1);
    return first == 1;
}

bool grayPalette(const PngState& s) {
    png_colorp palette = nullptr;
    int entries = 0;
    if (png_get_PLTE(s.png, s.info, &palette, &entries) == 0) return false;
    for (int i = 0; i < entries; ++i) {
        if (palette[i].red != palette[i].green || palette[i].green != palette[i].blue) return false;
    }
    return true;
}

// An open file whose header has been read and whose transforms are set.
struct OpenPng {
    std::unique_ptr<PngState> state;
    OwnFormatHeader header;
    bool sixteen = false;
    // A palette with transparency whose entries are all gray: libpng gives RGBA, of which the
    // first and last samples are kept.
    bool grayFromRgba = false;
};

void openPng(const std::string& fileName, OpenPng& open) {
    open.state.reset(new PngState);
    PngState* s = open.state.get();
    s->file = std::fopen(fileName.c_str(), "rb");
    if (s->file == nullptr) {
        const int error = errno;
        throw std::runtime_error(std::string("cannot open the file: ") + std::strerror(error));
    }
    s->png = png_create_read_struct(PNG_LIBPNG_VER_STRING, s, &onError, &onWarning);
    if (s->png == nullptr) throw std::bad_alloc();
    s->info = png_create_info_struct(s->png);
    if (s->info == nullptr) throw std::bad_alloc();
    struct stat status;
    const double fileBytes = fstat(fileno(s->file), &status) == 0 ? static_cast<double>(status.st_size) : 0.0;
    checkChunkLengths(s->file, fileBytes);
    if (!readInfo(s)) fail(*s);

    // The compressed data must be able to hold the pixels that the header declares, before
    // anything of their size is allocated.
    const double pixelBytes = static_cast<double>(s->width) * s->height * s->fileChannels * s->bitDepth / 8.0;
    if (pixelBytes > MaximumDeflateRatio * fileBytes) {
        std::ostringstream cause;
        cause.precision(20);
        cause << "the file declares " << s->width << "x" << s->height << " pixels, more than its " << fileBytes
              << " bytes can hold";
        throw std::runtime_error(cause.str());
    }

    const bool palette = s->colourType == PNG_COLOR_TYPE_PALETTE;
    open.grayFromRgba = palette && s->transparency && grayPalette(*s);
    if (!setTransforms(s, littleEndianMachine())) fail(*s);

    OwnFormatHeader& h = open.header;
    open.sixteen = s->bitDepth == 16;
    h.pixelType = open.sixteen ? "UINT16" : "UINT8";
    h.width = static_cast<int>(s->width);
    h.height = static_cast<int>(s->height);
    h.bands = open.grayFromRgba ? 2 : s->channels;
    h.extraBands = h.bands == 2 || h.bands == 4 ? 1 : 0;
    const std::size_t sampleBytes = open.sixteen ? 2 : 1;
    if (s->channels < 1 || s->channels > 4 || (open.grayFromRgba && s->channels != 4) ||
        s->rowBytes != static_cast<std::size_t>(s->width) * static_cast<std::size_t>(s->channels) * sampleBytes) {
        throw std::runtime_error("the PNG layout cannot be read");
    }
    // Pixels per metre as pixels per inch, the same for both axes only when the file says so.
    h.xResolution = static_cast<float>(png_get_x_pixels_per_meter(s->png, s->info) * 0.0254);
    h.yResolution = static_cast<float>(png_get_y_pixels_per_meter(s->png, s->info) * 0.0254);
    h.position = vigra::Diff2D(png_get_x_offset_pixels(s->png, s->info), png_get_y_offset_pixels(s->png, s->info));
    png_charp name = nullptr;
    int compression = 0;
    png_bytep profile = nullptr;
    png_uint_32 length = 0;
    if (png_get_iCCP(s->png, s->info, &name, &compression, &profile, &length) != 0 && profile != nullptr) {
        h.icc = vigra::ArrayVector<unsigned char>(profile, profile + length);
    }
}

class PngRowReader : public ImageRowReader {
public:
    explicit PngRowReader(const std::string& fileName) {
        openPng(fileName, png_);
        width_ = png_.header.width;
        height_ = png_.header.height;
        bands_ = png_.header.bands;
        pixelType_ = png_.header.pixelType;
        PngState* s = png_.state.get();
        if (!s->interlaced) {
            row_.resize(s->rowBytes);
            return;
        }
        // Interlaced rows come complete only after the last pass: the whole image is read here.
        const std::size_t rows = static_cast<std::size_t>(height_);
        image_.resize(s->rowBytes * rows);
        std::vector<png_bytep> pointers(rows);
        for (std::size_t y = 0; y < rows; ++y) pointers[y] = image_.data() + s->rowBytes * y;
        if (!readImage(s, pointers.data()) || !readEnd(s)) fail(*s);
    }

    const void* readRawRow() override {
        if (next_ >= height_) throw std::runtime_error("read past the last row");
        PngState* s = png_.state.get();
        unsigned char* row = nullptr;
        if (image_.empty()) {
            row = row_.data();
            png_bytep pointer = row;
            if (!readRows(s, &pointer, 1)) fail(*s);
            if (next_ + 1 == height_ && !readEnd(s)) fail(*s);
        } else {
            row = image_.data() + s->rowBytes * static_cast<std::size_t>(next_);
        }
        ++next_;
        if (png_.grayFromRgba) {
            // In place: each pixel moves to a lower address than it is read from.
            for (int x = 0; x < width_; ++x) {
                row[2 * x] = row[4 * x];
                row[2 * x + 1] = row[4 * x + 3];
            }
        }
        return row;
    }

    void readRow(double* samples) override {
        const void* row = readRawRow();
        const std::size_t count = static_cast<std::size_t>(width_) * static_cast<std::size_t>(bands_);
        if (png_.sixteen) {
            widen(static_cast<const std::uint16_t*>(row), count, samples);
        } else {
            widen(static_cast<const std::uint8_t*>(row), count, samples);
        }
    }

private:
    template <class T>
    static void widen(const T* row, std::size_t count, double* samples) {
        for (std::size_t i = 0; i < count; ++i) samples[i] = static_cast<double>(row[i]);
    }

    OpenPng png_;
    int next_ = 0;
    std::vector<unsigned char> row_;    // one row of a file without interlace
    std::vector<unsigned char> image_;  // the whole image of an interlaced file
};

}  // namespace

bool isPng(const unsigned char* firstBytes, std::size_t count) {
    return count >= 4 && std::memcmp(firstBytes, "\x89PNG", 4) == 0;
}

OwnFormatHeader readPngHeader(const std::string& fileName) {
    OpenPng png;
    openPng(fileName, png);
    return png.header;
}

std::unique_ptr<ImageRowReader> openPngReader(const std::string& fileName) {
    return std::unique_ptr<ImageRowReader>(new PngRowReader(fileName));
}

}  // namespace png_detail
