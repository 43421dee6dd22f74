#include "io/pnm_file.h"

#include <sys/stat.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstring>
#include <stdexcept>
#include <vector>

#include "io/image_info.h"

namespace pnm_detail {
namespace {

// Longer than any header a real file has; a comment that never ends is refused there.
const uint64_t MaximumHeaderLength = 65536;

[[noreturn]] void damaged(const std::string& cause) { throw std::runtime_error(cause); }

bool isBlank(int c) { return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r'; }
bool isDigit(int c) { return c >= '0' && c <= '9'; }

// The file, read byte by byte for the header and the text samples, a row at a time for binary
// samples.  Nothing is read beyond the size that the file had when it was opened.
class Input {
public:
    explicit Input(const std::string& fileName) {
        errno = 0;
        file_.reset(std::fopen(fileName.c_str(), "rb"));
        if (!file_) damaged(errno != 0 ? std::strerror(errno) : "the file cannot be opened");
        struct stat status;
        if (fstat(fileno(file_.get()), &status) != 0) damaged(std::strerror(errno));
        size_ = static_cast<uint64_t>(status.st_size);
    }
    // The next byte, or EOF.
    int get() {
        if (position_ >= size_) return EOF;
        const int c = std::getc(file_.get());
        if (c == EOF) shortened();
        ++position_;
        return c;
    }
    // The byte that get gave last goes back.
    void unget(int c) {
        std::ungetc(c, file_.get());
        --position_;
    }
    // false when the file ends before n more bytes.
    bool read(void* to, size_t n) {
        if (n > size_ - position_) return false;
        if (std::fread(to, 1, n, file_.get()) != n) shortened();
        position_ += n;
        return true;
    }
    uint64_t position() const { return position_; }
    uint64_t size() const { return size_; }

private:
    [[noreturn]] void shortened() {
        if (std::ferror(file_.get()) && errno != 0) damaged(std::strerror(errno));
        damaged("the file became shorter while it was read");
    }

    struct Closer {
        void operator()(std::FILE* file) const { std::fclose(file); }
    };
    std::unique_ptr<std::FILE, Closer> file_;
    uint64_t size_ = 0;
    uint64_t position_ = 0;
};

// What the header says, checked against the file; the input stands at the first byte of the
// samples.
struct PnmLayout {
    char kind = '5';  // '1' to '6'
    uint64_t width = 0;
    uint64_t height = 0;
    uint32_t maximum = 1;  // 1 for bitmaps

    bool text() const { return kind <= '3'; }
    bool bitmap() const { return kind == '1' || kind == '4'; }
    int bands() const { return kind == '3' || kind == '6' ? 3 : 1; }
    bool wide() const { return maximum > 255; }
    uint32_t top() const { return wide() ? 65535u : 255u; }
    uint64_t rowSamples() const { return width * static_cast<uint64_t>(bands()); }
    // One binary row as stored.
    uint64_t rowBytes() const { return kind == '4' ? (width + 7) / 8 : rowSamples() * (wide() ? 2 : 1); }
    std::string size() const { return std::to_string(width) + "x" + std::to_string(height); }
};

// The end of the line that the comment at c stands on: its line break, or EOF.
template <class Next>
int pastComment(int c, Next next) {
    while (c != '\n' && c != '\r' && c != EOF) c = next();
    return c;
}

// Digit c and the digits after it as a number, held to 2^32 - 1; c becomes the byte after them.
template <class Next>
uint64_t decimalNumber(int& c, Next next) {
    uint64_t value = 0;
    for (; isDigit(c); c = next()) value = std::min<uint64_t>(value * 10 + static_cast<uint64_t>(c - '0'), UINT32_MAX);
    return value;
}

// The first byte from c on that is neither a blank nor in a comment, or EOF; next gives the
// byte after the last one.
template <class Next>
int pastBlanksAndComments(int c, Next next) {
    for (;;) {
        if (c == '#') {
            c = pastComment(c, next);
        } else if (isBlank(c)) {
            c = next();
        } else {
            return c;
        }
    }
}

int headerByte(Input& in) {
    if (in.position() >= MaximumHeaderLength) damaged("the header is longer than 65536 bytes");
    return in.get();
}

// The next number of the header, over blanks and comments, and the one blank (or comment up to
// the end of its line) that ends it.
uint64_t headerNumber(Input& in, const char* field) {
    const auto next = [&] { return headerByte(in); };
    int c = pastBlanksAndComments(next(), next);
    if (c == EOF) damaged(std::string("the header ends before its ") + field);
    if (!isDigit(c)) damaged("the header is damaged");
    const uint64_t value = decimalNumber(c, next);
    if (c == '#') {
        pastComment(c, next);
    } else if (c != EOF && !isBlank(c)) {
        damaged("the header is damaged");
    }
    return value;
}

// The samples of a text file (P1 to P3) one by one, each checked: digits separated by blanks
// and comments (a bitmap's samples are single digits that need no separation), none above the
// maximum, as many as the header declares.
class TextSamples {
public:
    TextSamples(Input& in, const PnmLayout& layout) : in_(in), l_(layout) {}

    uint32_t next() {
        const auto nextByte = [&] { return in_.get(); };
        int c = pastBlanksAndComments(nextByte(), nextByte);
        if (c == EOF) {
            damaged("the file declares " + l_.size() + " pixels, more than its " + std::to_string(index_) +
                    " samples can hold");
        }
        if (!isDigit(c)) strayCharacter(c);
        uint64_t value = static_cast<uint64_t>(c - '0');
        if (!l_.bitmap()) {
            value = decimalNumber(c, nextByte);
            if (c == '#') {
                in_.unget(c);
            } else if (c != EOF && !isBlank(c)) {
                strayCharacter(c);
            }
        }
        if (value > l_.maximum) {
            damaged(pixel() + " holds the sample " + std::to_string(value) + ", above the maximum sample value " +
                    std::to_string(l_.maximum));
        }
        ++index_;
        return static_cast<uint32_t>(value);
    }

private:
    std::string pixel() const {
        const uint64_t p = index_ / static_cast<uint64_t>(l_.bands());
        return "pixel " + std::to_string(p % l_.width) + "," + std::to_string(p / l_.width);
    }
    [[noreturn]] void strayCharacter(int c) {
        const std::string shown = std::isprint(c) ? "'" + std::string(1, static_cast<char>(c)) + "'"
                                                  : "byte " + std::to_string(c);
        damaged(pixel() + " holds " + shown + ", which is not a digit, blank or comment");
    }

    Input& in_;
    const PnmLayout& l_;
    uint64_t index_ = 0;
};

PnmLayout readLayout(Input& in) {
    PnmLayout l;
    const int p = in.get();
    const int kind = in.get();
    if (p != 'P' || kind < '1' || kind > '6') damaged("the file is not a PNM file");
    l.kind = static_cast<char>(kind);
    l.width = headerNumber(in, "image size");
    l.height = headerNumber(in, "image size");
    if (!l.bitmap()) l.maximum = static_cast<uint32_t>(headerNumber(in, "maximum sample value"));
    // Every row is handed on as width * bands samples counted in an int.
    if (l.rowSamples() > INT_MAX || l.height > INT_MAX) {
        damaged("the header declares " + l.size() + " pixels, more than can be read");
    }
    if (l.width == 0 || l.height == 0) return l;  // the inspection refuses an image without pixels
    if (l.maximum == 0) damaged("the header declares a maximum sample value of 0");
    if (l.maximum > 65535) {
        throw UnsupportedImageVariant("PNM with maximum sample value " + std::to_string(l.maximum) + " is not supported");
    }

    const uint64_t dataBytes = in.size() - in.position();
    const uint64_t samples = l.rowSamples() * l.height;
    // Text samples take a character each, and all but bitmap samples a blank between them.
    const uint64_t needed = !l.text() ? l.rowBytes() * l.height : l.bitmap() ? samples : 2 * samples - 1;
    if (needed > dataBytes) {
        damaged("the file declares " + l.size() + " pixels, more than its " + std::to_string(dataBytes) +
                " bytes of pixel data can hold");
    }
    return l;
}

// Every sample of a text file, read once before any is used, so that damage fails the file
// before a pixel of it is read.
void checkTextSamples(Input& in, const PnmLayout& l) {
    TextSamples samples(in, l);
    for (uint64_t n = l.rowSamples() * l.height; n > 0; --n) samples.next();
}

class PnmReader : public ImageRowReader {
public:
    explicit PnmReader(const std::string& fileName) : in_(fileName) {
        layout_ = readLayout(in_);
        const PnmLayout& l = layout_;
        if (l.width == 0 || l.height == 0) damaged("the image has no pixels (" + l.size() + ")");
        // The inspection has checked every text sample; each is checked again as it is read.
        if (l.text()) text_.reset(new TextSamples(in_, l));
        width_ = static_cast<int>(l.width);
        height_ = static_cast<int>(l.height);
        bands_ = l.bands();
        pixelType_ = l.wide() ? "UINT16" : "UINT8";
        identity_ = l.maximum == l.top() || l.bitmap();
        if (!identity_) {
            scale_.resize(static_cast<size_t>(l.maximum) + 1);
            for (uint32_t v = 0; v <= l.maximum; ++v) scale_[v] = static_cast<uint16_t>(scaledSample(v, l.maximum, l.top()));
        }
        if (!l.text()) stored_.resize(static_cast<size_t>(l.rowBytes()));
        row_.resize(static_cast<size_t>(l.rowSamples()) * (l.wide() ? 2 : 1));
    }

    const void* readRawRow() override {
        fillRow(row_.data());
        return row_.data();
    }

    void readRow(double* samples) override {
        fillRow(row_.data());
        const size_t n = static_cast<size_t>(layout_.rowSamples());
        if (layout_.wide()) {
            const uint16_t* s = reinterpret_cast<const uint16_t*>(row_.data());
            for (size_t i = 0; i < n; ++i) samples[i] = s[i];
        } else {
            for (size_t i = 0; i < n; ++i) samples[i] = row_[i];
        }
    }

protected:
    bool rawRowInto(void* dst, size_t) override {
        fillRow(static_cast<unsigned char*>(dst));
        return true;
    }

private:
    // The next row into out: width * bands samples of the pixel type.
    void fillRow(unsigned char* out) {
        const PnmLayout& l = layout_;
        if (nextRow_ >= height_) damaged("read past the last row");
        const size_t n = static_cast<size_t>(l.rowSamples());
        uint16_t* wide = reinterpret_cast<uint16_t*>(out);
        if (l.text()) {
            for (size_t i = 0; i < n; ++i) {
                const uint32_t v = text_->next();
                const uint32_t sample = l.bitmap() ? (v != 0 ? 0u : 255u) : identity_ ? v : scale_[v];
                if (l.wide()) {
                    wide[i] = static_cast<uint16_t>(sample);
                } else {
                    out[i] = static_cast<unsigned char>(sample);
                }
            }
            ++nextRow_;
            return;
        }
        // Samples of a maximum of 255 go from the file into the row as they are.
        unsigned char* stored = l.kind != '4' && !l.wide() && identity_ ? out : stored_.data();
        if (!in_.read(stored, static_cast<size_t>(l.rowBytes()))) {
            damaged("the file ends within row " + std::to_string(nextRow_));
        }
        if (l.kind == '4') {
            for (size_t x = 0; x < n; ++x) out[x] = ((stored[x / 8] >> (7 - x % 8)) & 1u) != 0 ? 0 : 255;
        } else if (l.wide()) {
            for (size_t i = 0; i < n; ++i) {
                const uint32_t v = static_cast<uint32_t>(stored[2 * i]) << 8 | stored[2 * i + 1];
                if (v > l.maximum) aboveMaximum(i, v);
                wide[i] = identity_ ? static_cast<uint16_t>(v) : scale_[v];
            }
        } else if (!identity_) {
            for (size_t i = 0; i < n; ++i) {
                if (stored[i] > l.maximum) aboveMaximum(i, stored[i]);
                out[i] = static_cast<unsigned char>(scale_[stored[i]]);
            }
        }
        ++nextRow_;
    }

    [[noreturn]] void aboveMaximum(size_t sample, uint32_t v) const {
        damaged("pixel " + std::to_string(sample / static_cast<size_t>(bands_)) + "," + std::to_string(nextRow_) +
                " holds the sample " + std::to_string(v) + ", above the maximum sample value " +
                std::to_string(layout_.maximum));
    }

    Input in_;
    PnmLayout layout_;
    std::unique_ptr<TextSamples> text_;
    bool identity_ = true;         // the samples need no scaling
    std::vector<uint16_t> scale_;  // each sample value scaled to the full range
    std::vector<unsigned char> stored_;
    std::vector<unsigned char> row_;
    int nextRow_ = 0;
};

class PnmFileWriter : public OwnFileWriter {
public:
    PnmFileWriter(const std::string& fileName, int width, int height, int bands, bool wide)
        : OwnFileWriter(width, height, bands), wide_(wide) {
        if (width <= 0 || height <= 0 || (bands != 1 && bands != 3)) {
            throw std::invalid_argument("a PNM file holds no image of that size or band count");
        }
        line_.resize(static_cast<size_t>(width) * static_cast<size_t>(bands) * (wide ? 2 : 1));
        const std::string header = std::string(bands == 3 ? "P6" : "P5") + "\n" + std::to_string(width) + " " +
                                   std::to_string(height) + "\n" + (wide ? "65535" : "255") + "\n";
        create(fileName);
        put(header.data(), header.size());
    }

private:
    void storeRow(int, const void* samples) override {
        if (!wide_) {
            put(samples, line_.size());
            return;
        }
        // Most significant byte first.
        const uint16_t* s = static_cast<const uint16_t*>(samples);
        for (size_t i = 0; i < line_.size() / 2; ++i) {
            line_[2 * i] = static_cast<unsigned char>(s[i] >> 8);
            line_[2 * i + 1] = static_cast<unsigned char>(s[i] & 0xff);
        }
        put(line_.data(), line_.size());
    }

    bool wide_;
    std::vector<unsigned char> line_;
};

}  // namespace

bool isPnm(const unsigned char* firstBytes, std::size_t count) {
    return count >= 2 && firstBytes[0] == 'P' && firstBytes[1] >= '1' && firstBytes[1] <= '6';
}

OwnFormatHeader readPnmHeader(const std::string& fileName) {
    Input in(fileName);
    const PnmLayout l = readLayout(in);
    if (l.text() && l.width > 0 && l.height > 0) checkTextSamples(in, l);
    OwnFormatHeader header;
    header.pixelType = l.wide() ? "UINT16" : "UINT8";
    header.width = static_cast<int>(l.width);
    header.height = static_cast<int>(l.height);
    header.bands = l.bands();
    return header;
}

std::unique_ptr<ImageRowReader> openPnmReader(const std::string& fileName) {
    return std::unique_ptr<ImageRowReader>(new PnmReader(fileName));
}

std::unique_ptr<OwnRowWriter> openPnmWriter(const vigra::ImageExportInfo& info, int width, int height, int colourBands,
                                            bool alpha, const std::string& pixelType) {
    if (alpha || (pixelType != "UINT8" && pixelType != "UINT16")) {
        throw std::invalid_argument("a PNM file holds no alpha band and no samples of type " + pixelType);
    }
    return std::unique_ptr<OwnRowWriter>(
        new PnmFileWriter(info.getFileName(), width, height, colourBands, pixelType == "UINT16"));
}

}  // namespace pnm_detail
