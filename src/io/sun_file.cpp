/*
 * Decodes Sun raster files into rows of 8-bit gray or RGB samples and writes such rows back as
 * uncompressed files of the standard type. The header query and the row reader both go through
 * readLayout, which checks header and colour map against the file's size and leaves the stream at
 * the first pixel byte, so they refuse the same headers. Rows then come strictly in order: the
 * stored bytes are fetched or decoded from runs, then expanded into samples. Failures are thrown,
 * with a separate exception type for variants that are not supported.
 */
#include "io/sun_file.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <climits>
#include <cstdint>
#include <cstring>
#include <fstream>
#include <stdexcept>
#include <string>
#include <vector>

#include "io/eight_bit_rows.h"
#include "io/image_info.h"

namespace {

const uint32_t Magic = 0x59a66a95u;
const std::streamsize HeaderBytes = 32;

enum Type : uint32_t { Old = 0, Standard = 1, ByteEncoded = 2, FormatRgb = 3 };
// readLayout refuses every value above RawMap, so RawMap has to stay the largest.
enum MapType : uint32_t { NoMap = 0, EqualRgb = 1, RawMap = 2 };

// Each byte is widened before its shift, because a byte of 0x80 or more shifted by 24 would not
// fit a signed int.
uint32_t bigEndian(const unsigned char* b) {
    return static_cast<uint32_t>(b[0]) << 24 | static_cast<uint32_t>(b[1]) << 16 | static_cast<uint32_t>(b[2]) << 8 |
           static_cast<uint32_t>(b[3]);
}

[[noreturn]] void damaged(const std::string& cause) { throw std::runtime_error(cause); }

// The argument completes a sentence: "with 4 bits per pixel" gives "Sun raster with 4 bits per
// pixel is not supported".
[[noreturn]] void unsupported(const std::string& what) {
    throw UnsupportedImageVariant("Sun raster " + what + " is not supported");
}

// What the header and the colour map say, checked against what the file holds; the stream
// stands at the first byte of the pixel data.
struct SunLayout {
    uint32_t width = 0;
    uint32_t height = 0;
    uint32_t depth = 0;
    uint32_t type = Standard;
    uint64_t rowBytes = 0;  // as stored (or, run-length coded, as decoded)
    bool mapped = false;    // 1 or 8 bits through an RGB colour map
    // Red, green and blue tables of equal length, at most 2^depth entries each; empty unless
    // mapped.
    std::vector<unsigned char> map[3];
    uint64_t dataBytes = 0;  // from the start of the pixel data to the end of the file

