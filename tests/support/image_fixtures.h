// Small image files for tests, written and read back with libtiff and VIGRA directly (not with
// the program's own image-file layer), so that tests of that layer check it against an
// independent implementation.
//
//   ScratchDirectory dir;                       // fresh temporary directory, removed at the end
//   TiffFixture f;                              // 4 x 3 gray UINT8, no alpha, stripped
//   f.pixelType = "UINT16"; f.colourBands = 3; f.extraBands = 1;
//   f.sample = [](int x, int y, int band) { return x + 10.0 * y + 100.0 * band; };
//   writeTiff(dir.file("a.tif"), f);            // or a vector of fixtures for several layers
//   TiffContents back = readTiffBack(dir.file("a.tif"));
#ifndef QUIVEN_TESTS_SUPPORT_IMAGE_FIXTURES_H
#define QUIVEN_TESTS_SUPPORT_IMAGE_FIXTURES_H

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

class ScratchDirectory {
public:
    ScratchDirectory();
    ~ScratchDirectory();
    ScratchDirectory(const ScratchDirectory&) = delete;
    ScratchDirectory& operator=(const ScratchDirectory&) = delete;
    const std::string& path() const { return path_; }
    std::string file(const std::string& name) const { return path_ + "/" + name; }

private:
    std::string path_;
};

// One TIFF directory.  Samples are given as doubles and stored in the fixture's pixel type
// (rounded to nearest for integer types; no clamping, so give values in range).
struct TiffFixture {
    std::string pixelType = "UINT8";  // one of the eight names
    int width = 4;
    int height = 3;
    int colourBands = 1;  // 1 (gray) or 3 (RGB)
    int extraBands = 0;   // alpha bands after the colour bands
    bool declareExtraSamples = true;  // write the ExtraSamples tag
    uint16_t extraSampleKind = 2;     // 1 associated, 2 unassociated alpha
    bool tiled = false;
    int tileSize = 16;       // multiple of 16
    int rowsPerStrip = 1;    // for stripped files
    bool separatePlanes = false;
    uint16_t compression = 1;  // libtiff COMPRESSION_* code
    bool minIsWhite = false;
    float xResolution = 0.0f;  // 0: no resolution tags
    float yResolution = 0.0f;
    uint16_t resolutionUnit = 2;  // inch
    bool writePosition = false;
    float xPosition = 0.0f;  // in resolution units
    float yPosition = 0.0f;
    std::vector<unsigned char> icc;
    // Value of sample band (0-based, alpha bands after colour bands) at (x, y).
    std::function<double(int x, int y, int band)> sample = [](int x, int y, int band) {
        return static_cast<double>((x * 7 + y * 13 + band * 29) % 100);
    };
};

void writeTiff(const std::string& path, const TiffFixture& layer);
void writeTiff(const std::string& path, const std::vector<TiffFixture>& layers);

// What a TIFF directory holds, read with plain libtiff (strips or tiles, contiguous planes or
// separate planes; samples widened to double, pixel-interleaved).
struct TiffLayerContents {
    int width = 0;
    int height = 0;
    int samplesPerPixel = 0;
    int bitsPerSample = 0;
    int sampleFormat = 0;
    int compression = 0;
    int photometric = 0;
    std::vector<uint16_t> extraSampleKinds;  // empty when the tag is absent
    bool hasResolution = false;
    float xResolution = 0.0f;
    float yResolution = 0.0f;
    int resolutionUnit = 0;
    bool hasPosition = false;
    float xPosition = 0.0f;
    float yPosition = 0.0f;
    std::vector<unsigned char> icc;
    std::vector<double> samples;  // (y * width + x) * samplesPerPixel + band
    double at(int x, int y, int band) const { return samples[(static_cast<size_t>(y) * width + x) * samplesPerPixel + band]; }
};
struct TiffContents {
    std::vector<TiffLayerContents> layers;
};
TiffContents readTiffBack(const std::string& path);

// The first band of a mask read back from TIFF as the 8-bit formats store it: its range (one
// wide for a flat mask) mapped linearly onto 0..255, rounded half up; (y * width + x).
std::vector<int> maskAsEightBits(const TiffLayerContents& weights);

// 8-bit PNG and JPEG files through VIGRA's own codecs (gray or RGB, PNG optionally with alpha).
void writePng8(const std::string& path, int width, int height, int colourBands, bool alpha,
               const std::function<double(int x, int y, int band)>& sample);
void writeJpeg8(const std::string& path, int width, int height, int colourBands,
                const std::function<double(int x, int y, int band)>& sample);

// A gray 8-bit TIFF of width x height whose directory comes before its one strip, cut after
// keptBytes bytes of the strip: it inspects fine, and fails only when the pixels are read (the
// strip is PackBits-coded, as the inspection refuses uncompressed pixels that the file lacks).
std::string truncatedTiff(uint32_t width, uint32_t height, size_t keptBytes);

// Writes bytes to a file (for truncated or foreign files).
void writeBytes(const std::string& path, const std::string& bytes);
std::string readBytes(const std::string& path);

// ICC profiles made with Little CMS, as bytes.
// A small but well-formed one: the library's built-in sRGB ("sRGB built-in").
std::vector<unsigned char> smallIccProfile();
// Gray with gamma 2.2 ("gray built-in").
std::vector<unsigned char> grayIccProfile();
// RGB that converts to XYZ but not back (an input-class table without the reverse table);
// model "Test", description "input only".
std::vector<unsigned char> inputOnlyIccProfile();
// RGB of linear curves and primaries far outside sRGB's ("linear wide gamut").
std::vector<unsigned char> linearWideIccProfile();

#endif
