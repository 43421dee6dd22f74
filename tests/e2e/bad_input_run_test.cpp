// Bad input through the binary: inputs whose damage shows only when their pixels are read,
// inputs that change between the inspection and the loading, an output directory that goes away,
// a file-size limit, a tiny cache, and termination signals in each phase of a run.  Every failure
// ends with one clear line in the program's format and status 1 (or the signal), leaves no output
// file, no temporary and no swap file, and an existing output as it was.
#include <gtest/gtest.h>

#include <dirent.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <functional>
#include <cstring>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include <tiffio.h>

#include "support/foreign_images.h"
#include "support/image_fixtures.h"
#include "support/run_binary.h"

namespace {

std::set<std::string> entriesOf(const std::string& path) {
    std::set<std::string> names;
    DIR* d = opendir(path.c_str());
    while (const struct dirent* e = d ? readdir(d) : nullptr) {
        if (std::strcmp(e->d_name, ".") != 0 && std::strcmp(e->d_name, "..") != 0) names.insert(e->d_name);
    }
    if (d) closedir(d);
    return names;
}

// The error lines of a run's diagnostics: without the info lines (progress, inspection, the
// removal of the temporary) and warnings.
std::string errorLines(const std::string& text) {
    std::istringstream lines(text);
    std::string line;
    std::string kept;
    while (std::getline(lines, line)) {
        if (line.rfind("quiven: info: ", 0) == 0 || line.rfind("quiven: warning: ", 0) == 0 || line.empty()) {
            continue;
        }
        kept += line + "\n";
    }
    return kept;
}

// Overwrites every strip of a TIFF directory with bytes that no decoder accepts.
void damageStrips(const std::string& path, int directory) {
    TIFF* tif = TIFFOpen(path.c_str(), "r");
    ASSERT_NE(tif, nullptr);
    ASSERT_EQ(TIFFSetDirectory(tif, static_cast<tdir_t>(directory)), 1);
    uint64_t* offsets = nullptr;
    uint64_t* counts = nullptr;
    ASSERT_EQ(TIFFGetField(tif, TIFFTAG_STRIPOFFSETS, &offsets), 1);
    ASSERT_EQ(TIFFGetField(tif, TIFFTAG_STRIPBYTECOUNTS, &counts), 1);
    std::string bytes = readBytes(path);
    for (tstrip_t s = 0; s < TIFFNumberOfStrips(tif); ++s) {
        for (uint64_t i = 0; i < counts[s]; ++i) bytes[offsets[s] + i] = static_cast<char>(0xA5 ^ (i * 37));
    }
    TIFFClose(tif);
    writeBytes(path, bytes);
}

// A gray TIFF of 16-bit floating-point samples, a pixel type that no run takes.
void writeHalfFloatTiff(const std::string& path) {
    TIFF* tif = TIFFOpen(path.c_str(), "w");
    ASSERT_NE(tif, nullptr);
    TIFFSetField(tif, TIFFTAG_IMAGEWIDTH, 32u);
    TIFFSetField(tif, TIFFTAG_IMAGELENGTH, 32u);
    TIFFSetField(tif, TIFFTAG_SAMPLESPERPIXEL, static_cast<uint16_t>(1));
    TIFFSetField(tif, TIFFTAG_BITSPERSAMPLE, static_cast<uint16_t>(16));
    TIFFSetField(tif, TIFFTAG_SAMPLEFORMAT, static_cast<uint16_t>(SAMPLEFORMAT_IEEEFP));
    TIFFSetField(tif, TIFFTAG_PHOTOMETRIC, static_cast<uint16_t>(PHOTOMETRIC_MINISBLACK));
    TIFFSetField(tif, TIFFTAG_ROWSPERSTRIP, 32u);
    std::vector<uint16_t> row(32, 0x3C00);  // 1.0
    for (uint32_t y = 0; y < 32; ++y) TIFFWriteScanline(tif, row.data(), y, 0);
    TIFFClose(tif);
}

class BadInputRun : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_EQ(mkdir(dir.file("tmp").c_str(), 0700), 0);
        const char* previous = std::getenv("TMPDIR");
        hadTmpdir = previous != nullptr;
        if (hadTmpdir) previousTmpdir = previous;
        setenv("TMPDIR", dir.file("tmp").c_str(), 1);
    }
    void TearDown() override {
        if (hadTmpdir) {
            setenv("TMPDIR", previousTmpdir.c_str(), 1);
        } else {
            unsetenv("TMPDIR");
        }
    }

    // An RGB UINT8 input with alpha at 300 dpi, a smooth pattern that differs per seed.
    static TiffFixture rgb(int width, int height, int seed, uint16_t compression = 1) {
        TiffFixture f;
        f.width = width;
        f.height = height;
        f.colourBands = 3;
        f.extraBands = 1;
        f.xResolution = 300.0f;
        f.yResolution = 300.0f;
        f.compression = compression;
        f.rowsPerStrip = 16;
        f.sample = [seed](int x, int y, int band) {
            return band == 3 ? 255.0 : static_cast<double>((x * (3 + seed) + y * (5 + band) + seed * 60) % 256);
        };
        return f;
    }
    void put(const std::string& name, const TiffFixture& f) { writeTiff(dir.file(name), f); }
    RunResult run(const std::vector<std::string>& arguments) { return runQuiven(arguments, dir.path()); }

    // What every failed run leaves: nothing of the output, no temporary, no swap file.
    void expectNothingLeft(const std::set<std::string>& inputs) {
        std::set<std::string> expected = inputs;
        expected.insert("tmp");
        EXPECT_EQ(entriesOf(dir.path()), expected);
        EXPECT_TRUE(entriesOf(dir.file("tmp")).empty());
    }

    ScratchDirectory dir;
    bool hadTmpdir = false;
    std::string previousTmpdir;
};

