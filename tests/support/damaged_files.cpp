/*
 * Makes broken copies of a good image file and checks how the image reader ends on each one.
 * damagedVariants builds the copies in memory, and expectDecodedOrOneError writes one to disk,
 * inspects it through ImageInfo and then reads its rows. Violations are recorded as gtest
 * failures, separately from the returned flag, which is false for a proper rejection too.
 */
#include "damaged_files.h"

#include <algorithm>
#include <fstream>
#include <iterator>
#include <memory>
#include <random>
#include <stdexcept>
#include <vector>

#include <gtest/gtest.h>

#include "io/image_info.h"
#include "io/image_reader.h"

std::vector<unsigned char> bytesOf(const std::string& path) {
    std::ifstream in(path.c_str(), std::ios::binary);
    return std::vector<unsigned char>(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

std::vector<DamagedFile> damagedVariants(const std::vector<unsigned char>& good, std::size_t headerBytes, int flips,
                                         unsigned seed) {
    std::vector<DamagedFile> out;
    const std::size_t n = good.size();
    const std::size_t header = std::min(headerBytes, n);
    // With 1000 bytes and a header of 64 the step is 936 / 40 = 23. The minimum of 1 keeps the
    // loop moving when fewer than 40 bytes follow the header.
    const std::size_t step = std::max<std::size_t>(1, (n - header) / 40);
    for (std::size_t length = 0; length < n; length += length < header ? 1 : step) {
        out.push_back({"truncated to " + std::to_string(length) + " bytes",
                       std::vector<unsigned char>(good.begin(), good.begin() + static_cast<std::ptrdiff_t>(length))});
    }
    // The standard fixes the output of mt19937 but not that of the distributions, so raw draws
    // with % give the same variants with every library.
    std::mt19937 random(seed);
    for (int i = 0; i < flips && n > 0; ++i) {
        DamagedFile d{"flips " + std::to_string(i) + ":", good};
        const int count = 1 + static_cast<int>(random() % 8);
        for (int k = 0; k < count; ++k) {
            // Positions can repeat, and a new byte can equal the old one, so count is an upper
            // limit on the bytes that differ.
            const std::size_t at = random() % n;
            d.bytes[at] = static_cast<unsigned char>(random());
            d.what += " " + std::to_string(at);
        }
        out.push_back(std::move(d));
    }
    for (std::size_t at = 0; at < header; ++at) {
        for (unsigned value : {0x00u, 0xffu, 0x80u}) {
            DamagedFile d{"byte " + std::to_string(at) + " set to " + std::to_string(value), good};
            d.bytes[at] = static_cast<unsigned char>(value);
            out.push_back(std::move(d));
        }
    }
    return out;
}

namespace {

// A single newline at the very end is accepted; text after a newline is not.
bool oneLine(const std::string& text) {
    const std::size_t newline = text.find('\n');
    return newline == std::string::npos || newline + 1 == text.size();
}

}  // namespace

bool expectDecodedOrOneError(const std::string& path, const std::vector<unsigned char>& bytes, double maxPixels) {
    {
        // The inner scope closes the stream, which flushes the bytes before the file is opened for
        // reading.
        std::ofstream out(path.c_str(), std::ios::binary | std::ios::trunc);
        out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    }
    // The inspection turns every failure of ImageInfo into one line with the file's name; the
    // readers name the file themselves.
    std::unique_ptr<ImageInfo> info;
    // std::bad_alloc derives from std::exception, so its handler has to come first; otherwise
    // running out of memory would pass as an ordinary rejection.
    try {
        info.reset(new ImageInfo(path));
    } catch (const std::bad_alloc&) {
        ADD_FAILURE() << "out of memory while inspecting";
        return false;
    } catch (const std::exception&) {
        return false;
    }
    // The product is taken in double so that huge declared dimensions cannot overflow it.
    if (static_cast<double>(info->width()) * info->height() > maxPixels) return true;
    try {
        std::unique_ptr<ImageRowReader> reader = ImageRowReader::open(*info);
        EXPECT_EQ(reader->width(), info->width());
        EXPECT_EQ(reader->height(), info->height());
        EXPECT_EQ(reader->bands(), info->numBands());
        std::vector<double> row(static_cast<std::size_t>(reader->width()) * static_cast<std::size_t>(reader->bands()));
        for (int y = 0; y < reader->height(); ++y) reader->readRow(row.data());
        return true;
    } catch (const std::bad_alloc&) {
        ADD_FAILURE() << "out of memory while reading";
    } catch (const std::exception& e) {
        const std::string text = e.what();
        EXPECT_NE(text.find(path), std::string::npos) << text;
        EXPECT_TRUE(oneLine(text)) << text;
    }
    return false;
}
