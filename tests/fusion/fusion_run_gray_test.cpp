// Fusion runs of the eight gray pixel types on small stacks (see fusion_run_fixture.h).
#include "fusion_run_fixture.h"

namespace {

template <class S>
class FusionGrayRun : public ::testing::Test {};

typedef ::testing::Types<vigra::UInt8, vigra::Int8, vigra::UInt16, vigra::Int16, vigra::UInt32, vigra::Int32, float,
                         double>
    SampleTypes;
TYPED_TEST_SUITE(FusionGrayRun, SampleTypes);

TYPED_TEST(FusionGrayRun, IdenticalInputsGiveTheInputBack) {
    typedef TypeParam S;
    fusion_test::identicalInputsGiveTheInputBack<S>();
}

TYPED_TEST(FusionGrayRun, SideBySideInputsOnOneLevel) {
    typedef TypeParam S;
    fusion_test::sideBySideInputsOnOneLevel<S>();
}

}  // namespace
