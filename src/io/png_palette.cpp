/*
 * Reads palette PNGs that carry transparency by letting libpng expand each pixel to four bytes,
 * then hands out rows as RGBA or, for an all-gray palette, as gray and alpha. The header is
 * inspected first, and the constructor settles size, band count and buffers before rows are asked
 * for. Non-interlaced files are decoded one row per call, while interlaced ones are decoded whole
 * up front. A libpng error leaves its text in the shared state, from which the reader builds its
 * exceptions.
 */
#include "io/png_palette.h"

#include <csetjmp>
#include <cstdio>
#include <cstring>
#include <stdexcept>

#include <png.h>

namespace png_detail {

struct PngState {
    std::FILE* file = nullptr;
    png_structp png = nullptr;
    png_infop info = nullptr;
    char message[256] = {0};

    // Copes with a half-built state, since opening can stop after any of its steps. libpng goes
    // first because it reads through the file handle.
    ~PngState() {
        if (png) png_destroy_read_struct(&png, info ? &info : nullptr, nullptr);
        if (file) std::fclose(file);
    }
};

namespace {

void onError(png_structp png, png_const_charp message) {
    // The error pointer is the state given to png_create_read_struct. The text is copied, cut to
    // 255 characters, before the jump abandons libpng's frames.
    PngState* state = static_cast<PngState*>(png_get_error_ptr(png));
    std::snprintf(state->message, sizeof state->message, "%s", message);
    png_longjmp(png, 1);
}

void onWarning(png_structp, png_const_charp) {}

// libpng reports errors by a long jump to the setjmp of the libpng call in progress, so every
// call goes through one of these frames, which hold nothing that needs a destructor.
bool openAndReadInfo(PngState* s, const char* fileName) {
    s->file = std::fopen(fileName, "rb");
    if (s->file == nullptr) {
        std::snprintf(s->message, sizeof s->message, "cannot open the file");
        return false;
    }
    s->png = png_create_read_struct(PNG_LIBPNG_VER_STRING, s, &onError, &onWarning);
    if (s->png == nullptr) return false;
    s->info = png_create_info_struct(s->png);
    if (s->info == nullptr) return false;
    if (setjmp(png_jmpbuf(s->png))) return false;
    png_init_io(s->png, s->file);
    png_read_info(s->png, s->info);
    return true;
}

// Expands the indices to RGB and the transparency to alpha.  Returns the number of passes, 0
// on failure.
int expandToRgba(PngState* s) {
    if (setjmp(png_jmpbuf(s->png))) return 0;
    png_set_expand(s->png);
    // Gives 1 for a plain file and 7 for an interlaced one. It has to precede
    // png_read_update_info, which fixes the row layout.
    const int passes = png_set_interlace_handling(s->png);
    png_read_update_info(s->png, s->info);
    return passes;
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

PaletteTransparency transparencyOf(PngState* s) {
    PaletteTransparency t;
    if (png_get_color_type(s->png, s->info) != PNG_COLOR_TYPE_PALETTE ||
        png_get_valid(s->png, s->info, PNG_INFO_tRNS) == 0) {
        return t;
    }
    t.present = true;
    png_colorp palette = nullptr;
    int entries = 0;
    // One coloured entry settles it, used by a pixel or not: (10,10,10) keeps gray, (10,10,11)
    // clears it.
    t.gray = true;
    if (png_get_PLTE(s->png, s->info, &palette, &entries) != 0) {
        for (int i = 0; i < entries; ++i) {
            if (palette[i].red != palette[i].green || palette[i].green != palette[i].blue) t.gray = false;
        }
    }
    return t;
}

}  // namespace

PaletteTransparency paletteTransparency(const std::string& fileName) {
    PngState state;
    if (!openAndReadInfo(&state, fileName.c_str())) return PaletteTransparency();
    return transparencyOf(&state);
}

PalettePngReader::PalettePngReader(const std::string& fileName) : state_(new PngState), fileName_(fileName) {
    PngState* s = state_.get();
    const auto fail = [&]() {
        throw std::runtime_error("PNG file '" + fileName_ + "' cannot be read: " + s->message);
    };
    if (!openAndReadInfo(s, fileName.c_str())) fail();
    // Must run before expandToRgba, after which the info no longer describes a palette.
    const PaletteTransparency t = transparencyOf(s);
    if (!t.present) throw std::runtime_error("PNG file '" + fileName_ + "' has no palette with transparency");
    gray_ = t.gray;
    width_ = static_cast<int>(png_get_image_width(s->png, s->info));
    height_ = static_cast<int>(png_get_image_height(s->png, s->info));
    const int passes = expandToRgba(s);
    if (passes == 0) fail();
    const size_t rowBytes = png_get_rowbytes(s->png, s->info);
    // readRow indexes four bytes per pixel, so a width of 5 must give exactly 20.
    if (rowBytes != static_cast<size_t>(width_) * 4) fail();
    row_.resize(rowBytes);
    // With a single pass image_ stays empty, which is how readRow knows to decode on demand.
    if (passes > 1) {
        // Interlaced rows come complete only after the last pass.
        image_.resize(rowBytes * static_cast<size_t>(height_));
        std::vector<png_bytep> rows(static_cast<size_t>(height_));
        for (int y = 0; y < height_; ++y) rows[y] = image_.data() + rowBytes * static_cast<size_t>(y);
        if (!readImage(s, rows.data())) fail();
    }
}

// Defined here because unique_ptr needs the complete PngState to delete it.
PalettePngReader::~PalettePngReader() = default;

void PalettePngReader::readRow(unsigned char* samples) {
    if (nextRow_ >= height_) throw std::runtime_error("PNG file '" + fileName_ + "': read past the last row");
    const unsigned char* rgba = nullptr;
    if (!image_.empty()) {
        rgba = image_.data() + row_.size() * static_cast<size_t>(nextRow_);
    } else {
        png_bytep row = row_.data();
        // libpng delivers rows strictly in order, in step with nextRow_, so rows cannot be skipped
        // or reread.
        if (!readRows(state_.get(), &row, 1)) {
            throw std::runtime_error("PNG file '" + fileName_ + "' cannot be read: " + state_->message);
        }
        rgba = row_.data();
    }
    ++nextRow_;
    if (!gray_) {
        std::memcpy(samples, rgba, row_.size());
        return;
    }
    for (int x = 0; x < width_; ++x) {
        // Red, green and blue are equal here, so red serves as gray: pixel 3 takes bytes 12 and 15
        // into samples 6 and 7.
        samples[2 * x] = rgba[4 * x];
        samples[2 * x + 1] = rgba[4 * x + 3];
    }
}

}  // namespace png_detail
