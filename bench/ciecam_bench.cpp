// The colour conversions of a run with -c against the plain conversions they replace, on an
// RGB UINT8 image held in the image cache: level 0 into the pyramid (forward) and the collapsed
// result back (inverse, under a full mask).  Reports wall time and nanoseconds per pixel.
//
// usage: ciecam_bench [width height]   (default 6000 x 1000, 6 megapixels)
#include <chrono>
#include <cstdlib>
#include <iostream>

#include <lcms2.h>
#include <vigra/rgbvalue.hxx>

#include "cache/cached_file_image.h"
#include "cli/settings.h"
#include "io/ciecam.h"
#include "io/from_pyramid.h"
#include "io/pyramid_format.h"

namespace {

using Pixel = vigra::RGBValue<vigra::UInt8>;
using Value = vigra::RGBValue<vigra::Int16>;

double seconds(std::chrono::steady_clock::time_point since) {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - since).count();
}

// Runs f once and spreads its wall time over the pixels: 0.06 s for 6,000,000 pixels prints as 10
// ns/pixel.
template <class F>
void report(const char* what, double pixels, F f) {
    const auto start = std::chrono::steady_clock::now();
    f();
    const double s = seconds(start);
    std::cout << what << ": " << s << " s, " << s * 1e9 / pixels << " ns/pixel\n";
}

}  // namespace

int main(int argc, char** argv) {
    // A size counts only when both numbers are given; with a single argument both defaults stand.
    const int width = argc > 2 ? std::atoi(argv[1]) : 6000;
    const int height = argc > 2 ? std::atoi(argv[2]) : 1000;
    if (width < 1 || height < 1) {
        std::cerr << "ciecam_bench: bad size\n";
        return 1;
    }
    Verbose = 0;
    // The conversions below are handed nothing but images, so the profile, the two transforms and
    // the model go into globals before the first timed call.
    cmsHPROFILE srgb = cmsCreate_sRGBProfile();
    XYZProfile = cmsCreateXYZProfile();
    InputToXYZTransform = createRgbToXYZTransform(srgb, XYZProfile);
    XYZToInputTransform = createXYZToRgbTransform(XYZProfile, srgb);
    CIECAMTransform = createCiecamModel();

    vigra::CachedFileImage<Pixel> image(width, height);
    vigra::CachedFileImage<vigra::UInt8> mask(vigra::Diff2D(width, height), vigra::UInt8(255));
    {
        // The pattern depends only on the coordinates, so runs of equal size convert the same
        // colours. At x = 40, y = 5 it gives (39, 45, 62): 295 & 255, 40 ^ 5, and 2 * 31 + 0 * 17.
        // The third channel is constant within tiles of 16 x 16 pixels.
        auto row = image.upperLeft();
        for (int y = 0; y < height; ++y, ++row.y) {
            auto p = row;
            for (int x = 0; x < width; ++x, ++p.x) {
                *p = Pixel(static_cast<vigra::UInt8>((x * 7 + y * 3) & 255), static_cast<vigra::UInt8>((x ^ y) & 255),
                           static_cast<vigra::UInt8>(((x / 16) * 31 + (y / 16) * 17) & 255));
            }
        }
    }
    vigra::CachedFileImage<Value> level(width, height);
    vigra::CachedFileImage<Pixel> back(width, height);
    // Widened before multiplying, so that the product is not formed in int.
    const double pixels = static_cast<double>(width) * height;

    // The order matters: each inverse reads the level that the forward pass just before it wrote,
    // so both must run under the same UseCIECAM setting. The second forward pass overwrites the
    // plain values.
    UseCIECAM = false;
    report("plain forward ", pixels, [&] { rgbToCiecam(vigra::srcImageRange(image), vigra::destImage(level)); });
    report("plain inverse ", pixels, [&] {
        ciecamToRgbIf(vigra::srcImageRange(level), vigra::srcImage(mask), vigra::destImage(back));
    });
    UseCIECAM = true;
    report("CIECAM forward", pixels, [&] { rgbToCiecam(vigra::srcImageRange(image), vigra::destImage(level)); });
    report("CIECAM inverse", pixels, [&] {
        ciecamToRgbIf(vigra::srcImageRange(level), vigra::srcImage(mask), vigra::destImage(back));
    });

    // Released only after the last report, since the conversions work through these handles.
    cmsCIECAM02Done(CIECAMTransform);
    cmsDeleteTransform(InputToXYZTransform);
    cmsDeleteTransform(XYZToInputTransform);
    cmsCloseProfile(XYZProfile);
    cmsCloseProfile(srgb);
    return 0;
}
