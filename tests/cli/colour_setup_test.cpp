// The colour objects of a run with -c: built on the first input's profile or on sRGB, and all
// released at the end of the run.
#include <gtest/gtest.h>
#include <lcms2.h>

#include "cli/colour_setup.h"
#include "cli/inspection.h"
#include "cli/settings.h"
#include "io/ciecam.h"
#include "support/image_fixtures.h"

namespace {

void expectAllReleased() {
    EXPECT_EQ(InputProfile, nullptr);
    EXPECT_EQ(XYZProfile, nullptr);
    EXPECT_EQ(InputToXYZTransform, nullptr);
    EXPECT_EQ(XYZToInputTransform, nullptr);
    EXPECT_EQ(CIECAMTransform, nullptr);
}

// Y of pure red through the run's transform.
double redLuminance() {
    const double red[3] = {1.0, 0.0, 0.0};
    double xyz[3];
    cmsDoTransform(InputToXYZTransform, red, xyz, 1);
    return xyz[1];
}

TEST(ColourSetUp, WithoutAProfileAssumesSrgb) {
    resetGlobalSettings();
    testing::internal::CaptureStderr();
    setUpColourObjects();
    EXPECT_EQ(testing::internal::GetCapturedStderr(),
              "quiven: warning: input images do not have ICC profiles; assuming sRGB.\n");
    ASSERT_NE(InputProfile, nullptr);
    EXPECT_EQ(profileName(InputProfile), "sRGB built-in");
    EXPECT_NE(XYZProfile, nullptr);
    EXPECT_NE(XYZToInputTransform, nullptr);
    EXPECT_NE(CIECAMTransform, nullptr);
    ASSERT_NE(InputToXYZTransform, nullptr);
    EXPECT_NEAR(redLuminance(), 0.2225, 1e-4);  // sRGB red, adapted to D50
    releaseColourObjects();
    expectAllReleased();
}

TEST(ColourSetUp, TheFirstInputsProfileWithoutWarning) {
    resetGlobalSettings();
    const std::vector<unsigned char> bytes = linearWideIccProfile();
    InputProfile = cmsOpenProfileFromMem(bytes.data(), static_cast<cmsUInt32Number>(bytes.size()));
    ASSERT_NE(InputProfile, nullptr);
    testing::internal::CaptureStderr();
    setUpColourObjects();
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
    ASSERT_NE(InputToXYZTransform, nullptr);
    EXPECT_GT(std::abs(redLuminance() - 0.2225), 0.01);
    releaseColourObjects();
    expectAllReleased();
    // Nothing left to release: a second release is harmless.
    releaseColourObjects();
}

}  // namespace
