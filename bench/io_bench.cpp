// Load-and-export pass: a 24-megapixel RGB UINT8 TIFF is loaded into cached images (image and
// alpha) and written back uncompressed, compared with tiffcp copying the same file.  Each side
// runs in a child process, so that wall time and peak resident memory are its own.  The written
// file carries the alpha band (4 samples per pixel), as a fusion result does.
//
//   io_bench [width height [repetitions]]      default 6000 x 4000, 3 repetitions (best taken)
#include <sys/resource.h>
#include <sys/time.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <list>
#include <memory>
#include <string>
#include <vector>

#include <tiffio.h>
#include <vigra/basicimage.hxx>
#include <vigra/rgbvalue.hxx>

#include "cache/cached_file_image.h"
#include "cli/settings.h"
#include "io/export_result.h"
#include "io/image_info.h"
#include "io/load_image.h"

namespace {

// What one child process cost. The status is the raw value from wait4, not an exit code: a child
// that exits with 1 shows up as 256 on Linux. It is therefore only compared with zero. peakKiB is
// ru_maxrss, which Linux counts in KiB.
struct Measure {
    double seconds;
    long peakKiB;
    int status;
    double userSeconds;
    double systemSeconds;
};

// Forks, runs work in the child and makes its return value the exit status. wait4 reports the
// resource usage of this one child, where getrusage with RUSAGE_CHILDREN would mix in the earlier
// ones. The wall time runs from before the fork until the child has been reaped, so process start
// and exit are part of it.
Measure inChild(const std::function<int()>& work) {
    const auto start = std::chrono::steady_clock::now();
    const pid_t pid = fork();
    // _exit skips the atexit handlers and the stdio flush, so output buffered by the parent before
    // the fork is not written a second time by the child.
    if (pid == 0) _exit(work());
    int status = 0;
    struct rusage usage = {};
    wait4(pid, &status, 0, &usage);
    const auto end = std::chrono::steady_clock::now();
    // Joins both parts of a timeval: 1 s and 250000 us become 1.25.
    const auto toSeconds = [](const struct timeval& t) { return t.tv_sec + t.tv_usec / 1e6; };
    return {std::chrono::duration<double>(end - start).count(), usage.ru_maxrss, status, toSeconds(usage.ru_utime),
            toSeconds(usage.ru_stime)};
}

// Writes the input that all passes share: three interleaved 8-bit samples per pixel, uncompressed,
// in strips of 16 rows.
void writeInput(const std::string& path, int width, int height) {
    TIFF* tif = TIFFOpen(path.c_str(), "w");
    TIFFSetField(tif, TIFFTAG_IMAGEWIDTH, static_cast<uint32_t>(width));
    TIFFSetField(tif, TIFFTAG_IMAGELENGTH, static_cast<uint32_t>(height));
    TIFFSetField(tif, TIFFTAG_SAMPLESPERPIXEL, static_cast<uint16_t>(3));
    TIFFSetField(tif, TIFFTAG_BITSPERSAMPLE, static_cast<uint16_t>(8));
    TIFFSetField(tif, TIFFTAG_PHOTOMETRIC, PHOTOMETRIC_RGB);
    TIFFSetField(tif, TIFFTAG_PLANARCONFIG, PLANARCONFIG_CONTIG);
    TIFFSetField(tif, TIFFTAG_COMPRESSION, COMPRESSION_NONE);
    TIFFSetField(tif, TIFFTAG_ROWSPERSTRIP, static_cast<uint32_t>(16));
    std::vector<unsigned char> row(static_cast<size_t>(width) * 3);
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            // The casts keep the low byte, so the ramps repeat every 256 pixels: x = 300, y = 1
            // gives (44, 1, 45).
            row[3 * x] = static_cast<unsigned char>(x);
            row[3 * x + 1] = static_cast<unsigned char>(y);
            row[3 * x + 2] = static_cast<unsigned char>(x ^ y);
        }
        TIFFWriteScanline(tif, row.data(), static_cast<uint32_t>(y), 0);
    }
    TIFFClose(tif);
}

