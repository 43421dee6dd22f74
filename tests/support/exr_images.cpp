#include "exr_images.h"

#include <OpenEXR/ImfArray.h>
#include <OpenEXR/ImfHeader.h>
#include <OpenEXR/ImfRgbaFile.h>
#include <OpenEXR/ImfTiledRgbaFile.h>

void writeRgbaExr(const std::string& path, int width, int height, int compression, bool tiled) {
    Imf::Array2D<Imf::Rgba> pixels(height, width);
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            pixels[y][x] = Imf::Rgba(x * 0.03125f, y * 0.0625f, (x + 2 * y) % 7 * 0.125f, 1.0f);
        }
    }
    const Imf::Compression c = static_cast<Imf::Compression>(compression);
    if (tiled) {
        Imf::TiledRgbaOutputFile file(path.c_str(), width, height, 8, 8, Imf::ONE_LEVEL, Imf::ROUND_DOWN,
                                      Imf::WRITE_RGBA, 1, Imath::V2f(0, 0), 1, Imf::INCREASING_Y, c);
        file.setFrameBuffer(&pixels[0][0], 1, width);
        file.writeTiles(0, file.numXTiles() - 1, 0, file.numYTiles() - 1);
    } else {
        Imf::Header header(width, height);
        header.compression() = c;
        Imf::RgbaOutputFile file(path.c_str(), header, Imf::WRITE_RGBA);
        file.setFrameBuffer(&pixels[0][0], 1, width);
        file.writePixels(height);
    }
}

std::vector<float> readRgbaExr(const std::string& path, int& width, int& height) {
    Imf::RgbaInputFile file(path.c_str());
    const Imath::Box2i window = file.dataWindow();
    width = window.max.x - window.min.x + 1;
    height = window.max.y - window.min.y + 1;
    Imf::Array2D<Imf::Rgba> pixels(height, width);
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