// Damage that the inspection cannot see: each file passes it and fails when its pixels are read.
TEST_F(BadInputRun, DamageFoundWhenThePixelsAreRead) {
    const auto pattern = [](int x, int y, int band) { return static_cast<double>((x * 9 + y * 5 + band * 70) % 256); };
    put("good.tif", rgb(32, 32, 1));
    TiffFixture gray;
    gray.width = gray.height = 32;
    put("gray.tif", gray);
    writeBytes(dir.file("cut.tif"), truncatedTiff(32, 32, 40));
    put("garbage.tif", rgb(32, 32, 2, COMPRESSION_ADOBE_DEFLATE));
    damageStrips(dir.file("garbage.tif"), 0);
    put("layers.tif", rgb(32, 32, 3, COMPRESSION_ADOBE_DEFLATE));
    writeTiff(dir.file("layers.tif"), std::vector<TiffFixture>{rgb(32, 32, 3, COMPRESSION_ADOBE_DEFLATE),
                                                              rgb(32, 32, 4, COMPRESSION_ADOBE_DEFLATE)});
    damageStrips(dir.file("layers.tif"), 1);
    writePng8(dir.file("good.png"), 32, 32, 3, false, pattern);
    const std::string png = readBytes(dir.file("good.png"));
    writeBytes(dir.file("cut.png"), png.substr(0, png.size() / 2));
    std::string garbledPng = png;
    for (size_t i = 80; i + 16 < garbledPng.size(); ++i) garbledPng[i] = static_cast<char>(i * 131);
    writeBytes(dir.file("garbage.png"), garbledPng);
    // Interlaced files are read whole when they are opened.
    PngFixture interlaced;
    interlaced.width = interlaced.height = 32;
    interlaced.interlaced = true;
    writePng(dir.file("interlaced.png"), interlaced);
    const std::string adam7 = readBytes(dir.file("interlaced.png"));
    writeBytes(dir.file("cut-interlaced.png"), adam7.substr(0, adam7.size() / 2));
    std::string badCrc = adam7;
    badCrc[adam7.size() - 13] = static_cast<char>(badCrc[adam7.size() - 13] ^ 1);  // the last IDAT's CRC
    writeBytes(dir.file("crc.png"), badCrc);
    writeJpeg8(dir.file("good.jpg"), 32, 32, 3, pattern);
    const std::string jpeg = readBytes(dir.file("good.jpg"));
    writeBytes(dir.file("cut.jpg"), jpeg.substr(0, jpeg.size() - 200));
    std::string garbledJpeg = jpeg;
    // A marker in the middle of the coded data: libjpeg stops the scan there and says so.
    garbledJpeg.replace(jpeg.size() - 300, 4, "\xFF\xC4\xFF\xC4");
    writeBytes(dir.file("garbage.jpg"), garbledJpeg);
    writeHalfFloatTiff(dir.file("half.tif"));
    TiffFixture twoAlpha = rgb(32, 32, 5);
    twoAlpha.extraBands = 2;
    put("twoalpha.tif", twoAlpha);

    struct Case {
        std::vector<std::string> inputs;
        std::string error;
    };
    const Case cases[] = {
        // libtiff's own line about the damage comes first, in the program's format.
        {{"gray.tif", "cut.tif"},
         "quiven: error: Read error at scanline 4294967295; got 40 bytes, expected 1032\n"
         "quiven: cannot load image \"cut.tif\": Unable to read strip 0 of file 'cut.tif'.\n"},
        {{"good.tif", "garbage.tif"},
         "quiven: error: Decoding error at scanline 0\n"
         "quiven: cannot load image \"garbage.tif\": Unable to read strip 0 of file 'garbage.tif'.\n"},
        // The second layer of a multi-layer file.
        {{"layers.tif"},
         "quiven: error: Decoding error at scanline 0\n"
         "quiven: cannot load image \"layers.tif~1\": Unable to read strip 0 of file 'layers.tif'.\n"},
        {{"good.png", "cut.png"}, "quiven: cannot load image \"cut.png\": Read Error\n"},
        {{"good.png", "garbage.png"}, "quiven: cannot load image \"garbage.png\": IDAT: invalid distance code\n"},
        {{"good.png", "cut-interlaced.png"}, "quiven: cannot load image \"cut-interlaced.png\": Read Error\n"},
        {{"good.png", "crc.png"}, "quiven: cannot load image \"crc.png\": IDAT: CRC error\n"},
        {{"good.jpg", "cut.jpg"}, "quiven: cannot load image \"cut.jpg\": Premature end of JPEG file\n"},
        {{"good.jpg", "garbage.jpg"},
         "quiven: cannot load image \"garbage.jpg\": Corrupt JPEG data: premature end of data segment\n"},
        {{"half.tif", "half.tif"}, "quiven: cannot load image \"half.tif\": TIFF with 16-bit floating-point samples is not supported\n"},
        {{"good.tif", "twoalpha.tif"},
         "quiven: cannot load image \"twoalpha.tif\": Images with two or more alpha channel are not supported\n"},
    };
    const std::set<std::string> files = entriesOf(dir.path());
    for (const Case& c : cases) {
        SCOPED_TRACE(c.inputs.back());
        std::vector<std::string> arguments = {"-o", "out.tif"};
        arguments.insert(arguments.end(), c.inputs.begin(), c.inputs.end());
        const RunResult r = run(arguments);
        EXPECT_EQ(r.exitStatus, 1);
        EXPECT_EQ(errorLines(r.standardError), c.error) << r.standardError;
        expectNothingLeft(files);
    }
}

