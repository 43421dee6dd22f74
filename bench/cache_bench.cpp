// Throughput and memory of the image cache.
//
// For a 100-megapixel RGB UINT16 image and a FLOAT image of the same size it times a full
// write pass and then a full read pass, row by row:
//   (a) over vigra::BasicImage and over a CachedFileImage with the default budget (1 GiB);
//   (b) over a CachedFileImage with a budget of 64 MiB (swapping), with the swap bytes, and
//       dd writing and reading the same number of bytes in the temporary directory;
//   (c) the peak resident memory of each case (each case runs in a child process).
//
// Every figure is the best of three runs.
//
// Usage: cache_bench [megapixels]   (default 100)
#include <sys/resource.h>
#include <sys/time.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include <vigra/basicimage.hxx>

#include "cache/cached_file_image.h"
#include "platform/temp_dir.h"

namespace {

typedef std::chrono::steady_clock Clock;

double seconds(Clock::time_point from, Clock::time_point to) { return std::chrono::duration<double>(to - from).count(); }

template <class T>
T valueAt(int x, int y) {
    return static_cast<T>((x + 3 * y) & 0x3fff);
}
template <>
vigra::RGBValue<vigra::UInt16> valueAt<vigra::RGBValue<vigra::UInt16>>(int x, int y) {
    const vigra::UInt16 v = static_cast<vigra::UInt16>((x + 3 * y) & 0x3fff);
    return vigra::RGBValue<vigra::UInt16>(v, static_cast<vigra::UInt16>(v + 1), static_cast<vigra::UInt16>(v + 2));
}

// A checksum of the bits, cheap enough that the passes measure memory and swap traffic
// rather than arithmetic.
std::uint64_t channelSum(float v) {
    std::uint32_t bits;
    std::memcpy(&bits, &v, sizeof bits);
    return bits;
}
std::uint64_t channelSum(const vigra::RGBValue<vigra::UInt16>& v) {
    return std::uint64_t(v.red()) + v.green() + v.blue();
}

struct PassTimes {
    double write = 0;
    double read = 0;
    std::uint64_t checksum = 0;
};

// The per-row work, the same for both image kinds.
template <class P>
__attribute__((noinline)) void fillRow(P* pixel, int width, int y) {
    for (int x = 0; x < width; ++x) {
        pixel[x] = valueAt<P>(x, y);
    }
}

template <class P>
__attribute__((noinline)) std::uint64_t sumRow(const P* pixel, int width) {
    std::uint64_t sum = 0;
    for (int x = 0; x < width; ++x) {
        sum += channelSum(pixel[x]);
    }
    return sum;
}

// Creates the image and runs a write pass and a read pass, row by row through the image's
// two-dimensional iterators, as the pipeline's loops do.  The write pass includes the
// construction: BasicImage fills its memory there, the cached image when it first reaches a
// block.
template <class Image>
PassTimes runPasses(int width, int height) {
    PassTimes times;
    const Clock::time_point start = Clock::now();
    Image image(width, height);
    {
        typename Image::traverser row = image.upperLeft();
        const typename Image::traverser end = image.lowerRight();
        for (int y = 0; row.y < end.y; ++row.y, ++y) {
            fillRow(row.rowIterator(), width, y);
        }
    }
    const Clock::time_point written = Clock::now();
    {
        const Image& reader = image;
        typename Image::const_traverser row = reader.upperLeft();
        const typename Image::const_traverser end = reader.lowerRight();
        std::uint64_t sum = 0;
        for (; row.y < end.y; ++row.y) {
            sum += sumRow(row.rowIterator(), width);
        }
        times.checksum = sum;
    }
    const Clock::time_point read = Clock::now();
    times.write = seconds(start, written);
    times.read = seconds(written, read);
    return times;
}

struct CaseResult {
    PassTimes times;
    std::int64_t swapWritten = 0;
    std::int64_t swapRead = 0;
    long peakKiB = 0;
};

const int repetitions = 3;

// Runs one case in a child process, so that its peak resident memory is its own.
template <class Body>
CaseResult runCaseOnce(Body body) {
    int channel[2];
    if (pipe(channel) != 0) {
        std::perror("pipe");
        std::exit(1);
    }
    const pid_t child = fork();
    if (child == 0) {
        close(channel[0]);
        CaseResult result = body();
        if (write(channel[1], &result, sizeof result) != static_cast<ssize_t>(sizeof result)) {
            _exit(1);
        }
        _exit(0);
    }
    close(channel[1]);
    CaseResult result;
    if (read(channel[0], &result, sizeof result) != static_cast<ssize_t>(sizeof result)) {
        std::fprintf(stderr, "cache_bench: a case failed\n");
        std::exit(1);
    }
    close(channel[0]);
    int status = 0;
    struct rusage usage;
    wait4(child, &status, 0, &usage);
    result.peakKiB = usage.ru_maxrss;
    return result;
}

// The best of a few runs: the machine is shared, and the page cache's write-back adds noise.
template <class Body>
CaseResult runCase(Body body) {
    CaseResult best = runCaseOnce(body);
    for (int i = 1; i < repetitions; ++i) {
        const CaseResult next = runCaseOnce(body);
        if (next.times.write + next.times.read < best.times.write + best.times.read) {
            best = next;
        }
    }
    return best;
}

template <class P>
CaseResult basicCase(int width, int height) {
    return runCase([=]() {
        CaseResult result;
        result.times = runPasses<vigra::BasicImage<P>>(width, height);
        return result;
    });
}

template <class P>
CaseResult cachedCase(int width, int height, std::int64_t allocation) {
    return runCase([=]() {
        vigra::CachedFileImageDirector& director = vigra::CachedFileImageDirector::instance();
        director.setAllocation(allocation);
        CaseResult result;
        result.times = runPasses<vigra::CachedFileImage<P>>(width, height);
        result.swapWritten = director.swapBytesWritten();
        result.swapRead = director.swapBytesRead();
        return result;
    });
}

// Wall time of dd writing and then reading bytes in the temporary directory (best of a few).
void timeDd(std::int64_t bytes, double& writeSeconds, double& readSeconds) {
    const std::string file = platform::temporaryDirectory() + "quiven-cache-bench-dd";
    const std::int64_t blocks = (bytes + (1 << 20) - 1) >> 20;
    const std::string writeCommand =
        "dd if=/dev/zero of='" + file + "' bs=1M count=" + std::to_string(blocks) + " status=none";
    const std::string readCommand = "dd if='" + file + "' of=/dev/null bs=1M status=none";
    writeSeconds = readSeconds = 1e30;
    for (int i = 0; i < repetitions; ++i) {
        Clock::time_point start = Clock::now();
        if (std::system(writeCommand.c_str()) != 0) {
            std::fprintf(stderr, "cache_bench: dd failed\n");
        }
        const double written = seconds(start, Clock::now());
        start = Clock::now();
        if (std::system(readCommand.c_str()) != 0) {
            std::fprintf(stderr, "cache_bench: dd failed\n");
        }
        const double read = seconds(start, Clock::now());
        if (written + read < writeSeconds + readSeconds) {
            writeSeconds = written;
            readSeconds = read;
        }
        std::remove(file.c_str());
    }
}

void printCase(const char* name, const CaseResult& r) {
    std::printf("  %-28s write %7.3f s  read %7.3f s  total %7.3f s  peak RSS %7.1f MiB", name, r.times.write,
                r.times.read, r.times.write + r.times.read, r.peakKiB / 1024.0);
    if (r.swapWritten != 0 || r.swapRead != 0) {
        std::printf("  swap written %.1f MiB read %.1f MiB", r.swapWritten / 1048576.0, r.swapRead / 1048576.0);
    }
    std::printf("\n");
}

template <class P>
void benchType(const char* typeName, int width, int height) {
    const double imageMiB = double(width) * height * sizeof(P) / 1048576.0;
    std::printf("%s %d x %d (%.1f MiB)\n", typeName, width, height, imageMiB);
    const CaseResult basic = basicCase<P>(width, height);
    const CaseResult cached = cachedCase<P>(width, height, vigra::CachedFileImageDirector::defaultAllocation);
    const CaseResult swapping = cachedCase<P>(width, height, std::int64_t(64) << 20);
    printCase("BasicImage", basic);
    printCase("cached, default budget", cached);
    printCase("cached, -m 64", swapping);
    if (basic.times.checksum != cached.times.checksum || basic.times.checksum != swapping.times.checksum) {
        std::printf("  CHECKSUM MISMATCH\n");
    }
    const double basicTotal = basic.times.write + basic.times.read;
    std::printf("  (a) cached / BasicImage: %.3f x (target <= 1.15)\n",
                (cached.times.write + cached.times.read) / basicTotal);
    double ddWrite = 0, ddRead = 0;
    timeDd(std::max(swapping.swapWritten, swapping.swapRead), ddWrite, ddRead);
    const double swapBytes = double(swapping.swapWritten + swapping.swapRead);
    const double cacheThroughput = swapBytes / (swapping.times.write + swapping.times.read) / 1048576.0;
    const double ddThroughput =
        2.0 * double(std::max(swapping.swapWritten, swapping.swapRead)) / (ddWrite + ddRead) / 1048576.0;
    std::printf("  (b) dd write %.3f s read %.3f s: %.1f MiB/s; cache swapping %.1f MiB/s; ratio %.2f x (target <= 2)\n",
                ddWrite, ddRead, ddThroughput, cacheThroughput, ddThroughput / cacheThroughput);
    const double blockMiB = vigra::CachedFileImageDirector::defaultBlockSize / 1048576.0;
    const double limitDefault = std::max(1024.0, 32 * blockMiB) + 32;
    const double limitSwap = std::max(64.0, 32 * blockMiB) + 32;
    std::printf("  (c) peak RSS: default budget %.1f MiB (limit %.1f, image %.1f); -m 64 %.1f MiB (limit %.1f)\n",
                cached.peakKiB / 1024.0, limitDefault, imageMiB, swapping.peakKiB / 1024.0, limitSwap);
}

}  // namespace

int main(int argc, char** argv) {
    const double megapixels = argc > 1 ? std::atof(argv[1]) : 100.0;
    const int width = 10000;
    const int height = static_cast<int>(megapixels * 1e6 / width);
    std::printf("temporary directory %s\n", platform::temporaryDirectory().c_str());
    benchType<vigra::RGBValue<vigra::UInt16>>("RGB UINT16", width, height);
    benchType<float>("FLOAT", width, height);
    return 0;
}
