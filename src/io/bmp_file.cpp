#include "io/bmp_file.h"

#include <sys/stat.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cmath>
#include <cstring>
#include <limits>
#include <stdexcept>

#include "io/eight_bit_rows.h"
#include "io/image_info.h"

namespace bmp_detail {
namespace {

const uint32_t BiRgb = 0;
const uint32_t BiRle8 = 1;
const uint32_t BiRle4 = 2;
const uint32_t BiBitfields = 3;
const uint32_t BiJpeg = 4;
const uint32_t BiPng = 5;

[[noreturn]] void damaged(const std::string& cause) { throw std::runtime_error(cause); }
[[noreturn]] void refused(const std::string& text) { throw UnsupportedImageVariant(text); }

// Rows that an end-of-bitmap mark may leave out of a run-length coded image, its own included:
// as many as a delta could still skip.
const int64_t RowsAfterTheEnd = 255;
// Pixels that no run writes: end-of-line codes and deltas skip a whole row for two or four
// bytes, so without a bound a small file could declare an image of the square of its size.  A
// file may leave out this many, or 255 times the pixels its runs write, whichever is more.
const uint64_t UnwrittenPixelAllowance = uint64_t(1) << 26;
const uint64_t UnwrittenPerWrittenPixel = 255;
// The most that the buffers of a run-length coded file may take, whatever its header declares.
const uint64_t RunLengthBufferBytes = uint64_t(1) << 28;

uint32_t le16(const unsigned char* b) { return static_cast<uint32_t>(b[0]) | static_cast<uint32_t>(b[1]) << 8; }

uint32_t le32(const unsigned char* b) {
    return static_cast<uint32_t>(b[0]) | static_cast<uint32_t>(b[1]) << 8 | static_cast<uint32_t>(b[2]) << 16 |
           static_cast<uint32_t>(b[3]) << 24;
}

void put16(unsigned char* b, uint32_t v) {
    b[0] = static_cast<unsigned char>(v);
    b[1] = static_cast<unsigned char>(v >> 8);
}

void put32(unsigned char* b, uint32_t v) {
    for (int i = 0; i < 4; ++i) b[i] = static_cast<unsigned char>(v >> (8 * i));
}

// A resolution in dots per inch as BMP's pixels per metre (a signed field), rounded; 0 for none.
uint32_t pixelsPerMetre(float dotsPerInch) {
    const double perMetre = std::round(static_cast<double>(dotsPerInch) / 0.0254);
    return perMetre > 0.0 ? static_cast<uint32_t>(std::min(perMetre, 2147483647.0)) : 0u;
}

// The file, read at given offsets or on from a position through a buffer.  Nothing is read
// beyond the size that the file had when it was opened.
class InputFile {
public:
    explicit InputFile(const std::string& fileName) {
        errno = 0;
        file_ = std::fopen(fileName.c_str(), "rb");
        if (!file_) damaged(errno != 0 ? std::strerror(errno) : "the file cannot be opened");
        struct stat status;
        if (fstat(fileno(file_), &status) != 0) {
            const int error = errno;
            std::fclose(file_);
            damaged(std::strerror(error));
        }
        size_ = static_cast<uint64_t>(status.st_size);
    }
    ~InputFile() { std::fclose(file_); }
    InputFile(const InputFile&) = delete;
    InputFile& operator=(const InputFile&) = delete;

    uint64_t size() const { return size_; }

    // n bytes at offset; false when the file ends before them.
    bool readAt(uint64_t offset, void* to, size_t n) {
        if (offset > size_ || n > size_ - offset) return false;
        if (n == 0) return true;
        errno = 0;
        if (fseeko(file_, static_cast<off_t>(offset), SEEK_SET) != 0) damaged(std::strerror(errno));
        if (std::fread(to, 1, n, file_) != n) {
            if (std::ferror(file_) && errno != 0) damaged(std::strerror(errno));
            damaged("the file became shorter while it was read");
        }
        return true;
    }