// Three inputs large enough that each phase of a run lasts long after its progress line, and
// the result of an earlier run in the output's place.
class TimedRun : public BadInputRun {
protected:
    void SetUp() override {
        BadInputRun::SetUp();
        for (int i = 0; i < 3; ++i) put(names[i], rgb(1200, 800, i));
        writeFileContents(dir.file("out.tif"), "earlier result");
    }
    // Runs with the inputs, calls act once marker has arrived on the standard error stream.
    RunResult runUntil(std::vector<std::string> options, const std::string& marker,
                       const std::function<void(pid_t)>& act) {
        for (const char* name : names) options.push_back(name);
        return runQuivenWatching(options, dir.path(), [&](pid_t child, const ReadErrorUntil& readUntil) {
            EXPECT_TRUE(readUntil(marker)) << marker;
            act(child);
        });
    }
    void expectEarlierResultOnly() {
        EXPECT_EQ(readFileContents(dir.file("out.tif")), "earlier result");
        expectNothingLeft({"a.tif", "b.tif", "c.tif", "out.tif"});
    }
    const char* names[3] = {"a.tif", "b.tif", "c.tif"};
};

// The progress line that opens each phase: loading the second input (phase 1), building the
// first Laplacian pyramid (phase 2), the end of the collapse (the conversion and the export).
const char* const PhaseOne = "loading next image: b.tif";
const char* const PhaseTwo = "generating Laplacian pyramid:";
const char* const Export = " l0\n";

