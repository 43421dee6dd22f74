#include "io/header_guard.h"
#include "io/image_info.h"

#include <sys/stat.h>

#include <algorithm>
#include <cctype>
#include <climits>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <memory>
#include <sstream>
#include <stdexcept>
#include <vector>

namespace {

// Longer than any header a real file has, short enough to read at once.
const std::streamoff MaximumHeaderLength = 65536;

[[noreturn]] void refuse(const std::string& cause) { throw std::runtime_error(cause); }

double fileSize(const std::string& fileName) {
    struct stat status;
    return stat(fileName.c_str(), &status) == 0 ? static_cast<double>(status.st_size) : 0.0;
}

void checkRoom(double width, double height, double bytesNeeded, double bytesLeft) {
    if (bytesNeeded > bytesLeft) {
        std::ostringstream cause;
        cause.precision(20);
        cause << "the file declares " << width << "x" << height << " pixels, more than its " << bytesLeft
              << " bytes of pixel data can hold";
        refuse(cause.str());
    }
}

// A Radiance file, read as the library reads it, in pieces of at most 127 bytes up to a line
// feed: the program line, header lines up to "FORMAT=32-bit_rle_rgbe" (an empty one before it
// ends the header too early), then any lines up to "-Y height +X width".  The library goes on
// with an unset image size when any of that fails, so each failure is refused here.
void guardHdr(const std::string& fileName) {
    const std::unique_ptr<std::FILE, int (*)(std::FILE*)> file(std::fopen(fileName.c_str(), "rb"), &std::fclose);
    if (!file) return;  // the library reports it
    char line[128];
    const auto next = [&] {
        if (std::fgets(line, sizeof line, file.get()) == nullptr) refuse("the header ends before its image size");
        if (std::ftell(file.get()) > MaximumHeaderLength) refuse("the header is longer than 65536 bytes");
    };
    next();  // "#?" and the program name
    for (;;) {
        next();
        if (line[0] == '\0' || line[0] == '\n') refuse("the header has no FORMAT=32-bit_rle_rgbe line");
        if (std::strcmp(line, "FORMAT=32-bit_rle_rgbe\n") == 0) break;
    }
    long height = 0;
    long width = 0;
    do {
        next();
    } while (std::sscanf(line, "-Y %ld +X %ld", &height, &width) != 2);
    if (height <= 0 || width <= 0 || height > INT_MAX || width > INT_MAX) {
        refuse("the header declares an image size of " + std::to_string(width) + "x" + std::to_string(height));
    }
    // Run-length coded scanlines (widths 8 to 32767) take at least a 4-byte mark and two bytes
    // per run of up to 127 samples in each of the four components; other scanlines 4 bytes a
    // pixel.
    const bool coded = width >= 8 && width <= 32767;
    const double perLine = coded ? 4.0 + 8.0 * static_cast<double>((width + 126) / 127) : 4.0 * static_cast<double>(width);
    checkRoom(static_cast<double>(width), static_cast<double>(height), perLine * static_cast<double>(height),
              fileSize(fileName) - static_cast<double>(std::ftell(file.get())));
}

uint32_t littleEndian(const unsigned char* b) {
    return static_cast<uint32_t>(b[0]) | static_cast<uint32_t>(b[1]) << 8 | static_cast<uint32_t>(b[2]) << 16 |
           static_cast<uint32_t>(b[3]) << 24;
}

uint32_t bigEndian(const unsigned char* b) {
    return static_cast<uint32_t>(b[3]) | static_cast<uint32_t>(b[2]) << 8 | static_cast<uint32_t>(b[1]) << 16 |
           static_cast<uint32_t>(b[0]) << 24;
}

// The fixed-size header of a file, or false when the file is shorter (the library reports it).
bool readHeader(const std::string& fileName, unsigned char* header, std::streamsize size) {
    std::ifstream in(fileName.c_str(), std::ios::in | std::ios::binary);
    in.read(reinterpret_cast<char*>(header), size);
    return in.gcount() == size;
}

// A VIFF file: the 1024-byte header, its colour maps, then at least the samples of the first
// image, band after band (further images only add to that).  The library reads maps and pixels
// with no check that they were there, and allocates the maps first.
void guardViff(const std::string& fileName) {
    unsigned char h[1024];
    if (!readHeader(fileName, h, sizeof h)) refuse("the file ends inside its 1024-byte header");
    // Machine dependency 2 is the IEEE (big-endian) order, the others little-endian.
    const auto field = [&](int at) { return h[4] == 0x2 ? bigEndian(h + at) : littleEndian(h + at); };
    const double width = field(520);
    const double height = field(524);
    const double bands = field(560);
    double left = fileSize(fileName) - 1024.0;
    // Every map scheme but none (0) and cycling (2, refused) makes the library read a map of
    // its row size x column size entries for each band, of 1-, 2- or 4-byte integers or 4-byte
    // floats; other entry types it refuses first.
    const uint32_t mapScheme = field(572);
    double entryBytes = 0.0;
    switch (field(576)) {
        case 1: entryBytes = 1.0; break;
        case 2: entryBytes = 2.0; break;
        case 4: case 5: entryBytes = 4.0; break;
        default: break;
    }
    if (mapScheme != 0 && mapScheme != 2 && entryBytes > 0.0) {
        const double mapBytes = bands * field(580) * field(584) * entryBytes;
        if (mapBytes > left) {
            std::ostringstream cause;
            cause.precision(20);
            cause << "the file declares colour maps of " << mapBytes << " bytes, more than its " << left
                  << " bytes after the header can hold";
            refuse(cause.str());
        }
        left -= mapBytes;
    }
    double bitsPerSample = 0.0;
    switch (field(564)) {
        case 0: bitsPerSample = 1.0; break;
        case 1: bitsPerSample = 8.0; break;
        case 2: bitsPerSample = 16.0; break;
        case 4: case 5: bitsPerSample = 32.0; break;
        case 6: case 9: bitsPerSample = 64.0; break;
        case 10: bitsPerSample = 128.0; break;
        default: return;  // a type that the library refuses
    }
    // Rows of bits are padded to whole bytes.
    const double rowBytes = std::ceil(width * bitsPerSample / 8.0);
    checkRoom(width, height, rowBytes * height * bands, left);
}

// The bytes that the OpenEXR library reads for the value of an attribute of a type that it
// knows by a fixed layout, whatever the size field says; 0 for the other types, whose value it
// reads as the size field says.
int exrFixedValueBytes(const std::string& type) {
    static const struct {
        const char* type;
        int bytes;
    } Fixed[] = {{"box2i", 16}, {"box2f", 16}, {"chromaticities", 32}, {"compression", 1}, {"double", 8},
                 {"envmap", 1}, {"float", 4}, {"int", 4}, {"keycode", 28}, {"lineOrder", 1}, {"m33f", 36},
                 {"m33d", 72}, {"m44f", 64}, {"m44d", 128}, {"rational", 8}, {"tiledesc", 9}, {"timecode", 8},
                 {"v2i", 8}, {"v2f", 8}, {"v2d", 16}, {"v3i", 12}, {"v3f", 12}, {"v3d", 24}, {"deepImageState", 1}};
    for (const auto& f : Fixed) {
        if (type == f.type) return f.bytes;
    }
    return 0;
}

// What one header of an OpenEXR file says of its pixels.
struct ExrLayout {
    struct Channel {
        double bytes;  // per sample
        double xSampling;
        double ySampling;
    };
    bool hasWindow = false;
    double xMin = 0.0, yMin = 0.0, xMax = -1.0, yMax = -1.0;
    int compression = -1;
    std::vector<Channel> channels;
    bool hasTiles = false;
    double tileWidth = 0.0, tileHeight = 0.0;
    int levelMode = 0, roundingMode = 0;