    void seek(uint64_t offset) { position_ = offset; }
    uint64_t position() const { return position_; }
    // The byte at the position, which moves on; -1 at the end of the file.
    int get() {
        if (position_ >= size_) return -1;
        if (position_ < bufferStart_ || position_ >= bufferStart_ + bufferLength_) {
            buffer_.resize(65536);
            bufferLength_ = static_cast<size_t>(std::min<uint64_t>(buffer_.size(), size_ - position_));
            readAt(position_, buffer_.data(), bufferLength_);
            bufferStart_ = position_;
        }
        return buffer_[position_++ - bufferStart_];
    }

private:
    std::FILE* file_ = nullptr;
    uint64_t size_ = 0;
    uint64_t position_ = 0;
    uint64_t bufferStart_ = 0;
    size_t bufferLength_ = 0;
    std::vector<unsigned char> buffer_;
};

// One channel of a 16- or 32-bit pixel.
struct Field {
    uint32_t mask = 0;
    unsigned shift = 0;
    uint32_t maximum = 0;
    unsigned char of(uint32_t pixel) const {
        const uint32_t v = (pixel & mask) >> shift;
        return maximum == 255 ? static_cast<unsigned char>(v) : scaledField(v, maximum);
    }
};

// A mask of contiguous bits as a field; false for an empty or broken mask.
bool fieldOf(uint32_t mask, Field& field) {
    if (mask == 0) return false;
    unsigned shift = 0;
    while (((mask >> shift) & 1u) == 0) ++shift;
    const uint32_t maximum = mask >> shift;
    if ((maximum & (maximum + 1u)) != 0) return false;
    field.mask = mask;
    field.shift = shift;
    field.maximum = maximum;
    return true;
}

struct Layout {
    int width = 0;
    int height = 0;
    bool topDown = false;
    unsigned bits = 0;
    uint32_t compression = BiRgb;
    uint32_t dataOffset = 0;
    uint64_t rowBytes = 0;  // of uncompressed rows
    int blockRows = 1;      // of run-length coded rows decoded at once
    Field fields[4];        // red, green, blue, alpha of 16- and 32-bit pixels
    bool maskAlpha = false;
    bool gray = false;
    // RGB of every index; black beyond the file's palette.
    std::array<std::array<unsigned char, 3>, 256> palette{};
    bool runLength() const { return compression == BiRle8 || compression == BiRle4; }
};

[[noreturn]] void unreached(const Layout& l, uint64_t dataBytes) {
    damaged("the file declares " + std::to_string(l.width) + "x" + std::to_string(l.height) + " pixels, more than its " +
            std::to_string(dataBytes) + " bytes of run-length coded pixel data can reach");
}

// Everything but the pixels, checked against the file's size.
Layout readLayout(InputFile& in) {
    unsigned char h[14 + 124];
    if (!in.readAt(0, h, 18)) damaged("the file ends inside its header");
    const uint32_t headerSize = le32(h + 14);
    if (headerSize == 12 || headerSize == 16 || headerSize == 64) {
        refused("BMP with a " + std::to_string(headerSize) + "-byte (OS/2) information header is not supported");
    }
    if (headerSize != 40 && headerSize != 108 && headerSize != 124) {
        refused("BMP with a " + std::to_string(headerSize) + "-byte information header is not supported");
    }
    if (!in.readAt(0, h, 14 + headerSize)) damaged("the file ends inside its header");
    const unsigned char* info = h + 14;

    Layout l;
    l.dataOffset = le32(h + 10);
    l.bits = le16(info + 14);
    l.compression = le32(info + 16);
    const std::string bitsText = std::to_string(l.bits);
    if (l.compression == BiJpeg) refused("BMP with JPEG compression is not supported");
    if (l.compression == BiPng) refused("BMP with PNG compression is not supported");
    if (l.compression > BiBitfields) {
        refused("BMP with compression " + std::to_string(l.compression) + " is not supported");
    }
    if (l.compression == BiRgb && l.bits != 1 && l.bits != 4 && l.bits != 8 && l.bits != 16 && l.bits != 24 &&
        l.bits != 32) {
        refused("BMP with " + bitsText + " bits per pixel is not supported");
    }
    if (l.compression == BiRle8 && l.bits != 8) {
        refused("BMP with RLE8 compression and " + bitsText + " bits per pixel is not supported");
    }
    if (l.compression == BiRle4 && l.bits != 4) {
        refused("BMP with RLE4 compression and " + bitsText + " bits per pixel is not supported");
    }
    if (l.compression == BiBitfields && l.bits != 16 && l.bits != 32) {
        refused("BMP with bit fields and " + bitsText + " bits per pixel is not supported");
    }

    const int32_t width = static_cast<int32_t>(le32(info + 4));
    const int32_t height = static_cast<int32_t>(le32(info + 8));
    if (width <= 0) damaged("the header declares a width of " + std::to_string(width) + " pixels");
    if (height == 0 || height == std::numeric_limits<int32_t>::min()) {
        damaged("the header declares a height of " + std::to_string(height) + " pixels");
    }
    l.width = width;
    l.topDown = height < 0;
    l.height = height < 0 ? -height : height;

    uint64_t headerEnd = 14 + static_cast<uint64_t>(headerSize);
    if (l.bits == 16 || l.bits == 32) {
        uint32_t masks[4] = {0, 0, 0, 0};
        if (l.compression == BiBitfields) {
            if (headerSize == 40) {
                unsigned char m[12];
                if (!in.readAt(headerEnd, m, sizeof m)) damaged("the file ends inside its colour masks");
                for (int c = 0; c < 3; ++c) masks[c] = le32(m + 4 * c);
                headerEnd += sizeof m;
            } else {
                for (int c = 0; c < 3; ++c) masks[c] = le32(info + 40 + 4 * c);
            }
        } else if (l.bits == 16) {
            masks[0] = 0x7C00;
            masks[1] = 0x03E0;
            masks[2] = 0x001F;
        } else {
            masks[0] = 0x00FF0000;
            masks[1] = 0x0000FF00;
            masks[2] = 0x000000FF;
        }
        // The larger headers carry an alpha mask; one beyond the pixel's bits (as some writers
        // put into every file) declares nothing.
        if (headerSize >= 108) {
            const uint32_t alpha = le32(info + 52);
            if (alpha != 0 && (l.bits == 32 || (alpha >> l.bits) == 0)) masks[3] = alpha;
        }
        uint32_t seen = 0;
        for (int c = 0; c < 4; ++c) {
            if (c == 3 && masks[3] == 0) break;
            const bool fits = l.bits == 32 || (masks[c] >> l.bits) == 0;
            if (!fits || !fieldOf(masks[c], l.fields[c]) || (seen & masks[c]) != 0) {
                refused("BMP with bit fields that are empty, overlap or are not contiguous is not supported");
            }
            seen |= masks[c];
        }
        l.maskAlpha = masks[3] != 0;
    }

    if (l.dataOffset < headerEnd) {
        damaged("the pixel data offset " + std::to_string(l.dataOffset) + " lies inside the header");
    }
    if (l.dataOffset > in.size()) {
        damaged("the pixel data offset " + std::to_string(l.dataOffset) + " lies beyond the end of the file");
    }

    if (l.bits <= 8) {
        uint32_t entries = 1u << l.bits;
        const uint32_t used = le32(info + 32);
        if (used != 0 && used < entries) entries = used;
        // The palette ends where the pixels begin.
        entries = static_cast<uint32_t>(std::min<uint64_t>(entries, (l.dataOffset - headerEnd) / 4));
        if (entries == 0) damaged("the file has no palette");
        unsigned char p[4 * 256];
        if (!in.readAt(headerEnd, p, 4 * entries)) damaged("the file ends inside its palette");
        l.gray = true;
        for (uint32_t i = 0; i < entries; ++i) {
            l.palette[i] = {{p[4 * i + 2], p[4 * i + 1], p[4 * i]}};
            l.gray = l.gray && p[4 * i] == p[4 * i + 1] && p[4 * i + 1] == p[4 * i + 2];
        }
    }

    if (l.runLength()) {
        // A command of two bytes moves at most 255 columns along a row (a run), one of four at
        // most 255 rows (a delta), and an end-of-bitmap mark leaves out at most 255 rows: a
        // header that declares more than the data could reach so is damaged.  The scan of the
        // data then checks the rows that it does reach.
        const uint64_t data = in.size() - l.dataOffset;
        const uint64_t columns = 255 * ((data + 1) / 2);
        const uint64_t rows = 255 * ((data + 3) / 4) + RowsAfterTheEnd;
        if (static_cast<uint64_t>(l.width) > columns || static_cast<uint64_t>(l.height) > rows) unreached(l, data);
        // Blocks of rows decode at once, so that bottom-up files give their top row first
        // without a buffer of the whole image; at most 65536 blocks are recorded.
        const int64_t wanted = std::max<int64_t>(1, std::min<int64_t>(64, (int64_t(1) << 22) / l.width));
        l.blockRows = static_cast<int>(std::max<int64_t>(wanted, (l.height + 65535) / 65536));
        // A block of indices and of written marks, and the row given out.
        const uint64_t buffers = (2 * static_cast<uint64_t>(std::min(l.blockRows, l.height)) + 4) * l.width;
        if (buffers > RunLengthBufferBytes) {
            damaged("the file declares " + std::to_string(l.width) + "x" + std::to_string(l.height) + " pixels, more than " +
                    std::to_string(RunLengthBufferBytes) + " bytes of run-length decoding buffers can take");
        }
    } else {
        l.rowBytes = (static_cast<uint64_t>(l.width) * l.bits + 31) / 32 * 4;
        const uint64_t left = in.size() - l.dataOffset;
        if (l.rowBytes > left / static_cast<uint64_t>(l.height)) {
            damaged("the file declares " + std::to_string(l.width) + "x" + std::to_string(l.height) +
                    " pixels, more than its " + std::to_string(left) + " bytes of pixel data can hold");
        }
    }
    return l;
}

// Where a walk through run-length coded pixels stands.
struct RleState {
    uint64_t position = 0;  // of the next command in the file
    int64_t x = 0;
    int64_t y = 0;  // row as stored: 0 is the first in the file
    bool ended = false;
};

// The commands of RLE8 and RLE4 data one at a time, each checked against the row, the image
// and the file.  The pixels of a command go to sink(row, x, count, indices).
class RleWalker {
public:
    RleWalker(InputFile& in, const Layout& layout) : in_(in), layout_(layout) {}

