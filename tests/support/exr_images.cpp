/*
 * Writes small OpenEXR files and reads files back as plain float vectors. The RGBA functions go
 * through the library's Rgba interface, while writeExr and readExr use its general interface with
 * one buffer per channel. In both, a frame buffer is described by a base address and strides and
 * must be set before pixels are transferred. The library addresses pixels by their absolute data
 * window coordinates, so a window that does not start at (0, 0) needs a shifted base address.
 */
#include "exr_images.h"

#include <cstdint>
#include <cstring>

#include <OpenEXR/ImfArray.h>
#include <OpenEXR/ImfChannelList.h>
#include <OpenEXR/ImfFrameBuffer.h>
#include <OpenEXR/ImfHeader.h>
#include <OpenEXR/ImfInputFile.h>
#include <OpenEXR/ImfOutputFile.h>
#include <OpenEXR/ImfRgbaFile.h>
#include <OpenEXR/ImfTiledRgbaFile.h>

void writeRgbaExr(const std::string& path, int width, int height, int compression, bool tiled) {
    Imf::Array2D<Imf::Rgba> pixels(height, width);
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            // The steps are 1/32, 1/16 and 1/8, which a half holds exactly for small images, so
            // rounding to half changes nothing there.
            pixels[y][x] = Imf::Rgba(x * 0.03125f, y * 0.0625f, (x + 2 * y) % 7 * 0.125f, 1.0f);
        }
    }
    const Imf::Compression c = static_cast<Imf::Compression>(compression);
    if (tiled) {
        Imf::TiledRgbaOutputFile file(path.c_str(), width, height, 8, 8, Imf::ONE_LEVEL, Imf::ROUND_DOWN,
                                      Imf::WRITE_RGBA, 1, Imath::V2f(0, 0), 1, Imf::INCREASING_Y, c);
        file.setFrameBuffer(&pixels[0][0], 1, width);
        // Tile ranges include both ends: a width of 20 gives 3 tiles across, numbers 0 to 2.
        file.writeTiles(0, file.numXTiles() - 1, 0, file.numYTiles() - 1);
    } else {
        Imf::Header header(width, height);
        header.compression() = c;
        // The constructor takes the header as it stands, so the compression has to be set before
        // this line.
        Imf::RgbaOutputFile file(path.c_str(), header, Imf::WRITE_RGBA);
        file.setFrameBuffer(&pixels[0][0], 1, width);
        file.writePixels(height);
    }
}

std::vector<float> readRgbaExr(const std::string& path, int& width, int& height) {
    Imf::RgbaInputFile file(path.c_str());
    const Imath::Box2i window = file.dataWindow();
    // The maximum of a Box2i is inclusive, hence the + 1: columns 2 to 6 are 5 wide.
    width = window.max.x - window.min.x + 1;
    height = window.max.y - window.min.y + 1;
    Imf::Array2D<Imf::Rgba> pixels(height, width);
    // Pixel (x, y) is looked up at base + x + y * width. With a window at (2, 3) and width 5 the
    // base lies 17 pixels before the array, and 2 + 3 * 5 leads back to its first element.
    file.setFrameBuffer(&pixels[0][0] - window.min.x - window.min.y * width, 1, width);
    file.readPixels(window.min.y, window.max.y);
    std::vector<float> samples;
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            const Imf::Rgba& p = pixels[y][x];
            samples.insert(samples.end(), {float(p.r), float(p.g), float(p.b), float(p.a)});
        }
    }
    return samples;
}

namespace {

// The base address of a buffer whose first sample is at (xMin, yMin), as the library takes it.
char* windowBase(void* buffer, int xMin, int yMin, size_t xStride, size_t yStride) {
    // The same shift as in readRgbaExr, in bytes. It is done on integers because the result can
    // lie outside the buffer, where pointer arithmetic is undefined. A window at (2, 3) with
    // strides 4 and 20 moves the base back by 8 + 60 = 68 bytes.
    return reinterpret_cast<char*>(reinterpret_cast<std::intptr_t>(buffer) - static_cast<std::intptr_t>(xMin) * static_cast<std::intptr_t>(xStride) -
                                   static_cast<std::intptr_t>(yMin) * static_cast<std::intptr_t>(yStride));
}

}  // namespace

