// File-system services for writing the output safely.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "platform/files.h"
#include "platform/process.h"

namespace {

// Gives each test a fresh directory and removes it with all its contents afterwards, so tests can
// use short fixed names without meeting each other's files.
class FilesTest : public ::testing::Test {
protected:
    void SetUp() override {
        // mkdtemp replaces the X characters in place, so the pattern must be a writable array and
        // is copied to dir only after the call.
        char pattern[] = "/tmp/quiven-files-XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        dir = pattern;
    }
    void TearDown() override {
        // rm removes symbolic links and the FIFO themselves without following or opening them, so
        // the link loop and dangling links of the tests do no harm here.
        const std::string command = "rm -rf '" + dir + "'";
        EXPECT_EQ(std::system(command.c_str()), 0);
    }
    // Only joins the names; nothing is created. dir has no trailing slash, so the separator is
    // added here.
    std::string file(const std::string& name) const { return dir + "/" + name; }

    std::string dir;
};

TEST_F(FilesTest, KindsAfterFollowingLinks) {
    ASSERT_EQ(platform::createFileExclusively(file("f")), 0);
    ASSERT_EQ(mkdir(file("d").c_str(), 0755), 0);
    ASSERT_EQ(mkfifo(file("p").c_str(), 0600), 0);
    // A relative link target counts from the link's directory, so "f" means dir/f whatever the
    // working directory is.
    ASSERT_EQ(symlink("f", file("to-f").c_str()), 0);
    ASSERT_EQ(symlink("missing", file("dangling").c_str()), 0);
    EXPECT_EQ(platform::fileKind(file("f")), platform::FileKind::Regular);
    EXPECT_EQ(platform::fileKind(file("to-f")), platform::FileKind::Regular);
    EXPECT_EQ(platform::fileKind(file("d")), platform::FileKind::Directory);
    EXPECT_EQ(platform::fileKind(file("p")), platform::FileKind::Other);
    EXPECT_EQ(platform::fileKind("/dev/null"), platform::FileKind::Other);
    // The link itself exists, but the kind is that of its target, so a dangling link counts as
    // Missing.
    EXPECT_EQ(platform::fileKind(file("dangling")), platform::FileKind::Missing);
}

// Relative targets count from the link's own directory; a dangling link resolves to where it
// points; a loop stops.
TEST_F(FilesTest, ResolvingChainsOfLinks) {
    ASSERT_EQ(mkdir(file("sub").c_str(), 0755), 0);
    ASSERT_EQ(symlink("sub/second", file("first").c_str()), 0);
    ASSERT_EQ(symlink("../target.tif", file("sub/second").c_str()), 0);
    // Two links are followed: first leads to sub/second, whose target is then joined to dir/sub.
    // The ".." stays in the result, and target.tif need not exist.
    EXPECT_EQ(platform::resolveSymbolicLinks(file("first")), dir + "/sub/../target.tif");
    // An absolute target replaces the whole path instead of being joined to the link's directory.
    ASSERT_EQ(symlink(file("absolute.tif").c_str(), file("abs").c_str()), 0);
    EXPECT_EQ(platform::resolveSymbolicLinks(file("abs")), file("absolute.tif"));
    // A path that is no link comes back unchanged, even when nothing exists there.
    EXPECT_EQ(platform::resolveSymbolicLinks(file("plain.tif")), file("plain.tif"));
    ASSERT_EQ(symlink("loop", file("loop").c_str()), 0);
    EXPECT_EQ(platform::resolveSymbolicLinks(file("loop")), file("loop"));
}

TEST_F(FilesTest, ExclusiveCreationWithOrdinaryPermissionsAndRenaming) {
    // The permissions of a new file depend on the process umask. Fixing it at 022 makes the
    // expected 0644 (0666 without the masked bits) independent of the caller's setting, and it is
    // put back at once.
    const mode_t previous = umask(022);
    EXPECT_EQ(platform::createFileExclusively(file("t")), 0);
    umask(previous);
    struct stat status;
    ASSERT_EQ(stat(file("t").c_str(), &status), 0);
    EXPECT_EQ(status.st_mode & 0777, 0644u);
    // Failures come back as the error number itself, with 0 for success; an existing file is never
    // reused.
    EXPECT_EQ(platform::createFileExclusively(file("t")), EEXIST);
    EXPECT_EQ(platform::createFileExclusively(file("no/t")), ENOENT);
    EXPECT_EQ(platform::renameFile(file("t").c_str(), file("u").c_str()), 0);
    EXPECT_EQ(platform::fileKind(file("u")), platform::FileKind::Regular);
    // The earlier rename moved t away, so a second one finds no source.
    EXPECT_EQ(platform::renameFile(file("t").c_str(), file("u").c_str()), ENOENT);
}

TEST(StandardErrorCapture, CollectsWhatIsWrittenAndRestoresTheStream) {
    // The outer capture stands in for the real stream: it shows what reaches standard error once
    // the inner capture has ended.
    testing::internal::CaptureStderr();
    std::string captured;
    {
        // The inner capture lasts for this block only. Its text must be read before the block
        // ends, and goes to a string declared outside.
        platform::StandardErrorCapture capture;
        std::fputs("from a library\n", stderr);
        platform::writeToStandardError("and more\n");
        captured = capture.text();
    }
    std::fputs("after\n", stderr);
    EXPECT_EQ(captured, "from a library\nand more\n");
    // Only the later line arrives here, so the stream was restored and the captured text was not
    // passed on.
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "after\n");
}

}  // namespace