    // Carries out the next command from state; false once the pixels have ended.
    template <class Sink>
    bool step(RleState& s, Sink& sink) {
        if (s.ended) return false;
        in_.seek(s.position);
        const int count = in_.get();
        if (count < 0) {
            // Data that stops without an end-of-bitmap mark must have covered every row.
            if (s.y < layout_.height && !(s.y == layout_.height - 1 && s.x == layout_.width)) {
                damaged("the run-length data ends before the end of the image");
            }
            s.ended = true;
            return false;
        }
        const int value = next();
        const bool four = layout_.compression == BiRle4;
        if (count > 0) {
            checkRun(s, count);
            for (int i = 0; i < count; ++i) {
                indices_[i] = static_cast<unsigned char>(four ? ((i & 1) ? value & 15 : value >> 4) : value);
            }
            sink(s.y, s.x, count, indices_);
            s.x += count;
        } else if (value == 0) {
            s.x = 0;
            if (s.y < layout_.height) ++s.y;
        } else if (value == 1) {
            s.ended = true;
        } else if (value == 2) {
            const int dx = next();
            const int dy = next();
            if (s.x + dx > layout_.width || s.y + dy >= layout_.height) damaged("a delta moves outside the image");
            s.x += dx;
            s.y += dy;
        } else {
            checkRun(s, value);
            const int bytes = four ? (value + 1) / 2 : value;
            unsigned char stored[255];
            for (int i = 0; i < bytes; ++i) stored[i] = static_cast<unsigned char>(next());
            if (bytes % 2 != 0) in_.get();  // the pad to a 16-bit boundary
            for (int i = 0; i < value; ++i) {
                indices_[i] = four ? static_cast<unsigned char>((i & 1) ? stored[i / 2] & 15 : stored[i / 2] >> 4)
                                   : stored[i];
            }
            sink(s.y, s.x, value, indices_);
            s.x += value;
        }
        s.position = in_.position();
        return !s.ended;
    }

private:
    int next() {
        const int c = in_.get();
        if (c < 0) damaged("the run-length data ends inside a command");
        return c;
    }
    void checkRun(const RleState& s, int count) {
        if (s.y >= layout_.height) damaged("the run-length data goes on past the last row");
        if (s.x + count > layout_.width) damaged("a run goes past the end of its row");
    }

