// End-to-end runs of stacks that need many open files: every cached image that swaps keeps its
// swap file open, so a run raises its soft limit on open files to the hard limit, and a run that
// still meets the limit says so in one line.
#include <gtest/gtest.h>

#include <dirent.h>
#include <sys/resource.h>

#include <cstdio>
#include <cstring>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "support/image_fixtures.h"
#include "support/run_binary.h"

namespace {

class OpenFileLimit : public ::testing::Test {
protected:
    static constexpr int Inputs = 400;

    // One stack for the whole suite: writing it takes longer than a run.
    static void SetUpTestSuite() {
        dir_.reset(new ScratchDirectory);
        TiffFixture f;
        f.width = 64;
        f.height = 64;
        f.extraBands = 1;
        f.xResolution = 300.0f;
        f.yResolution = 300.0f;
        for (int i = 0; i < Inputs; ++i) {
            f.sample = [i](int x, int y, int band) { return band == 1 ? 255.0 : (x * 7 + y * 13 + i * 3) % 200 + 20.0; };
            char name[16];
            std::snprintf(name, sizeof name, "m%03d.tif", i);
            writeTiff(dir_->file(name), f);
            names_.push_back(name);
        }
    }
    static void TearDownTestSuite() { dir_.reset(); }

    // A tiny cache, so that every image swaps and holds a swap file.
    static RunResult runUnderLimit(rlim_t soft, rlim_t hard) {
        std::vector<std::string> arguments = {"--verbose=0", "--levels=3", "-m", "1", "-o", "out.tif"};
        arguments.insert(arguments.end(), names_.begin(), names_.end());
        return runQuivenWatching(arguments, dir_->path(), WhileWatching(), [soft, hard] {
            const struct rlimit limit = {soft, hard};
            setrlimit(RLIMIT_NOFILE, &limit);
        });
    }

    // The names beside the inputs.
    static std::set<std::string> others() {
        std::set<std::string> found;
        DIR* d = opendir(dir_->path().c_str());
        while (const struct dirent* e = d ? readdir(d) : nullptr) {
            const std::string name = e->d_name;
            if (name != "." && name != ".." && !(name.size() == 8 && name[0] == 'm' && name.substr(4) == ".tif")) {
                found.insert(name);
            }
        }
        if (d) closedir(d);
        return found;
    }

    static std::unique_ptr<ScratchDirectory> dir_;
    static std::vector<std::string> names_;
};

std::unique_ptr<ScratchDirectory> OpenFileLimit::dir_;
std::vector<std::string> OpenFileLimit::names_;

// Under a hard limit too low for the stack the run ends with one line, whichever open meets the
// limit (with this stack: a swap file under 64 and 512, an input under 256 and 1024), and
// leaves nothing.
TEST_F(OpenFileLimit, AHardLimitTooLowIsReportedInOneLine) {
    for (const rlim_t limit : {rlim_t{64}, rlim_t{256}, rlim_t{512}, rlim_t{1024}}) {
        SCOPED_TRACE(limit);
        const RunResult r = runUnderLimit(limit, limit);
        EXPECT_EQ(r.exitStatus, 1);
        EXPECT_EQ(r.standardError,
                  "quiven: too many open files: raise the limit with ulimit -n\n"
                  "quiven: info: remove invalid output image \".out-quiven.tif\"\n");
        EXPECT_EQ(others(), std::set<std::string>());
    }
}

// A soft limit below what the stack needs is raised to the hard limit.
TEST_F(OpenFileLimit, ASoftLimitIsRaisedToTheHardLimit) {
    struct rlimit current;
    ASSERT_EQ(getrlimit(RLIMIT_NOFILE, &current), 0);
    const rlim_t hard = 4096;
    if (current.rlim_max < hard) {
        GTEST_SKIP() << "the hard limit on open files here is below " << hard;
    }
    const RunResult r = runUnderLimit(256, hard);
    EXPECT_EQ(r.standardError, "");
    EXPECT_EQ(r.exitStatus, 0);
    EXPECT_EQ(others(), std::set<std::string>{"out.tif"});
    std::remove(dir_->file("out.tif").c_str());
}

}  // namespace
