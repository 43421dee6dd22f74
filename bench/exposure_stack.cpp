// Writes a five-exposure RGB UINT8 stack (with an opaque alpha band) of a synthetic scene for
// timing whole runs by hand: exp0.tif (-2 EV) to exp4.tif (+2 EV) in the current directory.
// The scene is smooth shading with fine texture and about +-3 levels of noise, so that its
// colours repeat about as much as a photograph's do.
//
// usage: exposure_stack [width height]   (default 6000 x 4000)
//   then e.g.  time quiven -o plain.tif exp*.tif;  time quiven -c -o ciecam.tif exp*.tif
#include <tiffio.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <iostream>
#include <string>
#include <vector>

namespace {

// Deterministic noise in -0.5 to 0.5 for a sample.
double noise(int x, int y, int band, int exposure) {
    std::uint32_t h = static_cast<std::uint32_t>(x) * 73856093u ^ static_cast<std::uint32_t>(y) * 19349663u ^
                      static_cast<std::uint32_t>(band) * 83492791u ^ static_cast<std::uint32_t>(exposure) * 2654435761u;
    h ^= h >> 13;
    h *= 0x5bd1e995u;
    h ^= h >> 15;
    return (h & 1023u) / 1023.0 - 0.5;
}

}  // namespace

int main(int argc, char** argv) {
    const int width = argc > 2 ? std::atoi(argv[1]) : 6000;
    const int height = argc > 2 ? std::atoi(argv[2]) : 4000;
    if (width < 1 || height < 1) {
        std::cerr << "exposure_stack: bad size\n";
        return 1;
    }
    std::vector<unsigned char> row(4 * static_cast<std::size_t>(width));
    for (int k = 0; k < 5; ++k) {
        const std::string name = "exp" + std::to_string(k) + ".tif";
        TIFF* tif = TIFFOpen(name.c_str(), "w");
        if (tif == nullptr) {
            std::cerr << "exposure_stack: cannot write " << name << "\n";
            return 1;
        }
        TIFFSetField(tif, TIFFTAG_IMAGEWIDTH, width);
        TIFFSetField(tif, TIFFTAG_IMAGELENGTH, height);
        TIFFSetField(tif, TIFFTAG_SAMPLESPERPIXEL, 4);
        TIFFSetField(tif, TIFFTAG_BITSPERSAMPLE, 8);
        TIFFSetField(tif, TIFFTAG_PHOTOMETRIC, PHOTOMETRIC_RGB);
        TIFFSetField(tif, TIFFTAG_PLANARCONFIG, PLANARCONFIG_CONTIG);
        const std::uint16_t extra = EXTRASAMPLE_UNASSALPHA;
        TIFFSetField(tif, TIFFTAG_EXTRASAMPLES, 1, &extra);
        TIFFSetField(tif, TIFFTAG_ROWSPERSTRIP, 16);
        TIFFSetField(tif, TIFFTAG_XRESOLUTION, 300.0f);
        TIFFSetField(tif, TIFFTAG_YRESOLUTION, 300.0f);
        TIFFSetField(tif, TIFFTAG_RESOLUTIONUNIT, RESUNIT_INCH);
        const double gain = std::pow(2.0, k - 2);
        for (int y = 0; y < height; ++y) {
            for (int x = 0; x < width; ++x) {
                const double shading = 0.5 + 0.45 * std::sin(x * 0.0011) * std::cos(y * 0.0017);
                const double texture = 0.05 * std::sin(x * 0.37 + y * 0.21);
                for (int c = 0; c < 3; ++c) {
                    double v = (shading + texture) * (0.6 + 0.2 * c * std::sin(x * 0.002 + c)) * gain;
                    v = std::pow(std::min(1.0, std::max(0.0, v)), 1 / 2.2) * 255.0 + 6.0 * noise(x, y, c, k);
                    row[4 * x + c] = static_cast<unsigned char>(std::min(255L, std::max(0L, std::lround(v))));
                }
                row[4 * x + 3] = 255;
            }
            if (TIFFWriteScanline(tif, row.data(), static_cast<std::uint32_t>(y), 0) < 0) {
                std::cerr << "exposure_stack: cannot write " << name << "\n";
                TIFFClose(tif);
                return 1;
            }
        }
        TIFFClose(tif);
    }
    return 0;
}