    InputFile& in_;
    const Layout& layout_;
    unsigned char indices_[255];
};

// Walks the whole run-length data once: the state at which each block of blockRows stored rows
// begins, and the number of pixels written.  The rows that runs, deltas and end-of-line codes
// pass count whole, as those codes pay for what they skip; the rows left out at the end may be
// no more than RowsAfterTheEnd, so that the pixels declared are bounded by what the data reaches.
uint64_t scanRle(InputFile& in, const Layout& l, int blockRows, std::vector<RleState>& blockStarts) {
    const size_t blocks = (static_cast<size_t>(l.height) + blockRows - 1) / blockRows;
    blockStarts.clear();
    blockStarts.reserve(blocks);
    RleState s;
    s.position = l.dataOffset;
    blockStarts.push_back(s);
    uint64_t written = 0;
    RleWalker walker(in, l);
    auto count = [&](int64_t, int64_t, int n, const unsigned char*) { written += static_cast<uint64_t>(n); };
    while (walker.step(s, count)) {
        while (blockStarts.size() < blocks && static_cast<int64_t>(blockStarts.size()) * blockRows <= s.y) {
            blockStarts.push_back(s);
        }
    }
    if (l.height - s.y > RowsAfterTheEnd) unreached(l, in.size() - l.dataOffset);
    const uint64_t unwritten = static_cast<uint64_t>(l.width) * static_cast<uint64_t>(l.height) - written;
    if (unwritten > std::max(UnwrittenPixelAllowance, UnwrittenPerWrittenPixel * written)) {
        unreached(l, in.size() - l.dataOffset);
    }
    while (blockStarts.size() < blocks) blockStarts.push_back(s);
    return written;
}

bool hasAlpha(InputFile& in, const Layout& l) {
    if (!l.runLength()) return l.maskAlpha;
    std::vector<RleState> starts;
    const uint64_t written = scanRle(in, l, l.height, starts);
    return written < static_cast<uint64_t>(l.width) * static_cast<uint64_t>(l.height);
}

class BmpReader : public ImageRowReader {
public:
    explicit BmpReader(const std::string& fileName) : in_(fileName), layout_(readLayout(in_)) {
        const Layout& l = layout_;
        width_ = l.width;
        height_ = l.height;
        pixelType_ = "UINT8";
        alpha_ = l.maskAlpha;
        if (l.runLength()) {
            const uint64_t written = scanRle(in_, l, l.blockRows, blockStarts_);
            alpha_ = written < static_cast<uint64_t>(l.width) * static_cast<uint64_t>(l.height);
            const size_t rows = static_cast<size_t>(std::min(l.blockRows, l.height));
            indices_.resize(rows * static_cast<size_t>(l.width));
            written_.resize(indices_.size());
        } else {
            stored_.resize(static_cast<size_t>(l.rowBytes));
        }
        bands_ = (l.gray ? 1 : 3) + (alpha_ ? 1 : 0);
        samples_.resize(static_cast<size_t>(width_) * bands_);
    }