void writeExr(const std::string& path, int width, int height, const std::vector<ExrChannelSpec>& channels,
              const std::function<double(int x, int y, int channel)>& sample, int xMin, int yMin) {
    const Imath::Box2i window(Imath::V2i(xMin, yMin), Imath::V2i(xMin + width - 1, yMin + height - 1));
    Imf::Header header(window, window);
    header.compression() = Imf::NO_COMPRESSION;
    const size_t n = static_cast<size_t>(width) * height;
    // The slices keep raw addresses into these buffers, so they must live until writePixels is
    // done. Growth of the outer vector moves the inner ones, which keep their storage and so their
    // addresses.
    std::vector<std::vector<unsigned char>> buffers;
    Imf::FrameBuffer frame;
    for (size_t c = 0; c < channels.size(); ++c) {
        const Imf::PixelType type = static_cast<Imf::PixelType>(channels[c].pixelType);
        header.channels().insert(channels[c].name, Imf::Channel(type));
        const size_t bytes = type == Imf::HALF ? 2 : 4;
        buffers.emplace_back(n * bytes);
        for (int y = 0; y < height; ++y) {
            for (int x = 0; x < width; ++x) {
                unsigned char* at = buffers.back().data() + (static_cast<size_t>(y) * width + x) * bytes;
                const double v = sample(x, y, static_cast<int>(c));
                if (type == Imf::HALF) {
                    const half h(static_cast<float>(v));
                    std::memcpy(at, &h, 2);
                } else if (type == Imf::FLOAT) {
                    const float f = static_cast<float>(v);
                    std::memcpy(at, &f, 4);
                } else {
                    // The fraction is cut off, and the value must lie within the range of
                    // uint32_t, since the conversion is undefined outside it.
                    const uint32_t u = static_cast<uint32_t>(v);
                    std::memcpy(at, &u, 4);
                }
            }
        }
        frame.insert(channels[c].name,
                     Imf::Slice(type, windowBase(buffers.back().data(), xMin, yMin, bytes, bytes * width), bytes, bytes * width));
    }
    // Opened only once the loop has entered every channel in the header, which the file takes over
    // here.
    Imf::OutputFile file(path.c_str(), header);
    file.setFrameBuffer(frame);
    file.writePixels(height);
}

void writeLuminanceExr(const std::string& path, int width, int height, bool chroma) {
    Imf::Array2D<Imf::Rgba> pixels(height, width);
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            const float v = 0.01f + x * 0.03125f + y * 0.0625f;
            // Equal red, green and blue make the luminance v itself. With chroma the library
            // stores the colour differences at half resolution in both directions, so such pixels
            // do not come back exactly.
            pixels[y][x] = chroma ? Imf::Rgba(v, 0.5f * v, 0.25f + 0.1f * y, 1.0f) : Imf::Rgba(v, v, v, 1.0f);
        }
    }
    Imf::Header header(width, height);
    Imf::RgbaOutputFile file(path.c_str(), header, chroma ? Imf::WRITE_YC : Imf::WRITE_Y);
    file.setFrameBuffer(&pixels[0][0], 1, width);
    file.writePixels(height);
}

ExrContents readExr(const std::string& path) {
    Imf::InputFile file(path.c_str());
    const Imf::Header& header = file.header();
    ExrContents contents;
    const Imath::Box2i window = header.dataWindow();
    contents.xMin = window.min.x;
    contents.yMin = window.min.y;
    contents.width = window.max.x - window.min.x + 1;
    contents.height = window.max.y - window.min.y + 1;
    contents.displayMaxX = header.displayWindow().max.x;
    contents.displayMaxY = header.displayWindow().max.y;
    contents.compression = static_cast<int>(header.compression());
    const size_t n = static_cast<size_t>(contents.width) * contents.height;
    Imf::FrameBuffer frame;
    for (Imf::ChannelList::ConstIterator c = header.channels().begin(); c != header.channels().end(); ++c) {
        // Keeps the type stored in the file, although the samples themselves are converted to
        // float by the slices below.
        contents.channels.push_back({c.name(), static_cast<int>(c.channel().type)});
        contents.samples.emplace_back(n);
    }
    // A second pass, after both vectors have their final size, hands out the sample addresses.
    // Slices are matched to the file's channels by name and expect one sample per pixel, so
    // subsampled chroma channels do not fit.
    for (size_t c = 0; c < contents.channels.size(); ++c) {
        frame.insert(contents.channels[c].name,
                     Imf::Slice(Imf::FLOAT,
                                windowBase(contents.samples[c].data(), contents.xMin, contents.yMin, sizeof(float),
                                           sizeof(float) * contents.width),
                                sizeof(float), sizeof(float) * contents.width));
    }
    file.setFrameBuffer(frame);
    file.readPixels(window.min.y, window.max.y);
    return contents;
}
