// End-to-end runs of the safety of a run: the output is written through a hidden temporary and
// never replaces an input or a response file; special files, endless headers and absurd sizes
// are refused at once; damaged files are reported in one line that names them.
#include <gtest/gtest.h>

#include <dirent.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <set>
#include <string>
#include <vector>

#include "support/image_fixtures.h"
#include "support/run_binary.h"

namespace {

struct Case {
    std::vector<std::string> arguments;
    std::string standardError;
};

class RobustRun : public ::testing::Test {
protected:
    // Each case fails with exactly its lines and status 1.
    void expectFailures(const std::vector<Case>& cases) {
        for (const Case& c : cases) {
            std::string trace;
            for (const std::string& a : c.arguments) trace += a + " ";
            SCOPED_TRACE(trace);
            const RunResult r = run(c.arguments);
            EXPECT_EQ(r.standardError, c.standardError);
            EXPECT_EQ(r.standardOutput, "");
            EXPECT_EQ(r.exitStatus, 1);
        }
    }
    static TiffFixture image() {
        TiffFixture f;
        f.extraBands = 1;
        f.xResolution = 300.0f;
        f.yResolution = 300.0f;
        f.sample = [](int x, int y, int band) { return band == 1 ? 255.0 : (x * 40 + y * 20); };
        return f;
    }
    void put(const std::string& name) { writeTiff(dir.file(name), image()); }
    void putText(const std::string& name, const std::string& text) { writeFileContents(dir.file(name), text); }
    RunResult run(const std::vector<std::string>& arguments) { return runQuiven(arguments, dir.path()); }

    // The names in a directory of the scratch directory, "." and ".." left out.
    std::set<std::string> entries(const std::string& sub = ".") const {
        std::set<std::string> names;
        DIR* d = opendir(dir.file(sub).c_str());
        while (const struct dirent* e = d ? readdir(d) : nullptr) {
            if (std::strcmp(e->d_name, ".") != 0 && std::strcmp(e->d_name, "..") != 0) names.insert(e->d_name);
        }
        if (d) closedir(d);
        return names;
    }
    void makeSocket(const std::string& name) {
        const int fd = socket(AF_UNIX, SOCK_STREAM, 0);
        ASSERT_GE(fd, 0);
        struct sockaddr_un address;
        std::memset(&address, 0, sizeof address);
        address.sun_family = AF_UNIX;
        const std::string path = dir.file(name);
        ASSERT_LT(path.size(), sizeof address.sun_path);
        std::strcpy(address.sun_path, path.c_str());
        ASSERT_EQ(bind(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address), 0);
        close(fd);
    }

