/*
 * Turns a fixture description into the bytes of a BMP file and writes them to disk. bmpBytes lays
 * out the headers, optional masks and palette, then appends the pixel data, which is either the
 * fixture's coded string unchanged or the rows that storedRows packs from the pixel callback.
 * Header fields go to absolute offsets, low byte first, in a string that must already be long
 * enough. The palette builders supply colour tables for indexed fixtures.
 */
#include "bmp_images.h"

#include <algorithm>
#include <fstream>
#include <stdexcept>

namespace {

void put16(std::string& s, size_t at, uint32_t v) {
    s[at] = static_cast<char>(v & 0xFF);
    s[at + 1] = static_cast<char>((v >> 8) & 0xFF);
}

void put32(std::string& s, size_t at, uint32_t v) {
    for (int i = 0; i < 4; ++i) s[at + i] = static_cast<char>((v >> (8 * i)) & 0xFF);
}

// The stored rows, bottom-up unless the file is top-down, each padded to 4 bytes.
std::string storedRows(const BmpFixture& b) {
    // Rounds the row up to whole 32-bit words: 5 pixels of 24 bits are 120 bits, so (120 + 31) /
    // 32 * 4 = 16 bytes.
    const size_t rowBytes = (static_cast<size_t>(b.width) * b.bits + 31) / 32 * 4;
    std::string data(rowBytes * b.height, '\0');
    for (int r = 0; r < b.height; ++r) {
        const int y = b.topDown ? r : b.height - 1 - r;
        std::string row(rowBytes, '\0');
        for (int x = 0; x < b.width; ++x) {
            const uint32_t v = b.pixel(x, y);
            if (b.bits < 8) {
                const int perByte = 8 / b.bits;
                // The leftmost pixel takes the high bits: at 4 bits x = 0 shifts by 4 and x = 1 by
                // 0. The value is not masked, so the callback must stay below 1 << bits or it
                // spills into a neighbour.
                const int shift = 8 - b.bits * (x % perByte + 1);
                row[x / perByte] = static_cast<char>(static_cast<unsigned char>(row[x / perByte]) | (v << shift));
            } else {
                for (int i = 0; i < b.bits / 8; ++i) row[x * (b.bits / 8) + i] = static_cast<char>((v >> (8 * i)) & 0xFF);
            }
        }
        data.replace(r * rowBytes, rowBytes, row);
    }
    return data;
}

}  // namespace

std::string bmpBytes(const BmpFixture& b) {
    const bool coded = b.compression == 1 || b.compression == 2 || b.compression == 4 || b.compression == 5;
    const std::string data = coded ? b.runLengthData : storedRows(b);
    // A 40-byte header has no mask fields, so three masks of 4 bytes follow it and push the
    // palette back by 12 bytes.
    const bool trailingMasks = b.headerSize == 40 && b.compression == 3;
    const size_t offset = 14 + b.headerSize + (trailingMasks ? 12 : 0) + 4 * b.palette.size();
    // Room for every field of the largest header; a smaller header keeps only its own part.
    std::string s(std::max<size_t>(offset, 14 + 124), '\0');
    s[0] = 'B';
    s[1] = 'M';
    put32(s, 2, static_cast<uint32_t>(offset + data.size()));
    put32(s, 10, static_cast<uint32_t>(offset));
    put32(s, 14, b.headerSize);
    put32(s, 18, static_cast<uint32_t>(b.width));
    // The cast keeps the two's complement pattern: a top-down height of 3 is stored as 0xFFFFFFFD.
    put32(s, 22, static_cast<uint32_t>(b.topDown ? -b.height : b.height));
    put16(s, 26, 1);
    put16(s, 28, static_cast<uint32_t>(b.bits));
    put32(s, 30, b.compression);
    put32(s, 34, static_cast<uint32_t>(data.size()));
    put32(s, 38, 2835);
    put32(s, 42, 2835);
    put32(s, 46, static_cast<uint32_t>(b.palette.size()));
    size_t at = 54;
    if (b.headerSize >= 108) {
        for (int c = 0; c < 4; ++c) put32(s, 54 + 4 * c, b.masks[c]);
        put32(s, 70, 0x73524742);  // 'sRGB'
    }
    if (trailingMasks) {
        for (int c = 0; c < 3; ++c) put32(s, at + 4 * c, b.masks[c]);
    }
    at = 14 + b.headerSize + (trailingMasks ? 12 : 0);
    for (const std::array<uint8_t, 3>& e : b.palette) {
        s[at++] = static_cast<char>(e[2]);
        s[at++] = static_cast<char>(e[1]);
        s[at++] = static_cast<char>(e[0]);
        s[at++] = 0;
    }
    // Drops what was written past the chosen header and palette, so that the pixel data starts
    // exactly at offset.
    s.resize(offset);
    return s + data;
}

void writeBmpFile(const std::string& path, const BmpFixture& bmp) {
    const std::string bytes = bmpBytes(bmp);
    std::ofstream out(path.c_str(), std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    if (!out) throw std::runtime_error("fixture: cannot write " + path);
}

std::vector<std::array<uint8_t, 3>> grayPalette() {
    std::vector<std::array<uint8_t, 3>> p(256);
    for (int i = 0; i < 256; ++i) p[i] = {{static_cast<uint8_t>(i), static_cast<uint8_t>(i), static_cast<uint8_t>(i)}};
    return p;
}

std::vector<std::array<uint8_t, 3>> colourPalette(int n) {
    std::vector<std::array<uint8_t, 3>> p(static_cast<size_t>(n));
    for (int i = 0; i < n; ++i) {
        // The casts wrap modulo 256: entry 100 is 44, 155, 188.
        p[i] = {{static_cast<uint8_t>(i * 3), static_cast<uint8_t>(255 - i), static_cast<uint8_t>(i * 7)}};
    }
    return p;
}
