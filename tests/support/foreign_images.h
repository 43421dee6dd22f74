// Image files as other tools write them, produced with libpng, libjpeg and libtiff directly:
// PNGs of every colour type, palette PNGs with transparency, VIFFs of any band count, CMYK and
// YCCK JPEGs, JPEGs with a JFIF density, bilevel and LogLuv TIFFs, TIFFs of layouts the program
// refuses, BMPs of any bit count, and GIFs written with giflib.
//
//   PalettePng p;                                // 3 x 2, entries 0..3, index (x + y) % 4
//   p.alphas = {0, 255, 128};                    // tRNS: entry 0 transparent, entry 3 opaque
//   writePalettePng(dir.file("p.png"), p);
#ifndef QUIVEN_TESTS_SUPPORT_FOREIGN_IMAGES_H
#define QUIVEN_TESTS_SUPPORT_FOREIGN_IMAGES_H

#include <array>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

struct PalettePng {
    int width = 3;
    int height = 2;
    int bitDepth = 8;  // 1, 2, 4 or 8
    bool interlaced = false;
    std::vector<std::array<uint8_t, 3>> palette = {{{10, 20, 30}}, {{40, 50, 60}}, {{70, 80, 90}}, {{200, 210, 220}}};
    std::vector<uint8_t> alphas;  // the tRNS chunk; none when empty
    int pixelsPerMetre = 0;       // pHYs in metres when not 0
    std::function<int(int x, int y)> index = [](int x, int y) { return (x + y) % 4; };
};
void writePalettePng(const std::string& path, const PalettePng& png);

// A gray, gray+alpha, RGB or RGBA PNG of any bit depth, written with libpng.
struct PngFixture {
    int width = 11;
    int height = 9;
    int colourType = 2;  // PNG_COLOR_TYPE_GRAY 0, _RGB 2, _GRAY_ALPHA 4, _RGB_ALPHA 6
    int bitDepth = 8;    // 1, 2, 4 (gray only), 8 or 16
    bool interlaced = false;
    std::vector<int> key;  // the tRNS colour key (gray, or red, green, blue); none when empty
    int xPixelsPerUnit = 0;  // pHYs when either is not 0
    int yPixelsPerUnit = 0;
    int resolutionUnit = 1;  // 1 metre, 0 unknown
    bool writeOffset = false;  // oFFs
    int xOffset = 0;
    int yOffset = 0;
    int offsetUnit = 0;  // 0 pixels, 1 micrometres
    std::vector<unsigned char> icc;  // iCCP when not empty
    // Channel c of (x, y) at the file's bit depth; reduced modulo 2^bitDepth.
    std::function<int(int x, int y, int c)> sample = [](int x, int y, int c) { return x * 37 + y * 101 + c * 53; };
};
void writePng(const std::string& path, const PngFixture& png);

// A VIFF file written by the image library's own encoder, with any number of 8-bit bands.
void writeViff(const std::string& path, int width, int height, int bands,
               const std::function<int(int x, int y, int band)>& sample);

// libjpeg colour spaces by name: "GRAY", "RGB", "CMYK", "YCCK".
struct JpegFixture {
    int width = 4;
    int height = 3;
    std::string colourSpace = "RGB";
    bool writeJfif = true;
    int densityUnit = 1;  // 0 aspect only, 1 per inch, 2 per centimetre
    int xDensity = 72;
    int yDensity = 72;
    std::vector<unsigned char> exif;  // an APP1 segment's bytes after its length; none when empty
    // Component c (0-based, in the input colour space: gray, RGB or CMYK) at (x, y).
    std::function<int(int x, int y, int c)> sample = [](int x, int y, int c) {
        return (x * 40 + y * 60 + c * 25) % 256;
    };
};
void writeJpeg(const std::string& path, const JpegFixture& jpeg);

// EXIF data as cameras write it, for JpegFixture::exif: "Exif\0\0", then a TIFF header in either
// byte order and IFD0 with XResolution and YResolution (RATIONAL numerator/denominator) and,
// when unit is not 0, ResolutionUnit (SHORT: 1 none, 2 inch, 3 centimetre).
struct ExifResolution {
    bool bigEndian = false;
    uint32_t xNumerator = 240, xDenominator = 1;
    uint32_t yNumerator = 240, yDenominator = 1;
    int unit = 2;
};
std::vector<unsigned char> exifData(const ExifResolution& exif);

// A 1-bit TIFF; bit(x, y) true is sample 1.
void writeBilevelTiff(const std::string& path, int width, int height, bool minIsWhite, bool tiled,
                      const std::function<bool(int x, int y)>& bit);

// A LogLuv TIFF (SGI log compression) from floating-point XYZ per pixel, written through
// libtiff's float interface; luminanceOnly writes LogL from Y alone.
void writeLogLuvTiff(const std::string& path, int width, int height, bool luminanceOnly,
                     const std::function<std::array<float, 3>(int x, int y)>& xyz);

// A TIFF of any layout with zero samples (for layouts that are refused).  A palette file gets
// a colour map.
struct RawTiff {
    int width = 4;
    int height = 2;
    int bitsPerSample = 8;
    int samplesPerPixel = 1;
    int photometric = 1;  // MINISBLACK
    int sampleFormat = 1;  // UINT
    int compression = 1;
    int planarConfig = 1;
};
void writeRawTiff(const std::string& path, const RawTiff& tiff);

// An uncompressed bottom-up BMP with a 40-byte information header and the given bit count;
// the pixel bytes are zero.
void writeBmp(const std::string& path, int width, int height, int bitsPerPixel);

std::vector<std::array<uint8_t, 3>> defaultGifPalette();  // 4 entries of colour

// A GIF89a file whose first image is a frame of indices into a colour map.  Rows are given
// from the top; an interlaced frame is stored in pass order.
struct GifFixture {
    int screenWidth = 0;  // 0: the frame's size
    int screenHeight = 0;
    int left = 0;  // the frame's place on the logical screen
    int top = 0;
    int width = 5;
    int height = 4;
    bool interlaced = false;
    bool localMap = false;  // the map as the image's own instead of the global one
    std::vector<std::array<uint8_t, 3>> palette = defaultGifPalette();  // 2, 4, ... 256 entries
    int transparentIndex = -1;  // a graphics control extension with this index when >= 0
    int frames = 1;             // frame k > 0 holds index (index(x, y) + k) % entries
    std::function<int(int x, int y)> index = [](int x, int y) { return (x + 2 * y) % 4; };
};
void writeGif(const std::string& path, const GifFixture& gif);

#endif
