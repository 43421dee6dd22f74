// Command line shared by the image benchmarks: [-m MiB] [-b KiB] [width height], plus options of
// a benchmark's own.
#ifndef QUIVEN_BENCH_BENCH_OPTIONS_H
#define QUIVEN_BENCH_BENCH_OPTIONS_H

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <functional>

#include "cache/cached_file_image_director.h"

struct BenchOptions {
    int width = 6000;
    int height = 4000;
    std::int64_t allocationMiB = 0;  // 0: the director's default
    std::int64_t blockKiB = 0;       // 0: the director's default
};

// own(i) may take argv[i] (and following arguments, advancing i) and returns whether it did.
// Returns false when the size is not positive.
inline bool parseBenchOptions(int argc, char** argv, BenchOptions& options,
                              const std::function<bool(int&)>& own = nullptr) {
    int positional = 0;
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "-m") == 0 && i + 1 < argc) {
            options.allocationMiB = std::atoll(argv[++i]);
        } else if (std::strcmp(argv[i], "-b") == 0 && i + 1 < argc) {
            options.blockKiB = std::atoll(argv[++i]);
        } else if (own && own(i)) {
            continue;
        } else if (positional == 0) {
            options.width = std::atoi(argv[i]);
            ++positional;
        } else {
            options.height = std::atoi(argv[i]);
            ++positional;
        }
    }
    return options.width >= 1 && options.height >= 1;
}

// Sets the block size and the memory limit that were given; only while no image exists.
inline void applyBenchBudget(std::int64_t allocationMiB, std::int64_t blockKiB) {
    auto& director = vigra::CachedFileImageDirector::instance();
    if (blockKiB > 0) director.setBlockSize(static_cast<std::int32_t>(blockKiB * 1024));
    if (allocationMiB > 0) director.setAllocation(allocationMiB * 1024 * 1024);
}

#endif