    double width() const { return xMax - xMin + 1.0; }
    double height() const { return yMax - yMin + 1.0; }
    // The least number of bytes that lines of the given width and count hold uncompressed
    // (subsampled channels have samples only on every xSampling-th column and ySampling-th line).
    double bytes(double lineWidth, double lines) const {
        double total = 0.0;
        for (const Channel& c : channels) total += c.bytes * std::floor(lineWidth / c.xSampling) * std::floor(lines / c.ySampling);
        return total;
    }
};

// The scan lines that one chunk of data holds, by compression, and the most that the data of a
// chunk can grow to when it is uncompressed (deflate at most 1032:1, run lengths of 128 bytes in
// two; Huffman runs of 255 symbols in about ten bits; B44 blocks of 32 bytes in 3; DWA blocks of
// 64 samples in a few bytes that are deflated again).  0 for compressions that the library
// refuses.
double exrLinesPerChunk(int compression) {
    static const double Lines[] = {1, 1, 1, 16, 32, 16, 32, 32, 32, 256};
    return compression >= 0 && compression < 10 ? Lines[compression] : 0.0;
}

double exrMaximumRatio(int compression) {
    static const double Ratio[] = {1, 128, 1032, 1032, 1024, 1376, 11, 11, 66048, 66048};
    return compression >= 0 && compression < 10 ? Ratio[compression] : 0.0;
}

// A buffer that the library sizes by the declared chunk or tile, not by the data window, may be
// this much larger than the data in the file could ever fill.
const double ExrBufferAllowance = 64.0 * 1024 * 1024;

[[noreturn]] void refuseBlocks(const char* what, double width, double height, double bytesLeft) {
    std::ostringstream cause;
    cause.precision(20);
    cause << "the file declares " << what << " of " << width << "x" << height << " pixels, more than its " << bytesLeft
          << " bytes of pixel data can hold";
    refuse(cause.str());
}

// The data window, the chunks or tiles and the buffers that the library allocates for them
// must be what the data after the headers (dataBytes) can hold at the compression's best
// ratio; a chunk or tile larger than the window only within a fixed allowance.
void checkExrWindow(const ExrLayout& layout, double dataBytes) {
    const double width = layout.width();
    const double height = layout.height();
    const double lines = exrLinesPerChunk(layout.compression);
    if (!layout.hasWindow || width <= 0.0 || height <= 0.0 || lines == 0.0) return;  // the library refuses these
    const double most = exrMaximumRatio(layout.compression) * std::max(dataBytes, 0.0);
    checkRoom(width, height, layout.bytes(width, height) / exrMaximumRatio(layout.compression), dataBytes);
    if (layout.hasTiles) {
        const double tileWidth = std::min(layout.tileWidth, width);
        const double tileHeight = std::min(layout.tileHeight, height);
        if (layout.bytes(tileWidth, tileHeight) > most ||
            layout.bytes(layout.tileWidth, layout.tileHeight) > std::max(most, ExrBufferAllowance)) {
            refuseBlocks("tiles", layout.tileWidth, layout.tileHeight, dataBytes);
        }
    } else if (layout.bytes(width, lines) > std::max(most, ExrBufferAllowance)) {
        refuseBlocks("chunks", width, lines, dataBytes);
    }
}

// The number of tiles in all levels of a tiled file, as the library counts them for its table
// of tile offsets; 0 when the description is one that the library refuses.
double exrTileCount(const ExrLayout& layout) {
    if (layout.tileWidth <= 0.0 || layout.tileHeight <= 0.0) return 0.0;
    const auto levelSize = [&](double size, int level) {
        const double scaled = size / std::ldexp(1.0, level);
        return std::max(1.0, layout.roundingMode == 1 ? std::ceil(scaled) : std::floor(scaled));
    };
    const auto levels = [&](double size) {
        int n = 1;
        while (levelSize(size, n - 1) > 1.0) ++n;
        return n;
    };
    const double width = layout.width();
    const double height = layout.height();
    const auto tiles = [&](int lx, int ly) {
        return std::ceil(levelSize(width, lx) / layout.tileWidth) * std::ceil(levelSize(height, ly) / layout.tileHeight);
    };
    double count = 0.0;
    if (layout.levelMode == 0) {
        count = tiles(0, 0);
    } else if (layout.levelMode == 1) {
        for (int l = 0, n = levels(std::max(width, height)); l < n; ++l) count += tiles(l, l);
    } else if (layout.levelMode == 2) {
        for (int ly = 0, ny = levels(height); ly < ny; ++ly)
            for (int lx = 0, nx = levels(width); lx < nx; ++lx) count += tiles(lx, ly);
    }
    return count;
}

// The table of chunk offsets of a single-part file follows its header, then the chunks: each
// declares its data size before the data (after the first line of a scan-line chunk, or the
// tile's coordinates and levels), which must fit in the file, and the lines of a scan-line
// chunk must be what that size can hold.  The library rebuilds the table by walking the chunks
// in turn when an entry of it is 0; entries beyond the file it reports itself.
void checkExrChunks(std::ifstream& in, const ExrLayout& layout, bool tiled, double size) {
    const double width = layout.width();
    const double height = layout.height();
    const double lines = exrLinesPerChunk(layout.compression);
    if (!layout.hasWindow || width <= 0.0 || height <= 0.0 || lines == 0.0) return;
    const double chunks = tiled ? exrTileCount(layout) : std::ceil(height / lines);
    if (chunks <= 0.0) return;
    const double tableStart = static_cast<double>(in.tellg());
    const double headerBytes = tiled ? 20.0 : 8.0;
    // Each chunk takes its entry in the table and its own header; only the first level of a
    // tiled file must be there.
    const double needed = tiled ? 8.0 * chunks + headerBytes * std::ceil(width / layout.tileWidth) *
                                                     std::ceil(height / layout.tileHeight)
                                : (8.0 + headerBytes) * chunks;
    if (needed > size - tableStart) {
        std::ostringstream cause;
        cause.precision(20);
        cause << "the file declares " << width << "x" << height << " pixels in " << chunks << (tiled ? " tiles" : " chunks")
              << ", more than its " << size - tableStart << " bytes after the header can hold";
        refuse(cause.str());
    }
    const double dataStart = tableStart + 8.0 * chunks;
    checkExrWindow(layout, size - dataStart);
    // The table is read whole first; a damaged chunk header fails the file.
    std::vector<uint64_t> offsets(static_cast<size_t>(chunks));
    for (uint64_t& offset : offsets) {
        unsigned char b[8];
        in.read(reinterpret_cast<char*>(b), sizeof b);
        offset = static_cast<uint64_t>(littleEndian(b)) | static_cast<uint64_t>(littleEndian(b + 4)) << 32;
    }
    bool complete = true;
    for (const uint64_t offset : offsets) complete = complete && offset != 0;
    const auto chunkAt = [&](double at, double index, bool indexed) {
        // The chunk's data size, which must fit in the file; false when its header does not.
        if (at + headerBytes > size) return false;
        in.clear();
        in.seekg(static_cast<std::streamoff>(at + headerBytes - 4.0));
        unsigned char b[4];
        if (!in.read(reinterpret_cast<char*>(b), sizeof b)) return false;
        const double stored = static_cast<int32_t>(littleEndian(b));
        const double left = size - at - headerBytes;
        std::ostringstream cause;
        cause.precision(20);
        if (stored < 0.0 || stored > left) {
            cause << "chunk " << index << " declares " << stored << " bytes, more than the " << left
                  << " bytes left in the file";
            refuse(cause.str());
        }
        if (!tiled && indexed) {
            const double chunkLines = std::min(lines, height - index * lines);
            if (layout.bytes(width, chunkLines) > stored * exrMaximumRatio(layout.compression)) {
                cause << "chunk " << index << " holds " << stored << " bytes, too few for its " << width << "x"
                      << chunkLines << " pixels";
                refuse(cause.str());
            }
        }
        return true;
    };
    if (complete) {
        for (size_t i = 0; i < offsets.size(); ++i) {
            if (static_cast<double>(offsets[i]) >= dataStart) chunkAt(static_cast<double>(offsets[i]), static_cast<double>(i), true);
        }
    } else {
        double at = dataStart;
        for (double i = 0.0; i < chunks && chunkAt(at, i, false); ++i) {
            in.clear();
            in.seekg(static_cast<std::streamoff>(at + headerBytes - 4.0));
            unsigned char b[4];
            in.read(reinterpret_cast<char*>(b), sizeof b);
            at += headerBytes + littleEndian(b);
        }
    }
}

// An OpenEXR file: the magic number, the version with its flags, then one header (several for
// a multi-part file, closed by an empty one) of attributes up to an empty name: a name and a
// type name, each ending in a zero byte, a 32-bit little-endian size and the value.  The
// library allocates what a size (or a preview's pixel count) declares before it reads the
// value, so each must fit in what the file has left.  The walk takes the bytes of each value
// as the library does: a value of a fixed layout or a channel list by its layout, others by
// the size field.  It keeps what sizes the pixel data (data window, compression, channels,
// tiles), which the library allocates line and tile buffers for before it reads any data.
void guardExr(const std::string& fileName) {
    std::ifstream in(fileName.c_str(), std::ios::in | std::ios::binary);
    unsigned char start[8];
    if (!in.read(reinterpret_cast<char*>(start), sizeof start)) return;  // the library reports it
    const bool tiled = (start[5] & 0x02) != 0;
    const bool deep = (start[5] & 0x08) != 0;
    const bool multiPart = (start[5] & 0x10) != 0;
    const double size = fileSize(fileName);
    // Longer than the longest name that a file may hold (255 bytes with long names).
    const int MaximumName = 256;
    const auto text = [&](std::string& out) {
        out.clear();
        for (int c = in.get(); c != 0; c = in.get()) {
            if (c == EOF) refuse("the file ends inside its header");
            if (static_cast<int>(out.size()) >= MaximumName) refuse("the header holds a name longer than 255 bytes");
            out += std::isprint(c) ? static_cast<char>(c) : '?';  // for a message of one line
        }
    };
    const auto word = [&] {
        unsigned char b[4];
        if (!in.read(reinterpret_cast<char*>(b), sizeof b)) refuse("the file ends inside its header");
        return littleEndian(b);
    };
    const auto number = [&] { return static_cast<double>(static_cast<int32_t>(word())); };
    const auto fits = [&](const std::string& name, double bytes) {
        const double left = size - static_cast<double>(in.tellg());
        if (bytes > left) {
            std::ostringstream cause;
            cause.precision(20);
            cause << "the header attribute \"" << name << "\" declares " << bytes << " bytes, more than the " << left
                  << " bytes left in the file";
            refuse(cause.str());
        }
    };
    std::string name;
    std::string type;
    std::string channel;
    std::vector<ExrLayout> layouts(1);
    for (;;) {
        text(name);
        if (name.empty()) {
            // The end of a header; a multi-part file's list of headers ends with an empty one.
            if (!multiPart || in.peek() == 0 || in.peek() == EOF) break;
            layouts.emplace_back();
            continue;
        }
        ExrLayout& layout = layouts.back();
        text(type);
        const int32_t length = static_cast<int32_t>(word());
        if (type == "chlist") {
            // Channels of a name and 16 bytes each (pixel type, linear flag and reserved bytes,
            // x and y sampling), up to an empty name.
            for (text(channel); !channel.empty(); text(channel)) {
                const uint32_t pixelType = word();
                word();
                const double xSampling = number();
                const double ySampling = number();
                if (name == "channels") {
                    layout.channels.push_back({pixelType == 1 ? 2.0 : 4.0, std::max(xSampling, 1.0), std::max(ySampling, 1.0)});
                }
            }
        } else if (type == "preview") {
            const double width = word();
            const double height = word();
            fits(name, 4.0 * width * height);
            in.seekg(static_cast<std::streamoff>(4.0 * width * height), std::ios::cur);
        } else if (type == "box2i" && name == "dataWindow") {
            layout.hasWindow = true;
            layout.xMin = number();
            layout.yMin = number();
            layout.xMax = number();
            layout.yMax = number();
        } else if (type == "compression" && name == "compression") {
            layout.compression = in.get();
        } else if (type == "tiledesc" && name == "tiles") {
            layout.hasTiles = true;
            layout.tileWidth = word();
            layout.tileHeight = word();
            const int mode = in.get();
            layout.levelMode = mode & 0x0f;
            layout.roundingMode = mode >> 4 & 0x0f;
        } else if (const int fixed = exrFixedValueBytes(type)) {
            in.seekg(fixed, std::ios::cur);
        } else {
            fits(name, length < 0 ? 4294967296.0 + length : length);
            in.seekg(length, std::ios::cur);
        }
        if (!in) refuse("the file ends inside its header");
    }
    if (deep) return;  // no flat image to read
    if (multiPart) {
        // Each part's chunks come after all headers; its table holds at least one entry a chunk.
        if (in.peek() == 0) in.get();
        const double dataBytes = size - static_cast<double>(in.tellg());
        for (const ExrLayout& layout : layouts) checkExrWindow(layout, dataBytes);
        return;
    }
    // A single-part file's tiles attribute counts only when its version says it is tiled.
    ExrLayout& layout = layouts.front();
    layout.hasTiles = tiled && layout.hasTiles;
    if (tiled && !layout.hasTiles) return;  // the library refuses it
    checkExrChunks(in, layout, tiled, size);
}

}  // namespace

void guardHeader(const std::string& fileName, const unsigned char* firstBytes, size_t count) {
    if (count >= 2 && firstBytes[0] == '#' && firstBytes[1] == '?') {
        guardHdr(fileName);
    } else if (count >= 2 && firstBytes[0] == 0xab && firstBytes[1] == 0x01) {
        guardViff(fileName);
    } else if (count >= 4 && std::memcmp(firstBytes, "\x76\x2f\x31\x01", 4) == 0) {
        guardExr(fileName);
    }
}
