// Inspection and loading of a multi-layer TIFF: a file of N layers of 1x1 pixels is written,
// then every layer is inspected as the entry point does (the information by file name and by
// layer name) and read as the loader does.  Both must cost time linear in N.
//
//   layers_bench [layers [file]]      default 2500; a file name keeps the file there (for timing
//                                     the binary's inspection by hand)
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>

#include <tiffio.h>

#include "io/image_info.h"
#include "io/image_reader.h"

namespace {

void writeLayers(const std::string& path, int layers) {
    TIFF* tif = TIFFOpen(path.c_str(), "w");
    if (!tif) std::exit(2);
    for (int i = 0; i < layers; ++i) {
        TIFFSetField(tif, TIFFTAG_IMAGEWIDTH, 1u);
        TIFFSetField(tif, TIFFTAG_IMAGELENGTH, 1u);
        TIFFSetField(tif, TIFFTAG_SAMPLESPERPIXEL, static_cast<uint16_t>(1));
        TIFFSetField(tif, TIFFTAG_BITSPERSAMPLE, static_cast<uint16_t>(8));
        TIFFSetField(tif, TIFFTAG_PHOTOMETRIC, PHOTOMETRIC_MINISBLACK);
        TIFFSetField(tif, TIFFTAG_ROWSPERSTRIP, 1u);
        unsigned char pixel = static_cast<unsigned char>(i);
        TIFFWriteScanline(tif, &pixel, 0, 0);
        TIFFWriteDirectory(tif);
    }
    TIFFClose(tif);
}

double secondsSince(std::chrono::steady_clock::time_point start) {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

}  // namespace

int main(int argc, char** argv) {
    const int layers = argc > 1 ? std::atoi(argv[1]) : 2500;
    char pattern[] = "/tmp/quiven-layers-XXXXXX";
    const bool keep = argc > 2;
    if (!keep) {
        const int fd = mkstemp(pattern);
        if (fd < 0) return 2;
        close(fd);
    }
    const std::string path = keep ? argv[2] : pattern;
    writeLayers(path, layers);

    auto start = std::chrono::steady_clock::now();
    unsigned count = 0;
    for (int i = 0; i < layers; ++i) {
        const ImageInfo byFile(path);
        count = byFile.numLayers();
        const ImageInfo byLayer(makeLayerFilename(path, static_cast<unsigned>(i)));
        if (byLayer.width() != 1) return 3;
    }
    const double inspect = secondsSince(start);

    start = std::chrono::steady_clock::now();
    double sum = 0.0;
    for (int i = 0; i < layers; ++i) {
        ImageInfo info;
        info.setFields(makeLayerFilename(path, static_cast<unsigned>(i)), "TIFF", "UINT8", 1, 1, count, 1, 0,
                       vigra::Diff2D(0, 0), 0.0f, 0.0f, ImageInfo::ICCProfile());
        std::unique_ptr<ImageRowReader> reader = ImageRowReader::open(info);
        double sample = 0.0;
        reader->readRow(&sample);
        sum += sample;
    }
    const double load = secondsSince(start);
    if (!keep) std::remove(path.c_str());
    std::printf("%d layers (counted %u): inspect %.3f s, load %.3f s (checksum %.0f)\n", layers, count, inspect, load,
                sum);
    return 0;
}