    void readRow(double* samples) override {
        decodeNextRow();
        for (size_t i = 0; i < samples_.size(); ++i) samples[i] = samples_[i];
    }
    const void* readRawRow() override {
        decodeNextRow();
        return samples_.data();
    }

private:
    void decodeNextRow() {
        if (nextRow_ >= height_) damaged("there is no row beyond the last");
        const Layout& l = layout_;
        const int row = l.topDown ? nextRow_ : height_ - 1 - nextRow_;
        ++nextRow_;
        if (l.runLength()) {
            decodeRunLengthRow(row);
        } else {
            if (!in_.readAt(l.dataOffset + static_cast<uint64_t>(row) * l.rowBytes, stored_.data(), stored_.size())) {
                damaged("the file ends inside its pixel data");
            }
            decodeStoredRow();
        }
    }

    void decodeRunLengthRow(int row) {
        const int block = row / layout_.blockRows;
        if (block != block_) {
            const int64_t first = static_cast<int64_t>(block) * layout_.blockRows;
            const int64_t end = std::min<int64_t>(first + layout_.blockRows, height_);
            std::fill(indices_.begin(), indices_.end(), 0);
            std::fill(written_.begin(), written_.end(), 0);
            RleState s = blockStarts_.at(static_cast<size_t>(block));
            const size_t width = static_cast<size_t>(width_);
            auto put = [&](int64_t y, int64_t x, int n, const unsigned char* indices) {
                if (y < first || y >= end) return;
                const size_t at = static_cast<size_t>(y - first) * width + static_cast<size_t>(x);
                std::memcpy(&indices_[at], indices, static_cast<size_t>(n));
                std::memset(&written_[at], 1, static_cast<size_t>(n));
            };
            RleWalker walker(in_, layout_);
            while (s.y < end && walker.step(s, put)) {
            }
            block_ = block;
        }
        const size_t at = static_cast<size_t>(row - block_ * layout_.blockRows) * static_cast<size_t>(width_);
        const unsigned char* indices = &indices_[at];
        const unsigned char* written = &written_[at];
        unsigned char* o = samples_.data();
        for (int x = 0; x < width_; ++x) {
            if (written[x]) {
                o = putIndex(o, indices[x]);
            } else {
                for (int b = layout_.gray ? 1 : 3; b > 0; --b) *o++ = 0;
            }
            if (alpha_) *o++ = written[x] ? 255 : 0;
        }
    }