TEST_F(TimedRun, SignalsInEveryPhaseEndTheRunAndKeepTheEarlierResult) {
    for (const char* phase : {PhaseOne, PhaseTwo, Export}) {
        for (int signalNumber : {SIGINT, SIGTERM}) {
            SCOPED_TRACE(std::string(phase) + " " + std::to_string(signalNumber));
            const RunResult r = runUntil({"--verbose=2", "--compression=deflate", "-o", "out.tif"}, phase,
                                         [&](pid_t child) { kill(child, signalNumber); });
            EXPECT_EQ(r.signalNumber, signalNumber) << r.standardError;
            EXPECT_NE(r.standardError.find("\nquiven: interrupted\nquiven: info: remove invalid output image "
                                           "\".out-quiven.tif\"\n"),
                      std::string::npos)
                << r.standardError;
            expectEarlierResultOnly();
        }
    }
}

// A crash signal (sent from outside: a real fault would have to be planted in the binary) removes
// the temporary output without the interrupt line, and the exit status still shows the signal.
TEST_F(TimedRun, CrashSignalsRemoveTheTemporaryAndEndTheRunBySignal) {
    for (int signalNumber : {SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGABRT}) {
        SCOPED_TRACE(signalNumber);
        const RunResult r = runUntil({"--verbose=2", "-o", "out.tif"}, PhaseTwo,
                                     [&](pid_t child) { kill(child, signalNumber); });
        EXPECT_EQ(r.signalNumber, signalNumber) << r.standardError;
        const std::string removal = "quiven: info: remove invalid output image \".out-quiven.tif\"\n";
        ASSERT_GE(r.standardError.size(), removal.size()) << r.standardError;
        EXPECT_EQ(r.standardError.substr(r.standardError.size() - removal.size()), removal) << r.standardError;
        EXPECT_EQ(r.standardError.find("interrupted"), std::string::npos) << r.standardError;
        expectEarlierResultOnly();
    }
}

// An input that vanishes, or whose name comes to denote something unreadable, after the
// inspection: its loading fails with one line.
TEST_F(TimedRun, AnInputThatChangesAfterTheInspection) {
    struct Case {
        std::function<void()> change;
        std::string error;
    };
    const std::string c = dir.file("c.tif");
    const std::string saved = readBytes(c);
    const Case cases[] = {
        {[&] { std::remove(c.c_str()); },
         "quiven: cannot load image \"c.tif\": No such file or directory\n"},
        {[&] { std::remove(c.c_str()), mkdir(c.c_str(), 0755); }, "quiven: cannot load image \"c.tif\": Is a directory\n"},
        {[&] { std::remove(c.c_str()), mkfifo(c.c_str(), 0600); },
         "quiven: cannot load image \"c.tif\": not a regular file\n"},
    };
    for (const Case& k : cases) {
        const RunResult r = runUntil({"-o", "out.tif"}, PhaseOne, [&](pid_t) { k.change(); });
        EXPECT_EQ(r.exitStatus, 1);
        EXPECT_EQ(errorLines(r.standardError), k.error) << r.standardError;
        rmdir(c.c_str());
        std::remove(c.c_str());
        writeBytes(c, saved);
        expectEarlierResultOnly();
    }
}

