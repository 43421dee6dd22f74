/*
 * Checks how many pyramid levels are chosen for given image boxes, which region of interest
 * results, and which messages appear on stderr. The count depends on the boxes, the wrap flag and
 * the global Levels, and the output also on the global Verbose, so the fixture resets the settings
 * around each test. Most tests go through levelsFor, which captures stderr around one call and
 * hands back count, messages and region. Tests that need distinct or extreme boxes call
 * computePyramidLevels directly.
 */
#include <gtest/gtest.h>

#include <string>

#include <vigra/error.hxx>

#include "cli/settings.h"
#include "pyramid/pyramid_levels.h"

namespace {

class PyramidLevelsTest : public ::testing::Test {
protected:
    void SetUp() override { resetGlobalSettings(); }
    void TearDown() override { resetGlobalSettings(); }

    // Runs the count with the box as all three boxes, as the fusion run does.
    unsigned levelsFor(const vigra::Rect2D& box, bool wrap, std::string& messages, vigra::Rect2D& roi)
    {
        // The capture is closed right after the call, since gtest allows only one stderr capture
        // at a time. The region is an output that the call fills in.
        testing::internal::CaptureStderr();
        const unsigned n = computePyramidLevels<vigra::UInt8>(box, box, box, roi, wrap);
        messages = testing::internal::GetCapturedStderr();
        return n;
    }
    unsigned levelsFor(int width, int height, std::string& messages)
    {
        vigra::Rect2D roi;
        return levelsFor(vigra::Rect2D(0, 0, width, height), false, messages, roi);
    }
};

std::string geometryWarning(unsigned n)
{
    return "quiven: warning: image geometry precludes using more than " + std::to_string(n) + " levels\n";
}

TEST_F(PyramidLevelsTest, FilterHalfWidth)
{
    // The values follow 2^(n + 1) - 4: 4 for two levels, 12 for three and 2044 for ten. At 29
    // levels the result still fits into 32 signed bits.
    EXPECT_EQ(filterHalfWidth(1), 0);
    EXPECT_EQ(filterHalfWidth(2), 4);
    EXPECT_EQ(filterHalfWidth(3), 12);
    EXPECT_EQ(filterHalfWidth(10), 2044);
    EXPECT_EQ(filterHalfWidth(29), (1 << 30) - 4);
    for (int bad : {0, 30, -1}) {
        // The exception is caught by hand so that its text can be checked too. A substring search
        // is enough, as vigra puts more text around the message.
        try {
            filterHalfWidth(bad);
            FAIL() << bad;
        } catch (const vigra::PreconditionViolation& e) {
            EXPECT_NE(std::string(e.what()).find("filterHalfWidth: levels outside of permissible range"),
                      std::string::npos);
        }
    }
}

TEST_F(PyramidLevelsTest, AutomaticCountByShorterSide)
{
    struct Case {
        int shorter;
        unsigned used;
        bool warning;
    };
    // The counts agree with halving the shorter side, rounded up, while it stays at 5 or more:
    // 1025 reaches 5 at the ninth level, whereas 1024 would reach 4 there and stops at 8.
    const Case cases[] = {{5, 1, true},     {8, 1, true},      {12, 2, true},    {20, 3, false},
                          {30, 3, true},    {100, 5, false},   {128, 5, true},   {1000, 8, false},
                          {1024, 8, true},  {1025, 9, false},  {1030, 9, false}, {3000, 10, false},
                          {4096, 10, true}, {1, 1, true}};
    for (const Case& c : cases) {
        for (bool portrait : {false, true}) {
            std::string messages;
            // Both orientations are run, so the count cannot depend on which side is the shorter
            // one.
            const unsigned n = portrait ? levelsFor(c.shorter, 5000, messages) : levelsFor(5000, c.shorter, messages);
            EXPECT_EQ(n, c.used) << c.shorter;
            EXPECT_EQ(messages, c.warning ? geometryWarning(c.used) : "") << c.shorter;
        }
    }
}

TEST_F(PyramidLevelsTest, RequestedAndLoweredCounts)
{
    struct Case {
        int levels;
        unsigned used;
        std::string messages;
    };
    // The automatic count for a shorter side of 100 is 5. A positive setting asks for that many
    // levels and is cut to 5; a negative one is added to the automatic count, so -4 leaves 1 and
    // -10 would give -5, which is raised to 1 with a warning of its own.
    const Case cases[] = {
        {3, 3, ""},
        {1, 1, ""},
        {7, 5, geometryWarning(5)},
        {29, 5, geometryWarning(5)},
        {-1, 4, ""},
        {-4, 1, ""},
        {-10, 1, "quiven: warning: will not use less than one pyramid level\n"},
    };
    for (const Case& c : cases) {
        Levels = c.levels;
        std::string messages;
        EXPECT_EQ(levelsFor(100, 200, messages), c.used) << c.levels;
        EXPECT_EQ(messages, c.messages) << c.levels;
    }
}

TEST_F(PyramidLevelsTest, MessagesByVerbosity)
{
    const std::string geometry = geometryWarning(8);
    const std::string count = "quiven: info: using 8 blending levels\n";
    const std::string region = "quiven: info: region-of-interest bounding box: [(0, 0) to (1024, 2000) = (1024x2000)]\n";
    // Warnings appear even at verbosity 0, the count from 2 and the region from 4.
    const std::pair<int, std::string> cases[] = {
        {0, geometry}, {1, geometry}, {2, geometry + count}, {3, geometry + count}, {4, geometry + count + region}};
    for (const auto& c : cases) {
        Verbose = c.first;
        std::string messages;
        EXPECT_EQ(levelsFor(1024, 2000, messages), 8u);
        EXPECT_EQ(messages, c.second) << c.first;
    }
    // Both warnings come before the count.
    Verbose = 2;
    Levels = -30;
    std::string messages;
    EXPECT_EQ(levelsFor(4, 4, messages), 1u);
    EXPECT_EQ(messages, "quiven: warning: will not use less than one pyramid level\n"
                        "quiven: info: using 1 blending levels\n");
}

// Extreme boxes: no count beyond 29, no overflow while the region grows by 2^30 - 4.
TEST_F(PyramidLevelsTest, ExtremeBoxes)
{
    Verbose = 0;
    vigra::Rect2D roi;
    // The box is 4000000000 wide, which no 32-bit signed integer can hold, and so is its right
    // edge once grown by 2^30 - 4.
    const vigra::Rect2D huge(-2000000000, -2000000000, 2000000000, 2000000000);
    EXPECT_EQ(computePyramidLevels<float>(huge, huge, huge, roi, true), 29u);
    EXPECT_EQ(roi, vigra::Rect2D(0, -2000000000, 2000000000, 2000000000));
    Levels = 29;
    // The left edge lies to the right of the right edge. Even with 29 levels requested, the count
    // must fall to 1.
    const vigra::Rect2D inverted(2000000000, 0, -2000000000, 10);
    testing::internal::CaptureStderr();
    EXPECT_EQ(computePyramidLevels<float>(inverted, inverted, inverted, roi, false), 1u);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), geometryWarning(1));
}

