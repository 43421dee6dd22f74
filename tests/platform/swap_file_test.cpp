// Hidden swap files with positioned 64-bit transfers.
#include <gtest/gtest.h>

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include "platform/swap_file.h"
#include "platform/temp_dir.h"

namespace {

// Remembers a variable on construction and puts it back on destruction, also when a test leaves
// early. It changes nothing itself in between; the test calls setenv and unsetenv directly.
class EnvironmentVariable {
public:
    explicit EnvironmentVariable(const char* name) : name_(name) {
        const char* value = std::getenv(name);
        hadValue_ = value != nullptr;
        if (hadValue_) {
            // The value is copied because a later setenv or unsetenv may invalidate the string
            // that getenv returned.
            old_ = value;
        }
    }
    ~EnvironmentVariable() {
        if (hadValue_) {
            setenv(name_, old_.c_str(), 1);
        } else {
            unsetenv(name_);
        }
    }

private:
    // Only the pointer is kept, so the name must outlive the object; a string literal does.
    const char* name_;
    // Tells an unset variable from one set to an empty value, which must be restored differently.
    bool hadValue_;
    std::string old_;
};

TEST(TemporaryDirectoryTest, FromTmpdirWithTrailingSeparator) {
    EnvironmentVariable saved("TMPDIR");
    struct Case {
        const char* value;  // null: unset
        const char* expected;
    };
    // Unset and empty both fall back to /tmp/. A missing final separator is added and an existing
    // one is not doubled, so callers can append a file name directly.
    const Case cases[] = {{nullptr, "/tmp/"}, {"", "/tmp/"}, {"/var/tmp", "/var/tmp/"}, {"/scratch/", "/scratch/"}};
    for (const Case& c : cases) {
        if (c.value == nullptr) {
            unsetenv("TMPDIR");
        } else {
            setenv("TMPDIR", c.value, 1);
        }
        EXPECT_EQ(platform::temporaryDirectory(), c.expected);
    }
}

TEST(SwapFileTest, FileIsHiddenAtOnceAndTransfersAtLargeOffsets) {
    int fd = -1;
    int error = 0;
    std::string name;
    ASSERT_EQ(platform::createSwapFile(platform::temporaryDirectory(), ".ro", fd, name, error),
              platform::SwapFileStatus::Ok);
    ASSERT_GE(fd, 0);
    // Compares the directory plus the three characters of ".ro"; the rest of the name is left
    // open.
    EXPECT_EQ(name.compare(0, platform::temporaryDirectory().size() + 3, platform::temporaryDirectory() + ".ro"), 0);
    struct stat info;
    // The name is already gone when creation returns, and the open descriptor alone keeps the file
    // alive.
    EXPECT_NE(stat(name.c_str(), &info), 0) << "the swap file must have no name in the directory";

    // The cast comes before the shift because 5 << 30 overflows an int. An offset cut to 32 bits
    // would land near 1 GiB instead of 5 GiB.
    const std::uint64_t farOffset = (std::uint64_t(5) << 30) + 12345;  // beyond 4 GiB
    std::vector<char> block(4096);
    for (std::size_t i = 0; i < block.size(); ++i) {
        // 31 is odd, so the bytes repeat only after 256 positions and a shifted block would not
        // compare equal.
        block[i] = static_cast<char>(i * 31);
    }
    ASSERT_EQ(platform::writeAt(fd, block.data(), block.size(), farOffset, error), platform::TransferStatus::Ok);
    // Going back to offset 7 after the far write shows that each transfer uses its own offset.
    ASSERT_EQ(platform::writeAt(fd, "abc", 3, 7, error), platform::TransferStatus::Ok);
    std::vector<char> back(block.size());
    ASSERT_EQ(platform::readAt(fd, back.data(), back.size(), farOffset, error), platform::TransferStatus::Ok);
    EXPECT_EQ(back, block);
    char small[3];
    ASSERT_EQ(platform::readAt(fd, small, 3, 7, error), platform::TransferStatus::Ok);
    EXPECT_EQ(std::string(small, 3), "abc");
    // Past the end of what was written: a failure, not a short success.
    EXPECT_EQ(platform::readAt(fd, back.data(), back.size(), farOffset + 100, error),
              platform::TransferStatus::TransferFailed);
    // Only 3996 of the 4096 bytes exist from there on. Reaching the end of a file sets no system
    // error, so EIO is reported in its place.
    EXPECT_EQ(error, EIO);
    // 2^63 does not fit in a signed 64-bit file offset and is refused with its own status.
    EXPECT_EQ(platform::readAt(fd, back.data(), 16, std::uint64_t(1) << 63, error), platform::TransferStatus::BadOffset);
    platform::closeSwapFile(fd);
}

TEST(SwapFileTest, CreationFailuresAreReported) {
    int fd = -1;
    int error = 0;
    std::string name;
    EXPECT_EQ(platform::createSwapFile("/nonexistent-quiven-dir/", ".ro", fd, name, error),
              platform::SwapFileStatus::CreateFailed);
    EXPECT_EQ(error, ENOENT);
    EXPECT_EQ(platform::systemErrorText(error), "No such file or directory");
    // 5000 characters exceed the Linux path limit of 4096 bytes, which has a status separate from
    // a failed creation.
    EXPECT_EQ(platform::createSwapFile(std::string(5000, 'd') + "/", ".ro", fd, name, error),
              platform::SwapFileStatus::NameTooLong);
    EXPECT_EQ(fd, -1);
}

// A file-size limit with SIGXFSZ ignored makes writes beyond it fail with EFBIG; run in a
// child process so that the limit does not reach the tests.
TEST(SwapFileTest, WriteBeyondFileSizeLimitFails) {
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        // By default SIGXFSZ would kill the child before the write could return EFBIG.
        std::signal(SIGXFSZ, SIG_IGN);
        struct rlimit limit = {4096, 4096};
        setrlimit(RLIMIT_FSIZE, &limit);
        int fd = -1;
        int error = 0;
        std::string name;
        if (platform::createSwapFile(platform::temporaryDirectory(), ".ro", fd, name, error) !=
            platform::SwapFileStatus::Ok) {
            // _exit skips exit handlers and stream flushing, which belong to the parent's test
            // run. Exit code 2 means that no file could be created, 1 a wrong write result and 0
            // success.
            _exit(2);
        }
        // The block is twice the limit, so the system may accept the first 4096 bytes as a short
        // write. EFBIG then appears only when writeAt tries the rest.
        std::vector<char> block(8192, 'x');
        const platform::TransferStatus status = platform::writeAt(fd, block.data(), block.size(), 0, error);
        _exit(status == platform::TransferStatus::TransferFailed && error == EFBIG ? 0 : 1);
    }
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    // The exit code has a meaning only after a normal exit; a child killed by a signal fails here.
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0);
}

}  // namespace
