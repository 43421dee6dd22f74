// Computes the weights of one textured RGB UINT8 image held in the image cache, for several
// weight configurations, each in a process of its own, and reports wall time, peak resident
// memory and the bytes moved to and from the swap files.
//
// usage: weights_bench [-m MiB] [-b KiB] [width height]   (default 6000 x 4000)
//        weights_bench --one NAME [-m MiB] [-b KiB] [width height]   (one configuration)
// Configurations: defaults, contrast (--contrast-weight=1), lce (--contrast-weight=1
// --contrast-edge-scale=0.3:3:0.5), entropy (--entropy-weight=1).
#include <sys/resource.h>
#include <sys/wait.h>

#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <iomanip>
#include <iostream>
#include <string>
#include <vector>

#include <vigra/rgbvalue.hxx>

#include "bench_options.h"
#include "cache/cached_file_image.h"
#include "cache/cached_file_image_director.h"
#include "cli/option_values.h"
#include "cli/settings.h"
#include "weights/weight_mask.h"

namespace {

using Pixel = vigra::RGBValue<vigra::UInt8>;

// A scene with texture: smooth gradients, fine ripples, hard-edged tiles and hashed grain.
vigra::UInt8 channel(int x, int y, int band) {
    const double smooth = 0.5 + 0.35 * std::sin(x * 0.0021 + band) * std::cos(y * 0.0017 - band);
    const double ripple = 0.08 * std::sin(x * 0.31 + y * 0.17 * (band + 1));
    const double tile = (((x / 97) + (y / 61) + band) % 3) * 0.05;
    std::uint32_t h = static_cast<std::uint32_t>(x) * 73856093u ^ static_cast<std::uint32_t>(y) * 19349663u ^
                      static_cast<std::uint32_t>(band) * 83492791u;
    h ^= h >> 13;
    h *= 0x5bd1e995u;
    h ^= h >> 15;
    const double grain = ((h & 255u) / 255.0 - 0.5) * 0.06;
    const double v = (smooth + ripple + tile + grain) * 255.0;
    return static_cast<vigra::UInt8>(v < 0 ? 0 : (v > 255 ? 255 : v));
}

bool configure(const std::string& name) {
    resetGlobalSettings();
    Verbose = 0;
    if (name == "defaults") return true;
    if (name == "contrast") {
        WContrast = 1.0;
        return true;
    }
    if (name == "lce") {
        WContrast = 1.0;
        return parseContrastEdgeScale("0.3:3:0.5");
    }
    if (name == "entropy") {
        WEntropy = 1.0;
        return true;
    }
    return false;
}

int runOne(const std::string& name, int width, int height, std::int64_t allocationMiB, std::int64_t blockKiB) {
    if (!configure(name)) {
        std::cerr << "weights_bench: unknown configuration " << name << "\n";
        return 1;
    }
    applyBenchBudget(allocationMiB, blockKiB);
    auto& director = vigra::CachedFileImageDirector::instance();

    vigra::CachedFileImage<Pixel> image(width, height);
    vigra::CachedFileImage<vigra::UInt8> alpha(width, height);
    vigra::CachedFileImage<float> weight(width, height);
    for (int y = 0; y < height; ++y) {
        auto row = image.upperLeft() + vigra::Diff2D(0, y);
        auto alphaRow = alpha.upperLeft() + vigra::Diff2D(0, y);
        Pixel* p = row.rowIterator();
        vigra::UInt8* a = alphaRow.rowIterator();
        for (int x = 0; x < width; ++x) {
            p[x] = Pixel(channel(x, y, 0), channel(x, y, 1), channel(x, y, 2));
            a[x] = 255;
        }
    }

    const std::int64_t writtenBefore = director.swapBytesWritten();
    const std::int64_t readBefore = director.swapBytesRead();
    const auto start = std::chrono::steady_clock::now();
    computeWeightMask(vigra::srcImageRange(image), vigra::srcImage(alpha), vigra::destImage(weight));
    const double wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    const std::int64_t written = director.swapBytesWritten() - writtenBefore;
    const std::int64_t read = director.swapBytesRead() - readBefore;

    // A checksum, so that runs under different budgets can be compared.
    double sum = 0.0;
    for (int y = 0; y < height; ++y) {
        const vigra::CachedFileImage<float>& w = weight;
        const float* row = (w.upperLeft() + vigra::Diff2D(0, y)).rowIterator();
        for (int x = 0; x < width; ++x) sum += row[x];
    }

    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    std::cout << std::left << std::setw(9) << name << " budget " << std::setw(5) << director.allocation() / (1024 * 1024)
              << "MiB  wall " << std::fixed << std::setprecision(2) << std::setw(7) << wall << "s  peak "
              << std::setw(5) << usage.ru_maxrss / 1024 << "MiB  swap written " << std::setw(5)
              << written / (1024 * 1024) << "MiB read " << std::setw(5) << read / (1024 * 1024) << "MiB  checksum "
              << std::setprecision(6) << std::scientific << sum << "\n";
    std::cout.flush();
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    BenchOptions options;
    std::string one;
    const bool sizeOk = parseBenchOptions(argc, argv, options, [&](int& i) {
        if (std::strcmp(argv[i], "--one") != 0 || i + 1 >= argc) return false;
        one = argv[++i];
        return true;
    });
    if (!sizeOk) {
        std::cerr << "weights_bench: bad size\n";
        return 1;
    }
    const int width = options.width;
    const int height = options.height;
    const std::int64_t allocationMiB = options.allocationMiB;
    const std::int64_t blockKiB = options.blockKiB;
    if (!one.empty()) return runOne(one, width, height, allocationMiB, blockKiB);

    // Every configuration under the default budget and under 64 MiB (or the given -m), each in
    // a fresh process of this program so that the peak memory is its own.
    std::cout << "image " << width << "x" << height << " RGB UINT8\n";
    int failures = 0;
    for (std::int64_t budget : {std::int64_t(0), allocationMiB > 0 ? allocationMiB : std::int64_t(64)}) {
        for (const char* name : {"defaults", "contrast", "lce", "entropy"}) {
            std::cout.flush();
            std::string command = std::string(argv[0]) + " --one " + name + " " + std::to_string(width) + " " +
                                  std::to_string(height);
            if (budget > 0) command += " -m " + std::to_string(budget);
            if (blockKiB > 0) command += " -b " + std::to_string(blockKiB);
            const int status = std::system(command.c_str());
            if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) ++failures;
        }
    }
    return failures == 0 ? 0 : 1;
}