    unsigned char* putIndex(unsigned char* o, unsigned index) const {
        const std::array<unsigned char, 3>& rgb = layout_.palette[index];
        if (layout_.gray) {
            *o++ = rgb[0];
        } else {
            *o++ = rgb[0];
            *o++ = rgb[1];
            *o++ = rgb[2];
        }
        return o;
    }

    void decodeStoredRow() {
        const Layout& l = layout_;
        const unsigned char* s = stored_.data();
        unsigned char* o = samples_.data();
        switch (l.bits) {
            case 1:
                for (int x = 0; x < width_; ++x) o = putIndex(o, (s[x >> 3] >> (7 - (x & 7))) & 1u);
                break;
            case 4:
                for (int x = 0; x < width_; ++x) o = putIndex(o, (x & 1) ? s[x >> 1] & 15u : s[x >> 1] >> 4);
                break;
            case 8:
                for (int x = 0; x < width_; ++x) o = putIndex(o, s[x]);
                break;
            case 24:
                for (int x = 0; x < width_; ++x, s += 3) {
                    *o++ = s[2];
                    *o++ = s[1];
                    *o++ = s[0];
                }
                break;
            default: {
                const size_t bytes = l.bits / 8;
                for (int x = 0; x < width_; ++x, s += bytes) {
                    const uint32_t pixel = bytes == 2 ? le16(s) : le32(s);
                    for (int c = 0; c < 3; ++c) *o++ = l.fields[c].of(pixel);
                    if (alpha_) *o++ = l.fields[3].of(pixel);
                }
            }
        }
    }

