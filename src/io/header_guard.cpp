#include "io/header_guard.h"

#include <sys/stat.h>

#include <cctype>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <fstream>
#include <sstream>
#include <stdexcept>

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

class HeaderStream {
public:
    explicit HeaderStream(const std::string& fileName) : in_(fileName.c_str(), std::ios::in | std::ios::binary) {}
    // The next byte, or EOF; a header that goes on beyond the bound is refused.
    int next() {
        if (in_.tellg() >= MaximumHeaderLength) refuse("the header is longer than 65536 bytes");
        return in_.get();
    }
    std::streamoff position() { return in_.tellg(); }

private:
    std::ifstream in_;
};

// The next number of a PNM header, over blanks and comments.
double pnmNumber(HeaderStream& in) {
    int c = in.next();
    for (;;) {
        if (c == '#') {
            while (c != '\n' && c != '\r' && c != EOF) c = in.next();
        } else if (c != EOF && std::isspace(c)) {
            c = in.next();
        } else {
            break;
        }
    }
    if (c == EOF) refuse("the header ends before its image size");
    if (!std::isdigit(c)) refuse("the header is damaged");
    double value = 0.0;
    while (c != EOF && std::isdigit(c)) {
        value = value * 10.0 + (c - '0');
        c = in.next();
    }
    // One blank ends the last number; the pixel data follows it.
    return value;
}

void guardPnm(const std::string& fileName, char kind) {
    HeaderStream in(fileName);
    in.next();
    in.next();
    const double width = pnmNumber(in);
    const double height = pnmNumber(in);
    const bool bitmap = kind == '1' || kind == '4';
    const double maximum = bitmap ? 1.0 : pnmNumber(in);
    const double bands = kind == '3' || kind == '6' ? 3.0 : 1.0;
    const double left = fileSize(fileName) - static_cast<double>(in.position());
    double needed = width * height * bands;  // plain formats: at least one character per sample
    if (kind == '4') needed = height * static_cast<double>((static_cast<unsigned long long>(width) + 7) / 8);
    if (kind == '5' || kind == '6') needed *= maximum > 255.0 ? 2.0 : 1.0;
    checkRoom(width, height, needed, left);
}

// A Radiance file: header lines up to an empty line, then the resolution line.
void guardHdr(const std::string& fileName) {
    HeaderStream in(fileName);
    std::string line;
    bool previousEmpty = false;
    for (;;) {
        line.clear();
        int c;
        while ((c = in.next()) != EOF && c != '\n') line += static_cast<char>(c);
        if (c == EOF) return;  // no pixels at all: the library reports it
        if (previousEmpty) break;
        previousEmpty = line.empty();
    }
    char first[3] = {0, 0, 0};
    char second[3] = {0, 0, 0};
    long a = 0;
    long b = 0;
    if (std::sscanf(line.c_str(), "%2s %ld %2s %ld", first, &a, second, &b) != 4) return;
    const double height = static_cast<double>(first[1] == 'Y' ? a : b);
    const double width = static_cast<double>(first[1] == 'Y' ? b : a);
    if (width <= 0.0 || height <= 0.0) return;
    // Run-length coded scanlines (widths 8 to 32767) take at least a 4-byte mark and two bytes
    // per run of up to 127 samples in each of the four components; other scanlines 4 bytes a
    // pixel.
    const bool coded = width >= 8.0 && width <= 32767.0;
    const double perLine = coded ? 4.0 + 8.0 * static_cast<double>((static_cast<long>(width) + 126) / 127) : 4.0 * width;
    checkRoom(width, height, perLine * height, fileSize(fileName) - static_cast<double>(in.position()));
}

uint32_t littleEndian(const unsigned char* b) {
    return static_cast<uint32_t>(b[0]) | static_cast<uint32_t>(b[1]) << 8 | static_cast<uint32_t>(b[2]) << 16 |
           static_cast<uint32_t>(b[3]) << 24;
}

// The fixed-size header of a file, or false when the file is shorter (the library reports it).
bool readHeader(const std::string& fileName, unsigned char* header, std::streamsize size) {
    std::ifstream in(fileName.c_str(), std::ios::in | std::ios::binary);
    in.read(reinterpret_cast<char*>(header), size);
    return in.gcount() == size;
}

// An uncompressed BMP: rows padded to 4 bytes after the pixel-data offset.  Run-length coded
// files may end their pixels early, so they have no lower bound.
void guardBmp(const std::string& fileName) {
    unsigned char h[34];
    if (!readHeader(fileName, h, sizeof h)) return;
    const uint32_t offset = littleEndian(h + 10);
    const double width = static_cast<int32_t>(littleEndian(h + 18));
    const double height = std::fabs(static_cast<double>(static_cast<int32_t>(littleEndian(h + 22))));
    const unsigned bits = static_cast<unsigned>(h[28]) | static_cast<unsigned>(h[29]) << 8;
    const uint32_t compression = littleEndian(h + 30);
    if (littleEndian(h + 14) < 40 || (compression != 0 && compression != 3) || width <= 0.0 || bits == 0) return;
    const double rowBytes = std::ceil(width * bits / 32.0) * 4.0;
    checkRoom(width, height, rowBytes * height, fileSize(fileName) - offset);
}

}  // namespace

void guardHeader(const std::string& fileName, const unsigned char* firstBytes, size_t count) {
    if (count >= 3 && firstBytes[0] == 'P' && firstBytes[1] >= '1' && firstBytes[1] <= '6' &&
        std::isspace(firstBytes[2])) {
        guardPnm(fileName, static_cast<char>(firstBytes[1]));
    } else if (count >= 2 && firstBytes[0] == '#' && firstBytes[1] == '?') {
        guardHdr(fileName);
    } else if (count >= 2 && firstBytes[0] == 'B' && firstBytes[1] == 'M') {
        guardBmp(fileName);
    }
}