TEST_F(PyramidLevelsTest, RegionOfInterest)
{
    Verbose = 0;
    std::string messages;
    vigra::Rect2D roi;
    // Growing and the wrap-around widening are undone by the clip for a box at or right of 0.
    for (bool wrap : {false, true}) {
        const vigra::Rect2D box(3, 4, 640, 480);
        levelsFor(box, wrap, messages, roi);
        EXPECT_EQ(roi, box);
    }
    // Wrap-around and a negative left edge: the region starts at 0 and is narrower than the box,
    // and its width limits the count.
    const vigra::Rect2D box(-600, 0, 20, 1000);
    // The box is 620 wide but the region only 20, which allows 3 levels (20, 10, 5). The warning
    // shows that more were asked for. Without wrap-around the full 620 allows 8.
    EXPECT_EQ(levelsFor(box, true, messages, roi), 3u);
    EXPECT_EQ(roi, vigra::Rect2D(0, 0, 20, 1000));
    EXPECT_EQ(messages, geometryWarning(3));
    EXPECT_EQ(levelsFor(box, false, messages, roi), 8u);
    EXPECT_EQ(roi, box);

    // Distinct boxes: grown, then clipped.
    Levels = 2;
    // Two levels give a half-width of 4, so the second box grows to (6, 6) to (24, 24). The third
    // box then cuts the bottom edge to 15.
    const unsigned n = computePyramidLevels<double>(vigra::Rect2D(0, 0, 100, 100), vigra::Rect2D(10, 10, 20, 20),
                                                     vigra::Rect2D(0, 0, 100, 15), roi, false);
    EXPECT_EQ(n, 2u);
    EXPECT_EQ(roi, vigra::Rect2D(6, 6, 24, 15));
}

}  // namespace