// One pass of the benchmark, meant to run inside inChild: the return value becomes the child's
// exit status, 0 for a valid output and 1 otherwise. The image types are parameters so that cached
// and plain images go through identical steps.
template <class Image, class Alpha>
int loadAndExport(const std::string& in, const std::string& out) {
    try {
        Verbose = 0;
        ImageInfo info(in);
        // The list only borrows info, which has to stay alive while the list is in use.
        std::list<ImageInfo*> list{&info};
        const vigra::Rect2D box(0, 0, info.width(), info.height());
        vigra::Rect2D bounds;
        std::pair<Image*, Alpha*> loaded = assembleNextImage<Image, Alpha>(list, box, bounds);
        // The loader returns raw pointers; these owners free both images when the function is
        // left, also when the export throws.
        std::unique_ptr<Image> image(loaded.first);
        std::unique_ptr<Alpha> alpha(loaded.second);
        vigra::ImageExportInfo outputInfo(out.c_str());
        outputInfo.setPixelType("UINT8");
        narrowAndExportResult(outputInfo, std::make_pair(image.get(), alpha.get()));
        // An export can fail without throwing, so the global flag is checked as well.
        return OutputIsValid ? 0 : 1;
    } catch (const std::exception& e) {
        std::fprintf(stderr, "io_bench: %s\n", e.what());
        return 1;
    }
}

}  // namespace

int main(int argc, char** argv) {
    const int width = argc > 2 ? std::atoi(argv[1]) : 6000;
    const int height = argc > 2 ? std::atoi(argv[2]) : 4000;
    const int repetitions = argc > 3 ? std::atoi(argv[3]) : 3;
    // mkdtemp replaces the X characters in place, which needs a writable array, and dir can be
    // copied from it only afterwards.
    char dirTemplate[] = "/tmp/io-bench-XXXXXX";
    if (!mkdtemp(dirTemplate)) return 1;
    const std::string dir = dirTemplate;
    const std::string in = dir + "/in.tif";
    // Written once, outside the measured children, so no pass is charged for creating it.
    writeInput(in, width, height);

    typedef vigra::CachedFileImage<vigra::RGBValue<vigra::UInt8>> CachedImage;
    typedef vigra::CachedFileImage<vigra::UInt8> CachedAlpha;
    typedef vigra::BasicImage<vigra::RGBValue<vigra::UInt8>> PlainImage;
    typedef vigra::BasicImage<vigra::UInt8> PlainAlpha;
    // The huge start time lets the first real pass replace each entry. The order is tiffcp, cached
    // images, plain images, matching the names printed below.
    Measure best[3] = {{1e30, 0, 0, 0, 0}, {1e30, 0, 0, 0, 0}, {1e30, 0, 0, 0, 0}};
    for (int r = 0; r < repetitions; ++r) {
        const Measure copy = inChild([&] {
            execl("/usr/bin/tiffcp", "tiffcp", "-c", "none", in.c_str(), (dir + "/tiffcp.tif").c_str(),
                  static_cast<char*>(nullptr));
            // Reached only if execl fails, because on success tiffcp has replaced the child. The
            // value 127 follows the shell's convention for a command that cannot be run.
            return 127;
        });
        const Measure ours = inChild([&] { return loadAndExport<CachedImage, CachedAlpha>(in, dir + "/ours.tif"); });
        // The same pass over plain in-memory images, to tell the file layer's share from the cache's.
        const Measure plain = inChild([&] { return loadAndExport<PlainImage, PlainAlpha>(in, dir + "/plain.tif"); });
        if (copy.status != 0 || ours.status != 0 || plain.status != 0) {
            std::fprintf(stderr, "io_bench: a pass failed (tiffcp %d, ours %d)\n", copy.status, ours.status);
            return 1;
        }
        // Wall time alone picks the best run. The whole record is copied, so the user time, system
        // time and peak memory printed belong to that run and are not separate minima.
        if (copy.seconds < best[0].seconds) best[0] = copy;
        if (ours.seconds < best[1].seconds) best[1] = ours;
        if (plain.seconds < best[2].seconds) best[2] = plain;
    }
    // The 3.0 moves the product into double before the height is applied; 6000 x 4000 gives 72.0
    // MB, in units of a million bytes, while the peaks below are in MiB.
    std::printf("image: %d x %d RGB UINT8, %.1f MB uncompressed\n", width, height, width * 3.0 * height / 1e6);
    const char* names[3] = {"tiffcp -c none:        ", "load + export (ours):  ", "same over plain images:"};
    for (int i = 0; i < 3; ++i) {
        std::printf("%s %7.3f s (user %.3f, system %.3f)  peak %7.1f MiB\n", names[i], best[i].seconds,
                    best[i].userSeconds, best[i].systemSeconds, best[i].peakKiB / 1024.0);
    }
    std::printf("time ratio ours / tiffcp: %.2f (target <= 2)\n", best[1].seconds / best[0].seconds);
    // Removes the input and the three outputs together; a failed removal makes the exit status 1.
    std::string cleanup = "rm -rf '" + dir + "'";
    return std::system(cleanup.c_str()) == 0 ? 0 : 1;
}
