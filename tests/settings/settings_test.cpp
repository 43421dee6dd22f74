/*
 * Checks the global settings after a reset, the replay of the random generator, and the error text
 * that canOpenFile prints. The settings and the generator are state shared by the whole program,
 * so the tests that read them call resetGlobalSettings first and do not depend on the order in
 * which they run.
 */
#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>

#include "cli/settings.h"

TEST(Settings, DefaultsBeforeAnyOptionIsRead) {
    resetGlobalSettings();
    EXPECT_EQ(Verbose, 1);
    EXPECT_EQ(WExposure, 1.0);
    EXPECT_EQ(WSaturation, 0.2);
    EXPECT_EQ(WContrast, 0.0);
    EXPECT_EQ(WEntropy, 0.0);
    EXPECT_EQ(WMu, 0.5);
    EXPECT_EQ(WSigma, 0.2);
    EXPECT_EQ(ContrastWindowSize, 5);
    EXPECT_EQ(EntropyWindowSize, 3);
    EXPECT_EQ(EntropyLowerCutoff.value, 0.0);
    EXPECT_TRUE(EntropyLowerCutoff.isPercentage);
    EXPECT_EQ(EntropyUpperCutoff.value, 100.0);
    EXPECT_TRUE(EntropyUpperCutoff.isPercentage);
    EXPECT_FALSE(MinCurvature.isPercentage);
    EXPECT_FALSE(UseHardMask);
    EXPECT_EQ(WrapAround, WrapNone);
    EXPECT_EQ(Levels, 0);
    EXPECT_EQ(OutputFileName, "a.tif");
    EXPECT_EQ(SoftMaskTemplate, "softmask-%n.tif");
    EXPECT_EQ(HardMaskTemplate, "hardmask-%n.tif");
    EXPECT_TRUE(OutputIsValid);
}

TEST(Settings, RandomGeneratorStartsFromTheFixedSeed) {
    resetGlobalSettings();
    const auto first = RandomGenerator();
    // Without this second reset the next call would return the second number of the sequence
    // instead of repeating the first.
    resetGlobalSettings();
    EXPECT_EQ(RandomGenerator(), first);
    EXPECT_EQ(first, 3499211612u);  // the first draw of mt19937 seeded with 5489
}

TEST(Settings, ErrnoMessageIsTheLibraryText) {
    EXPECT_EQ(errnoMessage(ENOENT), std::strerror(ENOENT));
}

TEST(Settings, CanOpenFileReportsAMissingFile) {
    // Capturing has to start before the call, or the message would go to the real stderr.
    testing::internal::CaptureStderr();
    EXPECT_FALSE(canOpenFile("/nonexistent/xyz"));
    EXPECT_EQ(testing::internal::GetCapturedStderr(),
              "quiven: failed to open \"/nonexistent/xyz\": No such file or directory\n");
}

TEST(Settings, CanOpenFileRefusesADirectory) {
    testing::internal::CaptureStderr();
    EXPECT_FALSE(canOpenFile("/"));
    // Checked right after the call, since later library calls may overwrite errno.
    EXPECT_EQ(errno, EISDIR);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "quiven: failed to open \"/\": Is a directory\n");
}
