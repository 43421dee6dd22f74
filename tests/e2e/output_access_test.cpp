// End-to-end runs of who may read and write the output: an existing output that the user may
// not write is refused before any pixel is read and left untouched, and the result that
// replaces an existing output is readable by no one who could not read it before.  Runs as an
// ordinary user (nobody, when the tests run as root).
#include <gtest/gtest.h>

#include <dirent.h>
#include <grp.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>
#include <set>
#include <string>
#include <vector>

#include "support/image_fixtures.h"
#include "support/run_binary.h"

namespace {

class OutputAccess : public ::testing::Test {
protected:
    void SetUp() override {
        if (geteuid() == 0) {
            const struct passwd* nobody = getpwnam("nobody");
            if (nobody == nullptr) GTEST_SKIP() << "running as root, and there is no user nobody to run as";
            user = nobody->pw_uid;
            group = nobody->pw_gid;
            ASSERT_EQ(chmod(dir.path().c_str(), 0777), 0);
        } else {
            user = geteuid();
            group = getegid();
        }
        TiffFixture f;
        f.extraBands = 1;
        f.xResolution = 300.0f;
        f.yResolution = 300.0f;
        f.sample = [](int x, int y, int band) { return band == 1 ? 255.0 : (x * 40 + y * 20); };
        for (const char* name : {"a.tif", "b.tif"}) {
            writeTiff(dir.file(name), f);
            ASSERT_EQ(chmod(dir.file(name).c_str(), 0644), 0);
        }
    }

    // Runs the two inputs to output as the ordinary user (as root itself when asRoot), under
    // the given umask.
    RunResult run(const std::string& output, mode_t mask = 022, bool asRoot = false) const {
        const bool drop = geteuid() == 0 && !asRoot;
        const uid_t u = user;
        const gid_t g = group;
        return runQuivenWatching({"--verbose=0", "--levels=1", "-o", output, "a.tif", "b.tif"}, dir.path(), WhileWatching(), [=] {
            umask(mask);
            if (drop && (setgroups(0, nullptr) != 0 || setgid(g) != 0 || setuid(u) != 0)) _exit(125);
        });
    }

    // An existing output with the given owner, group, mode and content.
    void existing(const std::string& name, uid_t owner, gid_t ownerGroup, mode_t mode) const {
        writeFileContents(dir.file(name), "earlier result\n");
        ASSERT_EQ(chown(dir.file(name).c_str(), owner, ownerGroup), 0);
        ASSERT_EQ(chmod(dir.file(name).c_str(), mode), 0);
    }

    struct stat status(const std::string& name) const {
        struct stat s;
        std::memset(&s, 0, sizeof s);
        EXPECT_EQ(stat(dir.file(name).c_str(), &s), 0) << name;
        return s;
    }

    std::set<std::string> entries() const {
        std::set<std::string> names;
        DIR* d = opendir(dir.path().c_str());
        while (const struct dirent* e = d ? readdir(d) : nullptr) {
            if (std::strcmp(e->d_name, ".") != 0 && std::strcmp(e->d_name, "..") != 0) names.insert(e->d_name);
        }
        if (d) closedir(d);
        return names;
    }

    ScratchDirectory dir;
    uid_t user = 0;
    gid_t group = 0;
};

// A read-only output, another user's file in a writable directory, and a link to a read-only
// output: refused as the opening of the output fails, with nothing changed or left beside.
TEST_F(OutputAccess, AnOutputThatTheUserMayNotWriteIsRefusedAndUntouched) {
    existing("keep.tif", user, group, 0444);
    ASSERT_EQ(symlink("keep.tif", dir.file("link.tif").c_str()), 0);
    std::vector<std::string> outputs = {"keep.tif", "link.tif"};
    if (geteuid() == 0) {
        existing("other.tif", 0, 0, 0644);
        outputs.push_back("other.tif");
    }
    const std::set<std::string> before = entries();
    for (const std::string& output : outputs) {
        SCOPED_TRACE(output);
        const RunResult r = run(output);
        EXPECT_EQ(r.standardError, "\nquiven: error opening output file \"" + output + "\";\nquiven: Permission denied\n");
        EXPECT_EQ(r.exitStatus, 1);
    }
    EXPECT_EQ(entries(), before);
    EXPECT_EQ(readFileContents(dir.file("keep.tif")), "earlier result\n");
    EXPECT_EQ(status("keep.tif").st_mode & 07777, 0444u);
    if (geteuid() == 0) {
        EXPECT_EQ(readFileContents(dir.file("other.tif")), "earlier result\n");
        EXPECT_EQ(status("other.tif").st_uid, 0u);
    }
}

// A replaced output keeps its permission bits whatever the umask, and its group where the user
// may set it (else its group loses its bits); a new output takes its bits from the umask.
TEST_F(OutputAccess, AReplacedOutputKeepsItsModeAndANewOneTakesTheUmask) {
    struct Case {
        const char* label;
        bool exists;
        bool ownedByRoot;   // the existing file's group is root's (set up as root only)
        bool asRoot;        // the run itself as root
        mode_t mode;        // of the existing file
        mode_t mask;
        mode_t expected;
        bool rootGroup;     // the result's group is root's, else the user's
    };
    const Case cases[] = {
        {"new, umask 022", false, false, false, 0, 022, 0644, false},
        {"new, umask 027", false, false, false, 0, 027, 0640, false},
        {"private", true, false, false, 0600, 022, 0600, false},
        {"group-writable under umask 077", true, false, false, 0664, 077, 0664, false},
        {"executable", true, false, false, 0750, 022, 0750, false},
        {"root's group, not the user's", true, true, false, 0640, 022, 0600, false},
        {"root's group, run as root", true, true, true, 0640, 022, 0640, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        if ((c.ownedByRoot || c.asRoot) && geteuid() != 0) continue;  // needs root to set up
        std::remove(dir.file("out.tif").c_str());
        if (c.exists) existing("out.tif", user, c.ownedByRoot ? 0 : group, c.mode);
        const RunResult r = run("out.tif", c.mask, c.asRoot);
        EXPECT_EQ(r.standardError, "");
        ASSERT_EQ(r.exitStatus, 0);
        const struct stat s = status("out.tif");
        EXPECT_EQ(s.st_mode & 07777, c.expected);
        EXPECT_EQ(s.st_gid, c.rootGroup ? 0u : group);
        EXPECT_NE(readFileContents(dir.file("out.tif")), "earlier result\n");
        EXPECT_EQ(entries(), (std::set<std::string>{"a.tif", "b.tif", "out.tif"}));
    }
}

// A write-only output may be replaced: the writers open the temporary for reading too (libtiff,
// the JFIF density of a JPEG), so it takes the output's bits only once the result is complete.
TEST_F(OutputAccess, AWriteOnlyOutputIsReplacedAndKeepsItsMode) {
    for (const char* output : {"out.tif", "out.jpg", "out.png"}) {
        SCOPED_TRACE(output);
        existing(output, user, group, 0200);
        const RunResult r = run(output);
        EXPECT_EQ(r.standardError.find("error"), std::string::npos) << r.standardError;
        EXPECT_EQ(r.exitStatus, 0);
        EXPECT_EQ(status(output).st_mode & 07777, 0200u);
        ASSERT_EQ(chmod(dir.file(output).c_str(), 0600), 0);
        EXPECT_NE(readFileContents(dir.file(output)), "earlier result\n");
        EXPECT_EQ(std::remove(dir.file(output).c_str()), 0);
    }
}

}  // namespace
