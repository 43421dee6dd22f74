// Builds and collapses the Laplacian pyramid of an RGB UINT8 image held in the image cache, and
// reports wall time, peak resident memory and the bytes moved to and from the swap files.
//
// usage: pyramid_bench [-m MiB] [-b KiB] [width height]   (default 6000 x 4000, 24 megapixels)
#include <sys/resource.h>

#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <iostream>
#include <string>

#include <vigra/rgbvalue.hxx>

#include "bench_options.h"
#include "cache/cached_file_image.h"
#include "cache/cached_file_image_director.h"
#include "cli/settings.h"
#include "io/pyramid_format.h"
#include "pyramid/laplacian_pyramid.h"
#include "pyramid/pyramid_levels.h"

namespace {

using Pixel = vigra::RGBValue<vigra::UInt8>;

double seconds(std::chrono::steady_clock::time_point since)
{
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - since).count();
}

// A pure function of the coordinates, so the check after the collapse can compute the expected
// pixel again instead of reading the source image. For example, (100, 20) gives (248, 112, 203):
// 760 & 255, 100 ^ 20, and 6 * 31 + 1 * 17.
Pixel pattern(int x, int y)
{
    return Pixel(static_cast<vigra::UInt8>((x * 7 + y * 3) & 255), static_cast<vigra::UInt8>((x ^ y) & 255),
                 static_cast<vigra::UInt8>(((x / 16) * 31 + (y / 16) * 17) & 255));
}

}  // namespace

int main(int argc, char** argv)
{
    BenchOptions options;
    if (!parseBenchOptions(argc, argv, options)) {
        std::cerr << "pyramid_bench: bad size\n";
        return 1;
    }
    const int width = options.width;
    const int height = options.height;
    // Must stay ahead of the image declarations below, because the budget may be changed only
    // while no image exists.
    applyBenchBudget(options.allocationMiB, options.blockKiB);
    auto& director = vigra::CachedFileImageDirector::instance();
    Verbose = 0;

    vigra::CachedFileImage<Pixel> image(width, height);
    vigra::CachedFileImage<vigra::UInt8> alpha(width, height);
    {
        // Both traversers move down in step, and copies of them walk along the row, so the row
        // starts are kept. The alpha is 255 throughout, leaving no pixel masked out.
        auto row = image.upperLeft();
        auto alphaRow = alpha.upperLeft();
        for (int y = 0; y < height; ++y, ++row.y, ++alphaRow.y) {
            auto p = row;
            auto a = alphaRow;
            for (int x = 0; x < width; ++x, ++p.x, ++a.x) {
                *p = pattern(x, y);
                *a = 255;
            }
        }
    }

    vigra::Rect2D box(0, 0, width, height), roi;
    // The full image rectangle is passed for all three boxes, so the level count is worked out for
    // the whole image.
    const unsigned levels = computePyramidLevels<vigra::UInt8>(box, box, box, roi, false);

    // The director's counters keep running from its first use. Taking them here leaves the swap
    // traffic of the fill loop, up to this point, out of the reported figures.
    const std::int64_t writtenBefore = director.swapBytesWritten();
    const std::int64_t readBefore = director.swapBytesRead();
    const auto start = std::chrono::steady_clock::now();
    auto pyramid = buildLaplacianPyramid(levels, false, vigra::srcImageRange(image), vigra::srcImage(alpha));
    const double buildTime = seconds(start);
    const auto collapseStart = std::chrono::steady_clock::now();
    // Works in place: the result is read from level 0 of the same pyramid below.
    collapsePyramid(false, *pyramid);
    const double collapseTime = seconds(collapseStart);
    // Taken before the check, whose pass over level 0 may itself bring blocks back from swap.
    const std::int64_t written = director.swapBytesWritten() - writtenBefore;
    const std::int64_t read = director.swapBytesRead() - readBefore;

    // The collapse must give level 0 back exactly.
    std::int64_t mismatches = 0;
    {
        auto row = (*pyramid)[0]->upperLeft();
        for (int y = 0; y < height; ++y, ++row.y) {
            auto p = row;
            for (int x = 0; x < width; ++x, ++p.x) {
                // Level 0 holds values in the pyramid's own format, so the expected pixel goes
                // through the same conversion before comparing. Both sides then carry that
                // conversion, and a difference can only come from building or collapsing.
                if (*p != ToPyramidFunctor<Pixel>()(pattern(x, y))) ++mismatches;
            }
        }
    }

    // Unlike the swap figures, the peak covers the whole life of the process, including the fill
    // and the check. Linux gives it in KiB, hence the single division by 1024 below. The integer
    // divisions round down, so 1.9 MiB of swap prints as 1.
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    std::cout << "image " << width << "x" << height << " RGB UINT8, " << levels << " levels, budget "
              << director.allocation() / (1024 * 1024) << " MiB, block " << director.blockSize() / 1024 << " KiB\n"
              << "build " << buildTime << " s, collapse " << collapseTime << " s, total " << buildTime + collapseTime
              << " s\n"
              << "peak resident " << usage.ru_maxrss / 1024 << " MiB\n"
              << "swap written " << written / (1024 * 1024) << " MiB, read " << read / (1024 * 1024)
              << " MiB (build and collapse)\n"
              << "round trip " << (mismatches == 0 ? "exact" : "MISMATCH") << "\n";
    // A mismatch also fails the process, so a script can notice it without reading the output.
    return mismatches == 0 ? 0 : 1;
}
