// Small OpenEXR files through OpenEXR's own RGBA writer, and the samples that its reader gives
// back from a file (lossy compressions give back other values than were written).
#ifndef QUIVEN_TESTS_SUPPORT_EXR_IMAGES_H
#define QUIVEN_TESTS_SUPPORT_EXR_IMAGES_H

#include <functional>
#include <string>
#include <vector>

// An RGBA image of half samples that vary with x and y, opaque, with the given OpenEXR
// compression (Imf::Compression as int); in 8 x 8 tiles when tiled.
void writeRgbaExr(const std::string& path, int width, int height, int compression, bool tiled = false);

// The samples of a file as OpenEXR's RGBA reader gives them: (y * width + x) * 4 + band.
std::vector<float> readRgbaExr(const std::string& path, int& width, int& height);

// A scan-line file through OpenEXR's general interface: channels of their own sample types
// (Imf::PixelType as int: 0 UINT, 1 HALF, 2 FLOAT), the data window at (xMin, yMin), the
// value of channel c at (x, y) from sample (x, y relative to the window), no compression.
struct ExrChannelSpec {
    std::string name;
    int pixelType;
};
void writeExr(const std::string& path, int width, int height, const std::vector<ExrChannelSpec>& channels,
              const std::function<double(int x, int y, int channel)>& sample, int xMin = 0, int yMin = 0);

// A luminance (and chroma, when chroma is set) file through OpenEXR's RGBA writer, opaque.
void writeLuminanceExr(const std::string& path, int width, int height, bool chroma);

// A file as OpenEXR's general interface reads it: every channel as FLOAT.
struct ExrContents {
    int xMin = 0, yMin = 0, width = 0, height = 0;
    int displayMaxX = 0, displayMaxY = 0;
    int compression = -1;
    std::vector<ExrChannelSpec> channels;  // in the file's order (by name)
    std::vector<std::vector<float>> samples;  // per channel, y * width + x
};
ExrContents readExr(const std::string& path);

#endif