    InputFile in_;
    Layout layout_;
    bool alpha_ = false;
    int nextRow_ = 0;
    std::vector<unsigned char> stored_;   // one row as the file holds it (uncompressed)
    std::vector<unsigned char> samples_;  // the row given out
    // Run-length coded files: the decoded block of rows, and which pixels the file wrote.
    int block_ = -1;
    std::vector<RleState> blockStarts_;
    std::vector<unsigned char> indices_;
    std::vector<unsigned char> written_;
};

// The rows that the writer stores are padded to 32 bits; a gray file has a palette of 256 entries.
uint64_t writtenRowBytes(int width, int bands) { return (static_cast<uint64_t>(width) * bands + 3) / 4 * 4; }
uint64_t writtenPaletteBytes(int bands) { return bands == 1 ? 4 * 256 : 0; }

}  // namespace

bool isBmp(const unsigned char* firstBytes, std::size_t count) {
    return count >= 2 && firstBytes[0] == 'B' && firstBytes[1] == 'M';
}

OwnFormatHeader readBmpHeader(const std::string& fileName) {
    InputFile in(fileName);
    const Layout l = readLayout(in);
    const bool alpha = hasAlpha(in, l);
    OwnFormatHeader header;
    header.width = l.width;
    header.height = l.height;
    header.bands = (l.gray ? 1 : 3) + (alpha ? 1 : 0);
    header.extraBands = alpha ? 1 : 0;
    return header;
}

std::unique_ptr<ImageRowReader> openBmpReader(const std::string& fileName) {
    return std::unique_ptr<ImageRowReader>(new BmpReader(fileName));
}

std::unique_ptr<OwnRowWriter> openBmpWriter(const vigra::ImageExportInfo& info, int width, int height, int colourBands,
                                            bool alpha, const std::string&) {
    return std::unique_ptr<OwnRowWriter>(new BmpFileWriter(info.getFileName(), width, height,
                                                           colourBands + (alpha ? 1 : 0), info.getXResolution(),
                                                           info.getYResolution()));
}

// The file's size is a 32-bit field.
std::string bmpSizeRefusal(int width, int height, int bands) {
    const uint64_t fileBytes =
        54 + writtenPaletteBytes(bands) + writtenRowBytes(width, bands) * static_cast<uint64_t>(height);
    if (fileBytes <= 0xFFFFFFFFu) return std::string();
    return "an image of " + std::to_string(width) + "x" + std::to_string(height) + " pixels is too large for a BMP file";
}

BmpFileWriter::BmpFileWriter(const std::string& fileName, int width, int height, int bands, float xResolution,
                             float yResolution)
    : OwnFileWriter(width, height, bands) {
    if (width <= 0 || height <= 0 || (bands != 1 && bands != 3)) {
        throw std::invalid_argument("a BMP file holds no image of that size or band count");
    }
    const std::string refusal = bmpSizeRefusal(width, height, bands);
    if (!refusal.empty()) throw std::runtime_error(refusal);
    const uint64_t rowBytes = writtenRowBytes(width, bands);
    const uint64_t paletteBytes = writtenPaletteBytes(bands);
    const uint64_t imageBytes = rowBytes * static_cast<uint64_t>(height);
    const uint64_t fileBytes = 54 + paletteBytes + imageBytes;
    dataOffset_ = static_cast<uint32_t>(54 + paletteBytes);
    line_.assign(static_cast<size_t>(rowBytes), 0);

    std::vector<unsigned char> head(dataOffset_, 0);
    unsigned char* h = head.data();
    h[0] = 'B';
    h[1] = 'M';
    put32(h + 2, static_cast<uint32_t>(fileBytes));
    put32(h + 10, dataOffset_);
    put32(h + 14, 40);
    put32(h + 18, static_cast<uint32_t>(width));
    put32(h + 22, static_cast<uint32_t>(height));  // bottom-up, as every reader takes
    put16(h + 26, 1);
    put16(h + 28, static_cast<uint32_t>(8 * bands));
    put32(h + 30, BiRgb);
    put32(h + 34, static_cast<uint32_t>(imageBytes));
    put32(h + 38, pixelsPerMetre(xResolution));
    put32(h + 42, pixelsPerMetre(yResolution));
    if (bands == 1) {
        put32(h + 46, 256);
        for (int i = 0; i < 256; ++i) {
            h[54 + 4 * i] = h[54 + 4 * i + 1] = h[54 + 4 * i + 2] = static_cast<unsigned char>(i);
        }
    }
    create(fileName);
    put(h, head.size());
}

void BmpFileWriter::storeRow(int row, const void* samples) {
    eight_bit_rows::storeBlueFirst(static_cast<const unsigned char*>(samples), width_, bands_, line_.data());
    // The first row from the top is the last that the file stores.
    put(line_.data(), line_.size(),
        dataOffset_ + static_cast<long long>(height_ - 1 - row) * static_cast<long long>(line_.size()));
}

}  // namespace bmp_detail
