// The swap-file side of the cached image: layout, large offsets and failures.
#include <gtest/gtest.h>

#include <csignal>
#include <cstdio>
#include <fstream>
#include <iostream>
#include <sstream>
#include <stdexcept>
#include <string>

#include <dirent.h>
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include "cache/cached_file_image.h"
#include "cache_fixture.h"
#include "platform/temp_dir.h"

using vigra::CachedFileImage;

namespace {

// Forces blocks of cached images out to their swap files by shrinking the director's budget to one
// or two blocks, then checks what was written, read back or reported. The tests change pixels in
// one block and touch another, so that the eviction creates the file. The failure tests break the
// write, the read or the creation of the file and check the error text and the block counts
// afterwards. The director is shared by the whole process, so each test sets its budget before it
// builds an image.
class SwapFileTest : public CacheTest {};

TEST_F(SwapFileTest, NothingIsCreatedWhenEverythingFits) {
    CachedFileImage<vigra::RGBValue<float>> image(300, 200);
    for (int y = 0; y < 200; ++y) {
        image.fetchLineForWriting(y)[0] = vigra::RGBValue<float>(1, 2, 3);
    }
    EXPECT_FALSE(image.hasSwapFile());
}

TEST_F(SwapFileTest, SwapFileHasNoNameInTheDirectory) {
    // One block of 64 bytes is the whole budget. With 16-byte rows a block holds four rows, so row
    // 4 is the first row of block 1 and needs the room of block 0.
    configure(64, 64);
    CachedFileImage<vigra::UInt8> image(16, 16);
    image(0, 0) = 1;
    image.fetchLine(4);  // evicts the changed block 0
    ASSERT_TRUE(image.hasSwapFile());
    const std::string& name = image.swapFileName();
    // rfind finds the last slash, and + 4 keeps that slash and three characters after it. The
    // comparison therefore covers the directory, with its closing slash, and the start of the file
    // name, but not the rest of the name.
    EXPECT_EQ(name.substr(0, name.rfind('/') + 4), platform::temporaryDirectory() + ".ro");
    struct stat info;
    EXPECT_NE(stat(name.c_str(), &info), 0);
}

TEST_F(SwapFileTest, BlocksLieAtTheirOffsetsAlsoBeyondFourGigabytes) {
    const int rowBytes = 1 << 20;
    configure(rowBytes, 2 * rowBytes);  // one row per block, two blocks
    CachedFileImage<vigra::UInt8> image(rowBytes, 5000);
    const int farRow = 4800;   // at 4800 MiB
    // 4800 MiB − 4096 MiB = 704 MiB, and with one row of 1 MiB per block the row number equals the
    // offset in MiB.
    const int aliasRow = 704;  // where the far row would land if offsets wrapped at 4 GiB
    image(17, farRow) = 201;
    image(rowBytes - 1, farRow) = 202;
    image(17, aliasRow) = 99;
    // Rows 1 and 2 take both blocks of the budget, which pushes the far row and the alias row out
    // to the file.
    image(5, 1) = 9;
    image(5, 2) = 10;
    ASSERT_TRUE(image.blockIsInFile(farRow));
    ASSERT_TRUE(image.blockIsInFile(aliasRow));
    const CachedFileImage<vigra::UInt8>& reader = image;
    EXPECT_EQ(reader(17, farRow), 201);
    EXPECT_EQ(reader(rowBytes - 1, farRow), 202);
    // Pixels never written must read 0. If the two rows shared one place in the file, the later
    // write would win and one row would show the other's values here or in the checks below.
    EXPECT_EQ(reader(16, farRow), 0);
    EXPECT_EQ(reader(17, aliasRow), 99);
    EXPECT_EQ(reader(rowBytes - 1, aliasRow), 0);
    EXPECT_EQ(reader(5, 1), 9);
    EXPECT_EQ(reader(5, 2), 10);
}

TEST_F(SwapFileTest, ChangedBlockIsWrittenOnceWhenReloadedUnchanged) {
    configure(64, 64);
    CachedFileImage<vigra::UInt16> image(8, 16);  // 16-byte rows, 4 rows per block
    image(1, 5) = 7;                              // block 1 changed
    image.fetchLine(0);                           // written
    ASSERT_TRUE(image.blockIsInFile(1));
    image.fetchLine(5);  // reloaded, clean
    EXPECT_TRUE(image.blockIsClean(1));
    image.fetchLine(0);  // evicted clean: not written again, still reads back
    // This loads block 1 a second time from the file, so the copy there must still be good after
    // an eviction that had nothing to save.
    EXPECT_EQ(static_cast<const CachedFileImage<vigra::UInt16>&>(image)(1, 5), 7);
}

// Runs body in a child process whose file size is limited to limitBytes (SIGXFSZ ignored, so
// writes beyond fail with EFBIG) and whose standard error goes to a file; returns the child's
// exit status and what it wrote to the standard error stream.
template <class Body>
int runWithFileSizeLimit(long limitBytes, Body body, std::string& errorOutput) {
    // mkstemp replaces the X characters in place, so the template has to be a writable array.
    char path[] = "/tmp/quiven-cache-stderr-XXXXXX";
    const int captured = mkstemp(path);
    if (captured < 0) {
        return -1;
    }
    // Buffers are emptied before the fork; otherwise the child would inherit pending text and
    // could write it a second time.
    std::cout.flush();
    std::cerr.flush();
    const pid_t child = fork();
    if (child == 0) {
        dup2(captured, 2);
        std::signal(SIGXFSZ, SIG_IGN);
        struct rlimit limit = {static_cast<rlim_t>(limitBytes), static_cast<rlim_t>(limitBytes)};
        setrlimit(RLIMIT_FSIZE, &limit);
        const int result = body();
        std::cerr.flush();
        // _exit skips the exit handlers and static destructors that the child copied from the test
        // program.
        _exit(result);
    }
    int status = 0;
    waitpid(child, &status, 0);
    // The child has ended, so its text is complete. The file is opened anew by name because
    // captured shares its offset with the child's descriptor 2, which the child's writes have
    // moved.
    std::ifstream in(path);
    std::ostringstream text;
    text << in.rdbuf();
    errorOutput = text.str();
    close(captured);
    unlink(path);
    // A child killed by a signal gives 100 plus the signal number, for example 106 for SIGABRT,
    // which stays clear of the codes that the body below returns.
    return WIFEXITED(status) ? WEXITSTATUS(status) : 100 + (WIFSIGNALED(status) ? WTERMSIG(status) : 0);
}

// A failed EXPECT in the child would be recorded only in the child's copy of the test state, so
// the body reports through its exit code. A later check overwrites the code of an earlier one.
TEST_F(SwapFileTest, FailedWriteReportsSystemMessageAndKeepsAccountingExact) {
    // Two blocks of one 1024-byte row each are shared by both images. The limit of 2048 bytes
    // applies to each file, so row 2, at offset 2 × 1024, is the first that cannot be written.
    configure(1024, 2 * 1024);
    std::string errorOutput;
    const int status = runWithFileSizeLimit(
        2048,
        []() {
            vigra::CachedFileImageDirector& director = vigra::CachedFileImageDirector::instance();
            int result = 0;
            {
                CachedFileImage<vigra::UInt8> a(1024, 8);
                CachedFileImage<vigra::UInt8> b(1024, 8);
                for (int y = 0; y < 2; ++y) {
                    a(0, y) = 1;  // rows 0 and 1 fit under the limit
                }
                try {
                    for (int y = 0; y < 8; ++y) {
                        b(0, y) = 2;
                        a(0, 7 - y) = 3;  // both images evict changed blocks
                    }
                    result = 10;
                } catch (const std::runtime_error& error) {
                    if (std::string(error.what()) !=
                        "rostalk: error writing to image swap file.\nMost likely cause: No space for temporary "
                        "files.\nMake sure that there is enough space in the temporary directory\n") {
                        result = 11;
                    }
                }
                // Checked while both images still exist: a block lost or counted twice during the
                // failed eviction would make the sum differ from 2.
                if (a.numBlocksAllocated() + b.numBlocksAllocated() + director.freeBlocks() != 2) {
                    result = 12;
                }
            }
            // Both images are destroyed by now, so every block must be free again.
            if (director.freeBlocks() != director.managedBlocks() || !director.imageList().empty()) {
                result = 13;
            }
            return result;
        },
        errorOutput);
    EXPECT_EQ(status, 0);
    EXPECT_EQ(errorOutput, "\nquiven: File too large\n");
}

// The descriptor of an open, unlinked file that had the given name.
int descriptorOf(const std::string& name) {
    DIR* fds = opendir("/proc/self/fd");
    int found = -1;
    while (dirent* entry = fds ? readdir(fds) : nullptr) {
        char target[4096];
        const std::string link = std::string("/proc/self/fd/") + entry->d_name;
        // readlink adds no terminating zero, so the string is built from the returned length.
        // Entries that are not links, such as the dot entries, give −1 and are passed over.
        const ssize_t n = readlink(link.c_str(), target, sizeof target - 1);
        if (n > 0 && std::string(target, static_cast<std::size_t>(n)) == name + " (deleted)") {
            found = std::atoi(entry->d_name);
        }
    }
    if (fds) {
        closedir(fds);
    }
    return found;
}

// Captures the standard error file descriptor while it lives.
class ErrorCapture {
public:
    ErrorCapture() {
        std::cerr.flush();
        char path[] = "/tmp/quiven-cache-capture-XXXXXX";
        file_ = mkstemp(path);
        path_ = path;
        saved_ = dup(2);
        dup2(file_, 2);
    }
    // Must run once for each capture, since this is what points descriptor 2 back at the saved
    // stream. The flush comes first so that pending text still lands in the file.
    std::string finish() {
        std::cerr.flush();
        dup2(saved_, 2);
        close(saved_);
        std::ifstream in(path_);
        std::ostringstream text;
        text << in.rdbuf();
        close(file_);
        unlink(path_.c_str());
        return text.str();
    }

private:
    int file_;
    int saved_;
    std::string path_;
};

TEST_F(SwapFileTest, FailedReadThrowsAndLeavesTheImageReleasable) {
    configure(64, 64);
    {
        CachedFileImage<vigra::UInt8> image(16, 16);
        image(0, 0) = 5;
        image.fetchLine(4);  // block 0 written
        const int fd = descriptorOf(image.swapFileName());
        ASSERT_GE(fd, 0);
        // Cutting the file to length 0 through the cache's own descriptor makes the next read of
        // block 0 meet the end of the file.
        ASSERT_EQ(ftruncate(fd, 0), 0);  // the data is gone
        ErrorCapture capture;
        try {
            image.fetchLine(0);
            // The stream is restored before FAIL reports and leaves the test.
            capture.finish();
            FAIL() << "no exception";
        } catch (const std::runtime_error& error) {
            EXPECT_EQ(capture.finish(), "\nquiven: Input/output error\n");
            EXPECT_STREQ(error.what(), "rostalk: error reading from image swap file.\n");
        }
        // The failed miss took nothing: the block it gave up is free again.
        EXPECT_EQ(image.numBlocksAllocated() + director().freeBlocks(), 1);
        EXPECT_FALSE(image.blockIsInMemory(0));
    }
}

TEST_F(SwapFileTest, SwapFileThatCannotBeCreatedReportsTheSystemText) {
    configure(64, 64);
    const char* old = std::getenv("TMPDIR");
    // The value is copied because setenv may invalidate the pointer that getenv returned;
    // afterwards old only tells whether the variable was set.
    const std::string saved = old ? old : "";
    setenv("TMPDIR", "/nonexistent-quiven-dir", 1);
    {
        CachedFileImage<vigra::UInt8> image(16, 16);
        image(0, 0) = 5;
        try {
            image.fetchLine(4);
            FAIL() << "no exception";
        } catch (const std::runtime_error& error) {
            EXPECT_STREQ(error.what(), "No such file or directory");
        }
        // The changed block could not be saved, so it has to stay in memory and stay marked as
        // changed, or the pixel would be lost.
        EXPECT_TRUE(image.blockIsInMemory(0));
        EXPECT_FALSE(image.blockIsClean(0));
    }
    if (old) {
        setenv("TMPDIR", saved.c_str(), 1);
    } else {
        unsetenv("TMPDIR");
    }
}

}  // namespace
