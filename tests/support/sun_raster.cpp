/*
 * Turns a SunRaster description into the bytes of a file, in memory first and then on disk. The
 * rows are packed before the header is built, because the header's length word counts the pixel
 * data after any byte encoding. Header, colour map and pixels are joined last.
 */
#include "sun_raster.h"

#include <fstream>

namespace {

void bigEndian32(std::string& out, uint32_t v) {
    for (int i = 3; i >= 0; --i) out += static_cast<char>((v >> (8 * i)) & 0xFF);
}

// Sun's byte encoding: runs of 3 or more (and every 0x80) as 0x80 count-1 value, other bytes as
// they are.  Runs go on across rows.
std::string byteEncoded(const std::string& data) {
    std::string out;
    for (size_t i = 0; i < data.size();) {
        // A run stops at 256 because its length less one has to fit in a single byte.
        size_t run = 1;
        while (i + run < data.size() && data[i + run] == data[i] && run < 256) ++run;
        const char value = data[i];
        if (run >= 3 || static_cast<unsigned char>(value) == 0x80) {
            if (run == 1) {
                out += "\x80";
                // The null byte is appended as a char, since a string literal would end at it.
                out += '\0';
            } else {
                out += "\x80";
                out += static_cast<char>(run - 1);
                out += value;
            }
            i += run;
        } else {
            out += value;
            ++i;
        }
    }
    return out;
}

}  // namespace

std::string sunRasterBytes(const SunRaster& s) {
    const uint64_t rowBits = static_cast<uint64_t>(s.width) * s.depth;
    // Width 5 at depth 8 is 40 bits a row: 6 bytes padded, 5 unpadded.
    const size_t rowBytes = static_cast<size_t>(s.padRows ? (rowBits + 15) / 16 * 2 : (rowBits + 7) / 8);
    std::string pixels;
    for (uint32_t y = 0; y < s.height; ++y) {
        std::string row(rowBytes, '\0');
        for (uint32_t x = 0; x < s.width; ++x) {
            if (s.depth == 1) {
                // The leftmost pixel takes the high bit: x = 0 sets 0x80, x = 7 sets 0x01.
                if (s.stored(x, y, 0) & 1) row[x / 8] = static_cast<char>(row[x / 8] | (0x80 >> (x % 8)));
            } else {
                const uint32_t bytes = s.depth / 8;
                for (uint32_t b = 0; b < bytes; ++b) row[x * bytes + b] = static_cast<char>(s.stored(x, y, b));
            }
        }
        pixels += row;
    }
    if (s.type == 2) pixels = byteEncoded(pixels);
    std::string out;
    for (uint32_t v : {0x59a66a95u, s.width, s.height, s.depth, s.lengthField ? static_cast<uint32_t>(pixels.size()) : 0u,
                       s.type, s.mapType, static_cast<uint32_t>(s.map.size())}) {
        bigEndian32(out, v);
    }
    out.append(s.map.begin(), s.map.end());
    return out + pixels;
}

void writeSunRaster(const std::string& path, const SunRaster& sun) {
    std::ofstream out(path.c_str(), std::ios::binary | std::ios::trunc);
    out << sunRasterBytes(sun);
}
