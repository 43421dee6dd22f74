// Fusion runs of the eight RGB pixel types on small stacks (see fusion_run_fixture.h).
#include "fusion_run_fixture.h"

namespace {

template <class S>
class FusionRgbRun : public ::testing::Test {};

typedef ::testing::Types<vigra::UInt8, vigra::Int8, vigra::UInt16, vigra::Int16, vigra::UInt32, vigra::Int32, float,
                         double>
    SampleTypes;
TYPED_TEST_SUITE(FusionRgbRun, SampleTypes);

TYPED_TEST(FusionRgbRun, IdenticalInputsGiveTheInputBack) {
    typedef TypeParam S;
    fusion_test::identicalInputsGiveTheInputBack<vigra::RGBValue<S>>();
}

TYPED_TEST(FusionRgbRun, SideBySideInputsOnOneLevel) {
    typedef TypeParam S;
    fusion_test::sideBySideInputsOnOneLevel<vigra::RGBValue<S>>();
}

}  // namespace