    int bands() const { return depth == 24 || depth == 32 || mapped ? 3 : 1; }
};

SunLayout readLayout(std::filebuf& in) {
    SunLayout l;
    // The end position is the file's size. A failed seek gives -1, which the header check below
    // refuses as too short.
    const std::streamoff end = in.pubseekoff(0, std::ios::end, std::ios::in);
    in.pubseekpos(0, std::ios::in);
    unsigned char h[HeaderBytes];
    if (end < HeaderBytes || in.sgetn(reinterpret_cast<char*>(h), HeaderBytes) != HeaderBytes) {
        damaged("the file ends within its 32-byte header");
    }
    if (bigEndian(h) != Magic) damaged("the file is not a Sun raster file");
    l.width = bigEndian(h + 4);
    l.height = bigEndian(h + 8);
    l.depth = bigEndian(h + 12);
    // Used only to recognise unpadded rows; how much data there is comes from the file's size.
    const uint32_t length = bigEndian(h + 16);
    l.type = bigEndian(h + 20);
    const uint32_t mapType = bigEndian(h + 24);
    const uint32_t mapLength = bigEndian(h + 28);

    if (l.type != Old && l.type != Standard && l.type != ByteEncoded && l.type != FormatRgb) {
        unsupported("of type " + std::to_string(l.type));
    }
    if (l.depth != 1 && l.depth != 8 && l.depth != 24 && l.depth != 32) {
        unsupported("with " + std::to_string(l.depth) + (l.depth == 1 ? " bit" : " bits") + " per pixel");
    }
    if (mapType > RawMap) unsupported("with colour map type " + std::to_string(mapType));
    const bool indexed = l.depth <= 8;
    // A raw map of length 0 passes, and the pixels are then read as having no map.
    if (indexed && mapType == RawMap && mapLength > 0) unsupported("with a raw colour map");
    if (l.width == 0 || l.height == 0) {
        damaged("the header declares an empty image of " + std::to_string(l.width) + "x" + std::to_string(l.height) +
                " pixels");
    }
    // Every row is handed on as width * bands samples counted in an int.
    if (l.width > INT_MAX / 4 || l.height > INT_MAX) {
        // The limit of a quarter of INT_MAX leaves room for three samples per pixel: 536870911
        // pixels make 1610612733 samples.
        damaged("the header declares " + std::to_string(l.width) + "x" + std::to_string(l.height) +
                " pixels, more than can be read");
    }

    const uint64_t left = static_cast<uint64_t>(end) - HeaderBytes;
    // Checked before the map is allocated, so a false length cannot ask for more memory than the
    // file has bytes, and before the subtraction for dataBytes, which would otherwise wrap.
    if (mapLength > left) {
        damaged("the file ends within its colour map of " + std::to_string(mapLength) + " bytes");
    }
    // An RGB map of length 0 counts as no map, so those pixels come out as gray.
    if (indexed && mapType == EqualRgb && mapLength > 0) {
        if (mapLength % 3 != 0) damaged("the colour map's length " + std::to_string(mapLength) + " is not a multiple of 3");
        std::vector<unsigned char> bytes(mapLength);
        if (in.sgetn(reinterpret_cast<char*>(bytes.data()), mapLength) != static_cast<std::streamsize>(mapLength)) {
            damaged("the file ends within its colour map");
        }
        // Entries beyond those that the pixels can index are never used.
        const uint32_t entries = mapLength / 3;
        // With 1-bit pixels and a 768-byte map, entries is 256 but usable is 2. A map may also be
        // shorter than the depth allows; expandRow then checks each index.
        const uint32_t usable = std::min<uint32_t>(entries, 1u << l.depth);
        // The map holds all reds, then all greens, then all blues, so the offsets step by the full
        // entry count, not by usable.
        for (int c = 0; c < 3; ++c) l.map[c].assign(bytes.begin() + c * entries, bytes.begin() + c * entries + usable);
        l.mapped = true;
    } else {
        // A colour map of a 24- or 32-bit file does not apply to its pixels.
        in.pubseekpos(HeaderBytes + static_cast<std::streamoff>(mapLength), std::ios::in);
    }
    l.dataBytes = left - mapLength;

    // 64 bits are enough for the sizes below: the limits above keep a row under 2^31 bytes and the
    // height under 2^31.
    const uint64_t rowBits = static_cast<uint64_t>(l.width) * l.depth;
    // Rounded up to whole 16-bit units: 3 pixels of 24 bits are 72 bits, so 10 bytes padded and 9
    // unpadded.
    const uint64_t padded = (rowBits + 15) / 16 * 2;
    const uint64_t unpadded = (rowBits + 7) / 8;
    l.rowBytes = padded;
    const uint64_t height = l.height;
    if (l.type == ByteEncoded) {
        // A run takes at least 3 bytes for 256 bytes of rows.
        if ((padded * height + 255) / 256 * 3 > l.dataBytes) {
            damaged("the file declares " + std::to_string(l.width) + "x" + std::to_string(l.height) + " pixels, more than its " +
                    std::to_string(l.dataBytes) + " bytes of run-length coded pixel data can hold");
        }
    } else {
        // The image library writes unpadded rows and a length field that counts them.
        if (padded != unpadded && length == unpadded * height) l.rowBytes = unpadded;
        // Only a shortage is refused; bytes after the last row are left unread.
        if (l.rowBytes * height > l.dataBytes) {
            damaged("the file declares " + std::to_string(l.width) + "x" + std::to_string(l.height) + " pixels, more than its " +
                    std::to_string(l.dataBytes) + " bytes of pixel data can hold");
        }
    }
    return l;
}

void openFile(std::filebuf& in, const std::string& fileName) {
    // Cleared first, so that an error left from an earlier call is not reported as the cause.
    errno = 0;
    if (in.open(fileName.c_str(), std::ios::in | std::ios::binary) == nullptr) {
        damaged(errno != 0 ? std::strerror(errno) : "the file cannot be opened");
    }
}

// Hands out rows from the top, one per call. The pointer from readRawRow refers to row_, which the
// next call of either read method overwrites.
class SunRasterReader : public ImageRowReader {
public:
    explicit SunRasterReader(const std::string& fileName) {
        openFile(in_, fileName);
        layout_ = readLayout(in_);
        // The casts lose nothing, since readLayout has bounded both sizes.
        width_ = static_cast<int>(layout_.width);
        height_ = static_cast<int>(layout_.height);
        bands_ = layout_.bands();
        pixelType_ = "UINT8";
        stored_.resize(static_cast<size_t>(layout_.rowBytes));
        row_.resize(static_cast<size_t>(width_) * static_cast<size_t>(bands_));
    }

