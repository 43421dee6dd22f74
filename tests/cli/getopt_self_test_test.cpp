/*
 * Checks that the self-test of getopt_long passes without output and leaves the parser ready for a
 * new scan, even if an earlier scan stopped midway. The parser keeps its position in global state,
 * so a scan can disturb the next one unless that state is reset.
 */
#include <gtest/gtest.h>

#include <getopt.h>

#include "cli/getopt_self_test.h"

namespace {

TEST(GetoptSelfTest, PassesSilentlyAndLeavesTheParserReady) {
    testing::internal::CaptureStderr();
    EXPECT_TRUE(getoptSelfTest());
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");

    // A fresh scan starts at argv[1].
    char program[] = "p";
    char flag[] = "-a";
    char operand[] = "x";
    char* argv[] = {program, flag, operand, nullptr};
    EXPECT_EQ(getopt_long(3, argv, "a", nullptr, nullptr), 'a');
    EXPECT_EQ(getopt_long(3, argv, "a", nullptr, nullptr), -1);
    // The scan ends at the operand, which has index 2 after the program name and the flag.
    EXPECT_EQ(optind, 2);
    resetGetoptState();
}

TEST(GetoptSelfTest, PassesAgainAfterAnAbortedScan) {
    char program[] = "p";
    char cluster[] = "-qz";
    char* argv[] = {program, cluster, nullptr};
    resetGetoptState();
    // q is not in the option string and z is still unread, so the parser keeps a position inside
    // this argument. The self-test must cope with that.
    EXPECT_EQ(getopt_long(2, argv, "a", nullptr, nullptr), '?');  // stops inside the cluster
    testing::internal::CaptureStderr();
    EXPECT_TRUE(getoptSelfTest());
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
}

}  // namespace
