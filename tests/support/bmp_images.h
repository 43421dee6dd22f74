// BMP files built byte by byte, in every layout that other programs write: palette, 16-, 24- and
// 32-bit, bit fields, run-length coded, bottom-up or top-down, with the 40-, 108- or 124-byte
// information header.  Independent of the program's own BMP code.
//
//   BmpFixture b;                                  // 5 x 3, 24 bits, bottom-up, 40-byte header
//   b.bits = 32; b.compression = 3; b.headerSize = 124;
//   b.masks = {0xFF0000, 0xFF00, 0xFF, 0xFF000000};
//   b.pixel = [](int x, int y) { return 0x80000000u | (x * 40u << 16) | (y * 50u); };
//   writeBmpFile(dir.file("a.bmp"), b);
#ifndef QUIVEN_TESTS_SUPPORT_BMP_IMAGES_H
#define QUIVEN_TESTS_SUPPORT_BMP_IMAGES_H

#include <array>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

struct BmpFixture {
    int width = 5;
    int height = 3;
    bool topDown = false;  // a negative height in the header
    int bits = 24;
    uint32_t compression = 0;  // 0 none, 1 RLE8, 2 RLE4, 3 bit fields, ...
    uint32_t headerSize = 40;
    // Red, green, blue and alpha masks: in a 108- or 124-byte header all four; with bit fields
    // in a 40-byte header the first three, after the header.
    std::array<uint32_t, 4> masks{{0, 0, 0, 0}};
    // RGB palette entries; biClrUsed is their number (0 when empty).
    std::vector<std::array<uint8_t, 3>> palette;
    // The stored value of the pixel (x, y from the top): an index, a 16- or 32-bit word, or
    // 0xRRGGBB for 24 bits.  Unused for coded files.
    std::function<uint32_t(int x, int y)> pixel = [](int x, int y) {
        return static_cast<uint32_t>(x * 40) << 16 | static_cast<uint32_t>(y * 60) << 8 | static_cast<uint32_t>(x + y);
    };
    // The pixel data of a coded file (RLE8, RLE4, JPEG or PNG), as stored.
    std::string runLengthData;
};

// The bytes of the file; bfSize and biSizeImage are right.
std::string bmpBytes(const BmpFixture& bmp);
void writeBmpFile(const std::string& path, const BmpFixture& bmp);

// 256 gray entries 0..255, and a colour palette of n entries (entry i: i * 3, 255 - i, i * 7).
std::vector<std::array<uint8_t, 3>> grayPalette();
std::vector<std::array<uint8_t, 3>> colourPalette(int n);

#endif