    const void* readRawRow() override {
        if (nextRow_ >= height_) damaged("read past the last row");
        if (layout_.type == ByteEncoded) {
            decodeRow();
        } else if (in_.sgetn(reinterpret_cast<char*>(stored_.data()), static_cast<std::streamsize>(stored_.size())) !=
                   static_cast<std::streamsize>(stored_.size())) {
            damaged("the file ends within row " + std::to_string(nextRow_));
        }
        expandRow();
        // Advanced only once the row is complete, so messages raised while decoding or expanding
        // name the current row, counted from 0.
        ++nextRow_;
        return row_.data();
    }

    // Shares the row position with readRawRow, so each row is delivered by one of the two, not
    // both.
    void readRow(double* samples) override {
        readRawRow();
        for (size_t i = 0; i < row_.size(); ++i) samples[i] = row_[i];
    }

private:
    // Byte-encoded data: 0x80 0 is one byte 0x80, 0x80 n v is n + 1 bytes v, every other byte
    // itself.  Runs go on across rows.
    void decodeRow() {
        size_t filled = 0;
        while (filled < stored_.size()) {
            // What is left of a run goes out before another code is read. With 4-byte rows, 0x80 5
            // v stands for six bytes v: four fill this row, runLeft_ stays 2, and the next row
            // starts with those two.
            if (runLeft_ > 0) {
                const size_t n = std::min<size_t>(runLeft_, stored_.size() - filled);
                std::memset(stored_.data() + filled, runValue_, n);
                filled += n;
                runLeft_ -= n;
                continue;
            }
            const int b = nextCoded();
            if (b != 0x80) {
                stored_[filled++] = static_cast<unsigned char>(b);
                continue;
            }
            const int count = nextCoded();
            if (count == 0) {
                stored_[filled++] = 0x80;
            } else {
                runValue_ = static_cast<unsigned char>(nextCoded());
                // Only noted here; the next pass of the loop copies it. Counts of 1 to 255 give
                // runs of 2 to 256 bytes.
                runLeft_ = static_cast<size_t>(count) + 1;
            }
        }
    }
    int nextCoded() {
        // sbumpc gives bytes as 0 to 255, so a data byte 0xFF is not mistaken for the end of the
        // file.
        const int b = in_.sbumpc();
        if (b == std::char_traits<char>::eof()) {
            damaged("the run-length coded data ends within row " + std::to_string(nextRow_));
        }
        return b;
    }

    void expandRow() {
        const SunLayout& l = layout_;
        const unsigned char* s = stored_.data();
        unsigned char* d = row_.data();
        const size_t width = l.width;
        if (l.depth == 24 || l.depth == 32) {
            // Blue first, except in files of the RGB type; 32-bit pixels lead with a pad byte.
            const size_t step = l.depth / 8;
            const size_t pad = l.depth == 32 ? 1 : 0;
            const bool rgb = l.type == FormatRgb;
            for (size_t x = 0; x < width; ++x, s += step, d += 3) {
                // For a 32-bit pixel stored as 0, 10, 20, 30 in a file not of the RGB type, pad is
                // 1 and the result is red 30, green 20, blue 10.
                d[0] = s[pad + (rgb ? 0 : 2)];
                d[1] = s[pad + 1];
                d[2] = s[pad + (rgb ? 2 : 0)];
            }
            return;
        }
        for (size_t x = 0; x < width; ++x) {
            // The leftmost pixel is the highest bit: pixel 10 is in byte 1, shifted right by 5.
            const unsigned index = l.depth == 8 ? s[x] : (s[x / 8] >> (7 - x % 8)) & 1u;
            if (!l.mapped) {
                // Without a map a set bit is black (0) and a clear bit white (255), while 8-bit
                // values are gray levels already.
                d[x] = l.depth == 8 ? static_cast<unsigned char>(index) : index != 0 ? 0 : 255;
                continue;
            }
            // The three tables have the same length, so testing the red one covers all.
            if (index >= l.map[0].size()) {
                damaged("pixel " + std::to_string(x) + "," + std::to_string(nextRow_) + " refers to entry " +
                        std::to_string(index) + " of a colour map of " + std::to_string(l.map[0].size()) + " entries");
            }
            for (int c = 0; c < 3; ++c) d[3 * x + c] = l.map[c][index];
        }
    }

