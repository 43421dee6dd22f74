// Winner-take-all weights.
#include <cmath>
#include <limits>
#include <memory>
#include <vector>

#include <gtest/gtest.h>

#include "cache/cached_file_image.h"
#include "cache/cached_file_image_director.h"
#include "cli/settings.h"
#include "fusion/hard_mask.h"

namespace {

// Runs createHardMask over small cached images and compares the result with exact expected
// weights. For each input, check fills an image with one constant weight, lets the pass overwrite
// these images in place, then reads every pixel back. One test covers how the winner is chosen;
// the other repeats a plain case with a cache budget of one block.
const float nan = std::numeric_limits<float>::quiet_NaN();
const float inf = std::numeric_limits<float>::infinity();

struct HardMaskCase {
    std::vector<float> weights;   // of inputs 0, 1, ... at one pixel
    std::vector<float> expected;  // their hard weights
};

class HardMaskTest : public ::testing::Test {
protected:
    void SetUp() override {
        // The settings are global, so values left by another test would otherwise still be in
        // force here.
        resetGlobalSettings();
        Verbose = 0;
    }
    void TearDown() override { resetGlobalSettings(); }

    // Runs the pass over images of width x height in which every pixel holds the case's weights,
    // and checks every pixel.
    void check(const HardMaskCase& c, int width, int height) {
        // These own the images; weights only borrows the pointers, in the same order, so index i
        // means the same input here and in c.expected.
        std::vector<std::unique_ptr<vigra::CachedFileImage<float>>> images;
        std::vector<vigra::CachedFileImage<float>*> weights;
        for (float w : c.weights) {
            images.emplace_back(new vigra::CachedFileImage<float>(vigra::Diff2D(width, height), w));
            weights.push_back(images.back().get());
        }
        createHardMask(weights, {}, MaskFileRules(), width, height);
        for (size_t i = 0; i < images.size(); ++i) {
            for (int y = 0; y < height; ++y) {
                for (int x = 0; x < width; ++x) {
                    ASSERT_EQ((*images[i])(x, y), c.expected[i]) << "input " << i << " at " << x << ", " << y;
                }
            }
        }
    }
};

TEST_F(HardMaskTest, GreatestWeightWinsEarliestOnTiesEqualSharesWhereNoneIsAboveZero) {
    // The expected weights of a case share out 255: seven zeros get 255 / 7 = 36.42857 each. NaN,
    // -0 and negative weights count as not above zero.
    const HardMaskCase cases[] = {
        {{0.2f, 0.7f, 0.7f}, {0.0f, 255.0f, 0.0f}},
        {{0.0f, 0.0f, 0.0f}, {85.0f, 85.0f, 85.0f}},
        {{0.0f, 0.0f}, {127.5f, 127.5f}},
        {std::vector<float>(7, 0.0f), std::vector<float>(7, 36.428570f)},
        {{nan, 0.1f}, {0.0f, 255.0f}},
        {{nan, 0.0f, nan}, {85.0f, 85.0f, 85.0f}},
        {{-0.0f, -1.0f}, {127.5f, 127.5f}},
        {{inf, inf}, {255.0f, 0.0f}},
        {{0.3f}, {255.0f}},
        {{0.0f}, {255.0f}},
    };
    for (const HardMaskCase& c : cases) {
        SCOPED_TRACE(::testing::PrintToString(c.weights));
        check(c, 3, 2);
    }
}

TEST_F(HardMaskTest, RowByRowUnderABudgetOfOneBlock) {
    vigra::CachedFileImageDirector& director = vigra::CachedFileImageDirector::instance();
    director.setBlockSize(1024);
    director.setAllocation(1024);
    // Rows of 200 floats: every image needs many blocks, and all are walked at once.
    check({{0.1f, 0.5f, 0.4f}, {0.0f, 255.0f, 0.0f}}, 200, 40);
    // The director outlives this test, so its defaults must come back. A failed assertion returns
    // from check alone, so these lines still run.
    director.setBlockSize(vigra::CachedFileImageDirector::defaultBlockSize);
    director.setAllocation(vigra::CachedFileImageDirector::defaultAllocation);
}

}  // namespace
