// Process services of the platform layer.
#include <gtest/gtest.h>

#include <cerrno>
#include <cfenv>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <string>

#include <unistd.h>

#include "platform/process.h"

namespace {

TEST(Process, RoundingToNearestTiesToEven) {
    // Starting in another mode proves that the call changes it. Upward rounding would turn 2.5
    // into 3 instead of 2.
    std::fesetround(FE_UPWARD);
    ASSERT_TRUE(platform::setRoundingToNearest());
    EXPECT_EQ(std::fegetround(), FE_TONEAREST);
    EXPECT_EQ(std::nearbyint(2.5), 2.0);
    EXPECT_EQ(std::nearbyint(3.5), 4.0);
    EXPECT_EQ(std::lrint(-0.5), 0);
}

TEST(Process, PauseLastsAtLeastAMillisecond) {
    const auto start = std::chrono::steady_clock::now();
    platform::pauseOneMillisecond();
    // Only a lower bound is checked, since the scheduler may stretch a pause. The steady clock
    // cannot be set back in between.
    EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(1));
}

TEST(Process, RemoveFileReportsTheErrorNumber) {
    char name[] = "/tmp/quiven-process-XXXXXX";
    // mkstemp creates the file, so the first removal succeeds and the second finds nothing.
    const int descriptor = mkstemp(name);
    ASSERT_GE(descriptor, 0);
    close(descriptor);
    EXPECT_EQ(platform::removeFile(name), 0);
    EXPECT_EQ(platform::removeFile(name), ENOENT);
}

TEST(Process, ErrorDescriptions) {
    EXPECT_STREQ(platform::errorDescription(ENOENT), "No such file or directory");
    EXPECT_STREQ(platform::errorDescription(ERANGE), "Numerical result out of range");
    // An unknown number gives a null pointer, not a generic text, so callers must check before
    // printing.
    EXPECT_EQ(platform::errorDescription(100000), nullptr);
}

}  // namespace