    std::filebuf in_;
    SunLayout layout_;
    int nextRow_ = 0;
    std::vector<unsigned char> stored_;  // one row as stored (decoded from its runs)
    std::vector<unsigned char> row_;     // width * bands samples
    size_t runLeft_ = 0;                 // bytes of a run that belong to the next rows
    unsigned char runValue_ = 0;
};

}  // namespace

// The count is tested first because bigEndian reads four bytes.
bool isSunRaster(const unsigned char* firstBytes, std::size_t count) {
    return count >= 4 && bigEndian(firstBytes) == Magic;
}

OwnFormatHeader readSunRasterHeader(const std::string& fileName) {
    std::filebuf in;
    openFile(in, fileName);
    // No pixel data is decoded here, so a broken run or an index beyond the map shows only when
    // the rows are read.
    const SunLayout l = readLayout(in);
    OwnFormatHeader header;
    header.pixelType = "UINT8";
    header.width = static_cast<int>(l.width);
    header.height = static_cast<int>(l.height);
    header.bands = l.bands();
    return header;
}

std::unique_ptr<ImageRowReader> openSunRasterReader(const std::string& fileName) {
    return std::unique_ptr<ImageRowReader>(new SunRasterReader(fileName));
}

namespace {

void putBigEndian(unsigned char* b, uint32_t v) {
    for (int i = 0; i < 4; ++i) b[i] = static_cast<unsigned char>(v >> (24 - 8 * i));
}

// Rows padded to 16 bits, as every reader expects them.
uint64_t writtenRowBytes(int width, int bands) { return (static_cast<uint64_t>(width) * bands + 1) / 2 * 2; }

}  // namespace

// Alpha counts as one more band, so gray with alpha (2) and RGB with alpha (4) are refused by the
// writer's constructor. The pixel type is not consulted; samples are taken as 8-bit.
std::unique_ptr<OwnRowWriter> openSunRasterWriter(const vigra::ImageExportInfo& info, int width, int height,
                                                  int colourBands, bool alpha, const std::string&) {
    return std::unique_ptr<OwnRowWriter>(
        new SunRasterFileWriter(info.getFileName(), width, height, colourBands + (alpha ? 1 : 0)));
}

// The data's size is a 32-bit field.
std::string sunRasterSizeRefusal(int width, int height, int bands) {
    // An empty result means that the image fits. Padding counts too: 3 RGB pixels take 10 bytes a
    // row, not 9.
    if (writtenRowBytes(width, bands) * static_cast<uint64_t>(height) <= 0xFFFFFFFFu) return std::string();
    return "an image of " + std::to_string(width) + "x" + std::to_string(height) +
           " pixels is too large for a Sun raster file";
}

// Every refusal comes before create is called, and the header is put before any row can be stored.
SunRasterFileWriter::SunRasterFileWriter(const std::string& fileName, int width, int height, int bands)
    : OwnFileWriter(width, height, bands) {
    if (width <= 0 || height <= 0 || (bands != 1 && bands != 3)) {
        throw std::invalid_argument("a Sun raster file holds no image of that size or band count");
    }
    // Has to follow the check for positive sizes, since the size calculation converts them to
    // unsigned.
    const std::string refusal = sunRasterSizeRefusal(width, height, bands);
    if (!refusal.empty()) throw std::runtime_error(refusal);
    const uint64_t rowBytes = writtenRowBytes(width, bands);
    const uint64_t dataBytes = rowBytes * static_cast<uint64_t>(height);
    // Includes the padding byte of a row with an odd number of samples, which starts as zero.
    line_.assign(static_cast<size_t>(rowBytes), 0);

    unsigned char h[HeaderBytes];
    putBigEndian(h, Magic);
    putBigEndian(h + 4, static_cast<uint32_t>(width));
    putBigEndian(h + 8, static_cast<uint32_t>(height));
    putBigEndian(h + 12, static_cast<uint32_t>(8 * bands));
    // Fits the 32-bit field, because larger images were refused above.
    putBigEndian(h + 16, static_cast<uint32_t>(dataBytes));
    putBigEndian(h + 20, Standard);
    putBigEndian(h + 24, NoMap);
    putBigEndian(h + 28, 0);
    create(fileName);
    put(h, sizeof h);
}

void SunRasterFileWriter::storeRow(int, const void* samples) {
    eight_bit_rows::storeBlueFirst(static_cast<const unsigned char*>(samples), width_, bands_, line_.data());
    // The whole line is written, padding included, so that the rows add up to the data size in the
    // header.
    put(line_.data(), line_.size());
}
