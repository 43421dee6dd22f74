// Sun raster files built byte by byte, as other tools write them: any depth, type and colour
// map, rows padded to 16 bits, and the byte encoding of type 2.
//
//   SunRaster s;                   // 5 x 3, 8-bit gray, standard type
//   s.depth = 1;
//   writeSunRaster(dir.file("s.ras"), s);
#ifndef QUIVEN_TESTS_SUPPORT_SUN_RASTER_H
#define QUIVEN_TESTS_SUPPORT_SUN_RASTER_H

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

struct SunRaster {
    uint32_t width = 5;
    uint32_t height = 3;
    uint32_t depth = 8;  // bits per pixel
    uint32_t type = 1;   // 0 old, 1 standard, 2 byte-encoded, 3 RGB
    uint32_t mapType = 0;
    std::vector<uint8_t> map;  // all reds, then all greens, then all blues (for map type 1)
    bool padRows = true;       // false: rows as the image library writes them, unpadded
    bool lengthField = true;   // false: 0 in the length field, as old files have it
    // Byte b (0-based) of pixel (x, y) as stored: the pixel's value for depths 1 and 8, its
    // bytes in file order for depths 24 and 32.
    std::function<uint8_t(int x, int y, int b)> stored = [](int x, int y, int b) {
        return static_cast<uint8_t>((x * 37 + y * 11 + b * 71) % 256);
    };
};

// The whole file.
std::string sunRasterBytes(const SunRaster& sun);
void writeSunRaster(const std::string& path, const SunRaster& sun);

#endif
