// Palette PNG files with transparency (a tRNS chunk), which VIGRA's codec reads as opaque RGB:
// our own reading over libpng gives them their alpha (internal to src/io).
#ifndef QUIVEN_IO_PNG_PALETTE_H
#define QUIVEN_IO_PNG_PALETTE_H

#include <memory>
#include <string>
#include <vector>

namespace png_detail {

struct PaletteTransparency {
    bool present = false;  // palette indices with a tRNS chunk
    bool gray = false;     // every palette entry is gray
};

// What the header of a PNG file says; nothing present when it cannot be read.
PaletteTransparency paletteTransparency(const std::string& fileName);

struct PngState;

// The rows of such a file from the top, as 8-bit samples: gray and alpha for a gray palette,
// RGB and alpha otherwise.  Transparent entries have alpha 0, entries beyond the tRNS chunk 255.
class PalettePngReader {
public:
    explicit PalettePngReader(const std::string& fileName);
    ~PalettePngReader();
    int width() const { return width_; }
    int height() const { return height_; }
    int bands() const { return gray_ ? 2 : 4; }
    // width() * bands() samples, the bands of a pixel together.
    void readRow(unsigned char* samples);

private:
    std::unique_ptr<PngState> state_;
    std::string fileName_;
    int width_ = 0;
    int height_ = 0;
    bool gray_ = false;
    int nextRow_ = 0;
    std::vector<unsigned char> row_;    // one expanded RGBA row
    std::vector<unsigned char> image_;  // the whole expanded image of an interlaced file
};

}  // namespace png_detail

#endif
