// Small OpenEXR files through OpenEXR's own RGBA writer, and the samples that its reader gives
// back from a file (lossy compressions give back other values than were written).
#ifndef QUIVEN_TESTS_SUPPORT_EXR_IMAGES_H
#define QUIVEN_TESTS_SUPPORT_EXR_IMAGES_H

#include <string>
#include <vector>

// An RGBA image of half samples that vary with x and y, opaque, with the given OpenEXR
// compression (Imf::Compression as int); in 8 x 8 tiles when tiled.
void writeRgbaExr(const std::string& path, int width, int height, int compression, bool tiled = false);

// The samples of a file as OpenEXR's RGBA reader gives them: (y * width + x) * 4 + band.
std::vector<float> readRgbaExr(const std::string& path, int& width, int& height);

#endif