    ScratchDirectory dir;
};

// An existing name that the result cannot replace is refused before any input is read (the
// inputs here do not even exist).
TEST_F(RobustRun, OutputNamesThatCannotBeReplaced) {
    ASSERT_EQ(mkdir(dir.file("d").c_str(), 0755), 0);
    ASSERT_EQ(mkfifo(dir.file("fifo").c_str(), 0600), 0);
    ASSERT_EQ(symlink("/dev/null", dir.file("null.tif").c_str()), 0);
    expectFailures({{{"-o", "d", "x.tif"}, "quiven: error opening output file \"d\": Is a directory\n"},
                    {{"-o", "fifo", "x.tif"}, "quiven: error opening output file \"fifo\": not a regular file\n"},
                    {{"-o", "/dev/null", "x.tif"}, "quiven: error opening output file \"/dev/null\": not a regular file\n"},
                    {{"-o", "null.tif", "@x.lst"}, "quiven: error opening output file \"null.tif\": not a regular file\n"}});
}

// A response file named as the output, directly, through a nested list or through a symbolic
// link, is refused before any input is read, and stays as it was.
TEST_F(RobustRun, AResponseFileAsTheOutputIsRefusedAndUntouched) {
    put("a.tif");
    put("b.tif");
    ASSERT_EQ(mkdir(dir.file("lists").c_str(), 0755), 0);
    putText("lists/inner.lst", "../a.tif\n../b.tif\n");
    putText("outer.lst", "@lists/inner.lst\n");
    ASSERT_EQ(symlink("lists/inner.lst", dir.file("link.tif").c_str()), 0);
    const std::string refusal = "quiven: output file \"%\" is also the input image \"lists/inner.lst\"; choose another output name\n";
    auto message = [&](const std::string& output) {
        std::string text = refusal;
        return text.replace(text.find('%'), 1, output);
    };
    expectFailures({{{"-o", "lists/inner.lst", "@lists/inner.lst"}, message("lists/inner.lst")},
                    {{"-o", "lists/inner.lst", "@outer.lst"}, message("lists/inner.lst")},
                    {{"-o", "link.tif", "@outer.lst"}, message("link.tif")},
                    {{"-o", "outer.lst", "a.tif", "@outer.lst"},
                     "quiven: output file \"outer.lst\" is also the input image \"outer.lst\"; choose another output name\n"}});
    EXPECT_EQ(readFileContents(dir.file("lists/inner.lst")), "../a.tif\n../b.tif\n");
    EXPECT_EQ(readFileContents(dir.file("outer.lst")), "@lists/inner.lst\n");
    EXPECT_EQ(entries(), (std::set<std::string>{"a.tif", "b.tif", "lists", "outer.lst", "link.tif"}));
    EXPECT_EQ(entries("lists"), std::set<std::string>{"inner.lst"});
}

// Nor may a mask file replace a response file of the run.
TEST_F(RobustRun, AMaskFileIsNeverAResponseFile) {
    put("a.tif");
    put("b.tif");
    putText("list.lst", "a.tif\nb.tif\n");
    const RunResult r = run({"--verbose=0", "--save-masks=list.lst", "-o", "out.tif", "@list.lst"});
    EXPECT_EQ(r.exitStatus, 1);
    EXPECT_EQ(r.standardError,
              "quiven: will not overwrite input image \"list.lst\" with soft mask file\n"
              "quiven: info: remove invalid output image \".out-quiven.tif\"\n");
    EXPECT_EQ(readFileContents(dir.file("list.lst")), "a.tif\nb.tif\n");
    EXPECT_EQ(entries(), (std::set<std::string>{"a.tif", "b.tif", "list.lst"}));
}

// FIFOs, devices and sockets, as inputs or response files, fail at once instead of blocking or
// reading without end.
TEST_F(RobustRun, SpecialFilesAsInputsOrResponseFilesFailAtOnce) {
    ASSERT_EQ(mkfifo(dir.file("fifo").c_str(), 0600), 0);
    makeSocket("sock");
    std::vector<Case> cases;
    for (const std::string name : {"fifo", "/dev/zero", "sock"}) {
        cases.push_back({{name}, "quiven: failed to open \"" + name + "\": not a regular file\n"});
        cases.push_back({{"@" + name}, "quiven: failed to open \"" + name + "\": not a regular file\n"
                                       "quiven: failed to open response file \"" + name + "\": not a regular file\n"});
    }
    putText("list.lst", "# quiven-response-file: true\nfifo\n");
    cases.push_back({{"@list.lst"}, "quiven: failed to open \"fifo\": not a regular file\n"
                                    "quiven: info:    included from \"list.lst\" line 2\n"});
    expectFailures(cases);
}

// Headers that the image library would read for ever, and sizes that it would allocate before
// finding that the file cannot hold them, fail at once with the cause.
TEST_F(RobustRun, EndlessHeadersAndAbsurdSizesFailAtOnce) {
    writeBytes(dir.file("endless.pgm"), "P5\n#" + std::string(70000, 'x'));
    writeBytes(dir.file("eof.pgm"), "P5\n# a comment that the file ends in");
    writeBytes(dir.file("big.pgm"), "P5\n100000 100000\n255\nabcdefgh");
    // BMP: 54-byte header, 100000 x 100000 pixels of 24 bits, uncompressed, 16 bytes of pixels.
    std::string bmp = "BM";
    const auto le32 = [](std::string& out, uint32_t v) {
        for (int i = 0; i < 4; ++i) out += static_cast<char>((v >> (8 * i)) & 0xFF);
    };
    le32(bmp, 70), le32(bmp, 0), le32(bmp, 54), le32(bmp, 40), le32(bmp, 100000), le32(bmp, 100000);
    bmp += std::string("\1\0\x18\0", 4);
    for (int i = 0; i < 6; ++i) le32(bmp, 0);
    writeBytes(dir.file("big.bmp"), bmp + std::string(16, '\0'));
    // RLE8, 12750 x 12750 pixels: a palette of 16 entries, then an end-of-bitmap mark and padding
    // (218 bytes in all).
    std::string rle = "BM";
    le32(rle, 218), le32(rle, 0), le32(rle, 118), le32(rle, 40), le32(rle, 12750), le32(rle, 12750);
    rle += std::string("\1\0\x08\0", 4);
    for (uint32_t v : {1u, 100u, 0u, 0u, 16u, 0u}) le32(rle, v);
    writeBytes(dir.file("rle.bmp"), rle + std::string(64, '\x40') + std::string("\0\x01", 2) + std::string(98, '\0'));
    // Sun raster: 32-byte header, 100000 x 100000 pixels of 24 bits, standard coding.
    std::string sun;
    for (uint32_t v : {0x59a66a95u, 100000u, 100000u, 24u, 16u, 1u, 0u, 0u}) {
        for (int i = 3; i >= 0; --i) sun += static_cast<char>((v >> (8 * i)) & 0xFF);
    }
    writeBytes(dir.file("big.ras"), sun + std::string(16, '\0'));
    writeBytes(dir.file("big.hdr"), "#?RADIANCE\nFORMAT=32-bit_rle_rgbe\n\n-Y 1 +X 2147483647\n" + std::string("\2\2\0\1", 4) + "abcdefgh");
    // OpenEXR: a text attribute of 1 GiB (the library allocates it before reading) in 37 bytes.
    writeBytes(dir.file("big.exr"), std::string("\x76\x2f\x31\x01\x02\0\0\0", 8) + "owner" + std::string(1, '\0') +
                                        "string" + std::string("\0\0\0\0\x40", 5) + "abcdefghijkl");
    const std::string load = "quiven: cannot load image ";
    expectFailures({{{"endless.pgm"}, load + "\"endless.pgm\": the header is longer than 65536 bytes\n"},
                    {{"eof.pgm"}, load + "\"eof.pgm\": the header ends before its image size\n"},
                    {{"big.pgm"}, load + "\"big.pgm\": the file declares 100000x100000 pixels, more than its 8 bytes "
                                         "of pixel data can hold\n"},
                    {{"big.hdr"}, load + "\"big.hdr\": the file declares 2147483647x1 pixels, more than its 12 bytes "
                                         "of pixel data can hold\n"},
                    {{"big.bmp"}, load + "\"big.bmp\": the file declares 100000x100000 pixels, more than its 16 bytes "
                                         "of pixel data can hold\n"},
                    {{"rle.bmp"}, load + "\"rle.bmp\": the file declares 12750x12750 pixels, more than its 100 bytes "
                                         "of run-length coded pixel data can reach\n"},
                    {{"big.ras"}, load + "\"big.ras\": the file declares 100000x100000 pixels, more than its 16 bytes "
                                         "of pixel data can hold\n"},
                    {{"big.exr"}, load + "\"big.exr\": the header attribute \"owner\" declares 1073741824 bytes, "
                                         "more than the 12 bytes left in the file\n"}});

    // Small files of every kind that hold what they declare still pass.
    writeBytes(dir.file("ok.pgm"), "P5\n# comment\n2 2\n255\nabcd");
    writeBytes(dir.file("ok.ppm"), "P6 2 1 65535\n012345678901");
    writeBytes(dir.file("ok.hdr"), "#?RADIANCE\nFORMAT=32-bit_rle_rgbe\n\n-Y 2 +X 2\n0123456789abcdef");
    put("a.tif");
    put("b.tif");
    for (const char* written : {"ok.bmp", "ok.ras"}) {
        ASSERT_EQ(run({"--verbose=0", "-o", written, "a.tif", "b.tif"}).exitStatus, 0) << written;
    }
    for (const char* name : {"ok.pgm", "ok.ppm", "ok.hdr", "ok.bmp", "ok.ras"}) {
        const RunResult r = run({"--verbose=0", "-o", "missing/out.tif", name});
        EXPECT_NE(r.standardError.find("error opening output file"), std::string::npos) << name << r.standardError;
    }
}

// Radiance headers that the image library cannot parse (it goes on with an unset image size),
// and VIFF files that end before their colour maps or pixels and text PNM files short of
// samples (it reads them without a check) fail with one line; the library's own parses of the same layouts
// still pass.
// A single-part OpenEXR file of one half channel "Y": its header (tiled when the tile size is
// given), then the bytes that follow it (offset table and chunks).
std::string exrFile(int compression, int xMin, int yMin, int xMax, int yMax, const std::string& afterHeader,
                    uint32_t tileWidth = 0, uint32_t tileHeight = 0) {
    const auto le32 = [](uint32_t v) {
        std::string out;
        for (int i = 0; i < 4; ++i) out += static_cast<char>((v >> (8 * i)) & 0xFF);
        return out;
    };
    const auto attribute = [&](const std::string& name, const std::string& type, const std::string& value) {
        return name + std::string(1, '\0') + type + std::string(1, '\0') + le32(static_cast<uint32_t>(value.size())) + value;
    };
    const std::string box = le32(xMin) + le32(yMin) + le32(xMax) + le32(yMax);
    std::string header = std::string("\x76\x2f\x31\x01\x02", 5) + (tileWidth ? '\x02' : '\0') + std::string(2, '\0');
    header += attribute("channels", "chlist", std::string("Y\0", 2) + le32(1) + le32(0) + le32(1) + le32(1) + std::string(1, '\0'));
    header += attribute("compression", "compression", std::string(1, static_cast<char>(compression)));
    header += attribute("dataWindow", "box2i", box);
    header += attribute("displayWindow", "box2i", box);
    header += attribute("lineOrder", "lineOrder", std::string(1, '\0'));
    header += attribute("pixelAspectRatio", "float", le32(0x3f800000));
    header += attribute("screenWindowCenter", "v2f", le32(0) + le32(0));
    header += attribute("screenWindowWidth", "float", le32(0x3f800000));
    if (tileWidth) header += attribute("tiles", "tiledesc", le32(tileWidth) + le32(tileHeight) + std::string(1, '\0'));
    return header + std::string(1, '\0') + afterHeader;
}

// OpenEXR windows, chunks and tiles larger than the file can hold fail at once: the library
// would allocate its line and tile buffers by them (1.5 GB for the wide window) before it
// reads any pixel data.
TEST_F(RobustRun, OpenExrWindowsBeyondTheFileFailAtOnce) {
    const auto le32 = [](uint32_t v) {
        std::string out;
        for (int i = 0; i < 4; ++i) out += static_cast<char>((v >> (8 * i)) & 0xFF);
        return out;
    };
    // The table of one chunk, then that chunk (first line 0, its size, its data).
    const auto oneChunk = [&](int compression, int xMin, int yMin, int xMax, int yMax, uint32_t declared,
                              const std::string& data) {
        const size_t table = exrFile(compression, xMin, yMin, xMax, yMax, "").size();
        return exrFile(compression, xMin, yMin, xMax, yMax,
                       le32(static_cast<uint32_t>(table + 8)) + le32(0) + le32(0) + le32(declared) + data);
    };
    // DWAB: 256 lines a chunk; ZIP tiles of 16777216 x 8 over 37 x 23 pixels (three tiles).
    writeBytes(dir.file("wide.exr"), oneChunk(9, -1000000, 0, 36, 22, 16, std::string(16, 'x')));
    writeBytes(dir.file("chunks.exr"), oneChunk(9, 0, 0, 299999, 0, 16, std::string(16, 'x')));
    writeBytes(dir.file("tall.exr"), oneChunk(0, 0, 0, 0, 999999, 16, std::string(16, 'x')));
    writeBytes(dir.file("size.exr"), oneChunk(0, 0, 0, 1, 0, 1000000, std::string(4, 'x')));
    writeBytes(dir.file("short.exr"), oneChunk(1, 0, 0, 299, 0, 4, std::string(4, 'x')));
    std::string tiles;
    for (int t = 0; t < 3; ++t) tiles += le32(0) + le32(0);
    for (int t = 0; t < 3; ++t) tiles += le32(0) + le32(t) + le32(0) + le32(0) + le32(8) + std::string(8, 'x');
    writeBytes(dir.file("tiles.exr"), exrFile(3, 0, 0, 36, 22, tiles, 16777216, 8));
    const std::string load = "quiven: cannot load image ";
    expectFailures(
        {{{"wide.exr"}, load + "\"wide.exr\": the file declares 1000037x23 pixels, more than its 24 bytes of pixel data "
                               "can hold\n"},
         {{"chunks.exr"}, load + "\"chunks.exr\": the file declares chunks of 300000x256 pixels, more than its 24 bytes "
                                 "of pixel data can hold\n"},
         {{"tall.exr"}, load + "\"tall.exr\": the file declares 1x1000000 pixels in 1000000 chunks, more than its 32 "
                               "bytes after the header can hold\n"},
         {{"size.exr"}, load + "\"size.exr\": chunk 0 declares 1000000 bytes, more than the 4 bytes left in the file\n"},
         {{"short.exr"}, load + "\"short.exr\": chunk 0 holds 4 bytes, too few for its 300x1 pixels\n"},
         {{"tiles.exr"}, load + "\"tiles.exr\": the file declares tiles of 16777216x8 pixels, more than its 84 bytes "
                                "of pixel data can hold\n"}});
}

TEST_F(RobustRun, RadianceHeadersAndShortViffFilesThatTheLibraryMisreadsFail) {
    const std::string pixels = "0123456789abcdef";
    writeBytes(dir.file("noformat.hdr"), "#?RADIANCE\nGAMMA=1\n\n-Y 2 +X 2\n" + pixels);
    writeBytes(dir.file("blank.hdr"), "#?RADIANCE\n\nFORMAT=32-bit_rle_rgbe\n\n-Y 2 +X 2\n" + pixels);
    writeBytes(dir.file("nosize.hdr"), "#?RADIANCE\nFORMAT=32-bit_rle_rgbe\n\n+Y 2 +X 2\n" + pixels);
    writeBytes(dir.file("cut.hdr"), "#?RA");
    writeBytes(dir.file("negative.hdr"), "#?RADIANCE\nFORMAT=32-bit_rle_rgbe\n\n-Y -2 +X 2\n" + pixels);
    // VIFF: little-endian, 20 x 18 pixels of 3 bytes; 100 bytes after the header.
    std::string viff(1024, '\0');
    const auto le32 = [&](std::size_t at, uint32_t v) {
        for (int i = 0; i < 4; ++i) viff[at + i] = static_cast<char>((v >> (8 * i)) & 0xFF);
    };
    viff[0] = '\xab', viff[1] = 1, viff[2] = 1, viff[3] = 3, viff[4] = 8;
    le32(520, 20), le32(524, 18), le32(556, 1), le32(560, 3), le32(564, 1), le32(600, 15);
    writeBytes(dir.file("short.xv"), viff + std::string(100, 'x'));
    writeBytes(dir.file("header.xv"), viff.substr(0, 600));
    // One band of indices with a map of 65536 x 16384 one-byte entries (1 GiB that the library
    // would allocate), and with a map of 3 x 16 entries that leaves too little for the pixels.
    const std::string rgb = viff;
    le32(560, 1), le32(572, 1), le32(576, 1), le32(580, 65536), le32(584, 16384);
    writeBytes(dir.file("map.xv"), viff + "x");
    le32(580, 3), le32(584, 16);
    writeBytes(dir.file("mapped.xv"), viff + std::string(48 + 20 * 18 - 1, '\x01'));
    writeBytes(dir.file("ok-mapped.xv"), viff + std::string(48 + 20 * 18, '\x01'));
    viff = rgb;
    writeBytes(dir.file("short.pgm"), "P2\n2 2\n255\n10 20\n30");
    const std::string load = "quiven: cannot load image ";
    expectFailures(
        {{{"noformat.hdr"}, load + "\"noformat.hdr\": the header has no FORMAT=32-bit_rle_rgbe line\n"},
         {{"blank.hdr"}, load + "\"blank.hdr\": the header has no FORMAT=32-bit_rle_rgbe line\n"},
         {{"nosize.hdr"}, load + "\"nosize.hdr\": the header ends before its image size\n"},
         {{"cut.hdr"}, load + "\"cut.hdr\": the header ends before its image size\n"},
         {{"negative.hdr"}, load + "\"negative.hdr\": the header declares an image size of 2x-2\n"},
         {{"short.xv"}, load + "\"short.xv\": the file declares 20x18 pixels, more than its 100 bytes of pixel "
                               "data can hold\n"},
         {{"header.xv"}, load + "\"header.xv\": the file ends inside its 1024-byte header\n"},
         {{"map.xv"}, load + "\"map.xv\": the file declares colour maps of 1073741824 bytes, more than its 1 bytes "
                             "after the header can hold\n"},
         {{"mapped.xv"}, load + "\"mapped.xv\": the file declares 20x18 pixels, more than its 359 bytes of pixel "
                                "data can hold\n"},
         {{"short.pgm"}, load + "\"short.pgm\": the file declares 2x2 pixels, more than its 3 samples can hold\n"}});

    writeBytes(dir.file("ok.hdr"), "#?RADIANCE\nFORMAT=32-bit_rle_rgbe\nGAMMA=1\n-Y 2 +X 2\n" + pixels);
    writeBytes(dir.file("ok.xv"), viff + std::string(20 * 18 * 3, 'x'));
    writeBytes(dir.file("ok-text.pgm"), "P2\n2 2\n255\n10 20\n30 4");
    for (const char* name : {"ok.hdr", "ok.xv", "ok-mapped.xv", "ok-text.pgm"}) {
        const RunResult r = run({"--verbose=0", "-o", "missing/out.tif", name});
        EXPECT_NE(r.standardError.find("error opening output file"), std::string::npos) << name << r.standardError;
    }
}

// The library's Radiance reader fills the rows it cannot read with zeros after printing "RGBE
// read error"; such a file must fail, not fuse.
TEST_F(RobustRun, RadiancePixelsCutShortFail) {
    const int width = 40;
    std::string rows;
    for (int y = 0; y < 6; ++y) {
        rows += std::string("\2\2\0", 3) + static_cast<char>(width);
        for (int c = 0; c < 4; ++c) {
            rows += static_cast<char>(width);  // one literal run of the whole row
            for (int x = 0; x < width; ++x) rows += static_cast<char>(c == 3 ? 128 : 1 + (x * 5 + y * 3 + c * 40) % 200);
        }
    }
    const std::string header = "#?RADIANCE\nFORMAT=32-bit_rle_rgbe\n\n-Y 6 +X 40\n";
    writeBytes(dir.file("full.hdr"), header + rows);
    writeBytes(dir.file("cut.hdr"), header + rows.substr(0, rows.size() * 2 / 3));
    EXPECT_EQ(run({"--verbose=0", "-o", "full.tif", "full.hdr"}).exitStatus, 0);
    const RunResult r = run({"--verbose=0", "-o", "cut.tif", "cut.hdr"});
    EXPECT_EQ(r.exitStatus, 1);
    EXPECT_NE(r.standardError.find("quiven: cannot load image \"cut.hdr\": RGBE read error"), std::string::npos)
        << r.standardError;
    EXPECT_EQ(r.standardError.find("\nRGBE"), std::string::npos) << r.standardError;
    EXPECT_FALSE(fileExists(dir.file("cut.tif")));
}

// Damage that the header shows is reported in one line that names the file and gives the cause
// in words.
TEST_F(RobustRun, DamagedHeadersGiveOneLineNamingTheFile) {
    auto pattern = [](int x, int y, int band) { return (x * 3 + y * 5 + band * 40) % 256; };
    writeJpeg8(dir.file("full.jpg"), 32, 32, 3, pattern);
    const std::string jpeg = readBytes(dir.file("full.jpg"));
    writeBytes(dir.file("cut.jpg"), jpeg.substr(0, 300));
    writeTiff(dir.file("full.tif"), image());
    const std::string tiff = readBytes(dir.file("full.tif"));
    writeBytes(dir.file("cut.tif"), tiff.substr(0, tiff.size() - 20));
    const RunResult cutJpeg = run({"cut.jpg"});
    EXPECT_EQ(cutJpeg.exitStatus, 1);
    EXPECT_EQ(cutJpeg.standardError.rfind("quiven: cannot load image \"cut.jpg\": ", 0), 0u) << cutJpeg.standardError;
    EXPECT_EQ(std::count(cutJpeg.standardError.begin(), cutJpeg.standardError.end(), '\n'), 1) << cutJpeg.standardError;
    EXPECT_EQ(cutJpeg.standardError.find("jpeg_read_header"), std::string::npos) << cutJpeg.standardError;

    // libtiff's own lines about the damage come first, in the program's format.
    const RunResult cutTiff = run({"cut.tif"});
    EXPECT_EQ(cutTiff.exitStatus, 1);
    EXPECT_NE(cutTiff.standardError.find("quiven: cannot load image \"cut.tif\", because the\n"), std::string::npos)
        << cutTiff.standardError;
    EXPECT_EQ(cutTiff.standardError.find("Precondition"), std::string::npos) << cutTiff.standardError;
}

// The result goes to a hidden temporary beside the output and replaces the output only once it
// is complete: a run that fails when the pixels are read leaves an existing output byte for byte
// and no temporary behind.  A symbolic link as the output name stays a link to the file it names.
TEST_F(RobustRun, TheOutputIsReplacedOnlyByACompleteResult) {
    put("a.tif");
    put("b.tif");
    writeBytes(dir.file("cut.tif"), truncatedTiff(4, 3, 5));
    ASSERT_EQ(mkdir(dir.file("real").c_str(), 0755), 0);
    putText("real/target.tif", "earlier result");
    ASSERT_EQ(symlink("real/target.tif", dir.file("out.tif").c_str()), 0);
    const auto isLink = [&] {
        struct stat status;
        return lstat(dir.file("out.tif").c_str(), &status) == 0 && S_ISLNK(status.st_mode);
    };

    const RunResult failed = run({"--verbose=0", "-o", "out.tif", "a.tif", "cut.tif"});
    EXPECT_EQ(failed.exitStatus, 1);
    EXPECT_NE(failed.standardError.find("quiven: cannot load image \"cut.tif\": Unable to read strip 0 of file "
                                        "'cut.tif'.\nquiven: info: remove invalid output image "
                                        "\"real/.target-quiven.tif\"\n"),
              std::string::npos)
        << failed.standardError;
    EXPECT_EQ(readFileContents(dir.file("real/target.tif")), "earlier result");
    EXPECT_TRUE(isLink());
    EXPECT_EQ(entries("real"), std::set<std::string>{"target.tif"});

    // A temporary name that is taken (another run, or one killed before it could clean up) is
    // left alone; the next free name is used, and the complete result replaces the target.
    putText("real/.target-quiven.tif", "someone else's");
    const RunResult completed = run({"--verbose=0", "-o", "out.tif", "a.tif", "b.tif"});
    EXPECT_EQ(completed.exitStatus, 0) << completed.standardError;
    EXPECT_EQ(readFileContents(dir.file("real/.target-quiven.tif")), "someone else's");
    EXPECT_EQ(readTiffBack(dir.file("out.tif")).layers.at(0).width, 4);
    EXPECT_TRUE(isLink());
    EXPECT_EQ(entries("real"), (std::set<std::string>{"target.tif", ".target-quiven.tif"}));
    EXPECT_EQ(entries(), (std::set<std::string>{"a.tif", "b.tif", "cut.tif", "out.tif", "real"}));
}

}  // namespace

// A header that declares no pixels fails at once, not at the export of an empty canvas.
TEST_F(RobustRun, ImagesWithoutPixelsFailAtInspection) {
    writeBytes(dir.file("narrow.pgm"), "P5\n0 3\n255\n");
    writeBytes(dir.file("flat.pgm"), "P5\n3 0\n255\n");
    for (const auto& c : {std::make_pair("narrow.pgm", "0x3"), std::make_pair("flat.pgm", "3x0")}) {
        const RunResult r = run({"--verbose=0", "-o", "out.tif", c.first});
        EXPECT_EQ(r.exitStatus, 1);
        EXPECT_EQ(r.standardError,
                  std::string("quiven: cannot load image \"") + c.first + "\": the image has no pixels (" + c.second + ")\n");
    }
    EXPECT_FALSE(fileExists(dir.file("out.tif")));
}