// The output's directory goes away before the export: the export fails with one line and the
// earlier result (elsewhere) is not involved.
TEST_F(TimedRun, AnOutputDirectoryThatDisappearsBeforeTheExport) {
    ASSERT_EQ(mkdir(dir.file("sub").c_str(), 0755), 0);
    const RunResult r = runUntil({"--verbose=2", "-o", "sub/out.tif"}, PhaseTwo, [&](pid_t) {
        std::remove(dir.file("sub/.out-quiven.tif").c_str());
        rmdir(dir.file("sub").c_str());
    });
    EXPECT_EQ(r.exitStatus, 1);
    // libtiff's line names the output too, not the temporary it was asked to create.
    EXPECT_EQ(errorLines(r.standardError),
              "quiven: error: sub/out.tif: No such file or directory\n"
              "quiven: cannot write output file \"sub/out.tif\": No such file or directory\n")
        << r.standardError;
    expectEarlierResultOnly();
}

// A file-size limit: the swap files of a tiny cache, or the output, cannot grow; the run fails
// with one line (the limit's signal does not end it) and leaves nothing.
TEST_F(TimedRun, AFileSizeLimitOnSwapFilesOrTheOutput) {
    const auto limit = [] {
        struct rlimit size = {256 * 1024, 256 * 1024};
        setrlimit(RLIMIT_FSIZE, &size);
    };
    const std::pair<std::vector<std::string>, std::string> cases[] = {
        // The cache's own report of a failed swap-file write: the system's text on a line of its
        // own, then the cache's text, every line begun by the command name.
        {{"-m", "1", "-o", "out.tif"},
         "quiven: File too large\n"
         "quiven: an exception occured\n"
         "quiven: rostalk: error writing to image swap file.\n"
         "quiven:     Most likely cause: No space for temporary files.\n"
         "quiven:     Make sure that there is enough space in the temporary directory\n"},
        {{"-o", "out.tif"},
         "quiven: error: Write error at scanline 0\n"
         "quiven: error: IO error writing tag data\n"
         "quiven: cannot write output file \"out.tif\": File too large\n"},
    };
    for (const auto& c : cases) {
        std::vector<std::string> arguments = c.first;
        for (const char* name : names) arguments.push_back(name);
        const RunResult r = runQuivenWatching(arguments, dir.path(), WhileWatching(), limit);
        EXPECT_EQ(r.exitStatus, 1);
        EXPECT_EQ(errorLines(r.standardError), c.second) << r.standardError;
        expectEarlierResultOnly();
    }
}

// A cache of one mebibyte for a stack far larger: the run swaps a lot and still gives the same
// file as a run that holds everything in memory.
TEST_F(BadInputRun, ATinyCacheGivesTheSameResult) {
    std::vector<std::string> arguments = {"--verbose=0"};
    for (int i = 0; i < 8; ++i) {
        const std::string name = "in" + std::to_string(i) + ".tif";
        put(name, rgb(400, 300, i));
        arguments.push_back(name);
    }
    std::vector<std::string> small = arguments;
    small.insert(small.begin(), {"-m", "1", "-o", "small.tif"});
    arguments.insert(arguments.begin(), {"-o", "large.tif"});
    ASSERT_EQ(run(arguments).exitStatus, 0);
    const RunResult r = run(small);
    ASSERT_EQ(r.exitStatus, 0) << r.standardError;
    EXPECT_TRUE(readBytes(dir.file("small.tif")) == readBytes(dir.file("large.tif")));
    EXPECT_TRUE(entriesOf(dir.file("tmp")).empty());
}

// A cache failure of two lines: the second too begins with the command name.
TEST_F(BadInputRun, EveryLineOfACacheFailureBeginsWithTheCommandName) {
    put("a.tif", rgb(400, 8, 1));
    put("b.tif", rgb(400, 8, 2));
    const RunResult r = run({"--verbose=0", "-b", "1", "-o", "out.tif", "a.tif", "b.tif"});
    EXPECT_EQ(r.exitStatus, 1);
    EXPECT_EQ(r.standardError,
              "\nquiven: an exception occured\n"
              "quiven: rostalk: image line too long for the cache blocks. Try using the -b flag to increase the block "
              "size\n"
              "quiven:     reason: line of 1600 bytes, block of 1024 bytes.\n"
              "quiven: info: remove invalid output image \".out-quiven.tif\"\n");
    expectNothingLeft({"a.tif", "b.tif"});
}

}  // namespace
