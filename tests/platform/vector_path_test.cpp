#include "platform/vector_path.h"

#include <stdexcept>

#include <gtest/gtest.h>

namespace {

using platform::VectorPath;

// The baseline can always be chosen; a path the processor lacks is refused and leaves the choice
// as it was.
TEST(VectorPath, OnlySupportedPathsCanBeChosen) {
    const VectorPath saved = platform::vectorPath();
    EXPECT_TRUE(platform::vectorPathSupported(VectorPath::Sse2));
    platform::setVectorPath(VectorPath::Sse2);
    EXPECT_EQ(platform::vectorPath(), VectorPath::Sse2);
    if (!platform::vectorPathSupported(VectorPath::Avx2)) {
        EXPECT_THROW(platform::setVectorPath(VectorPath::Avx2), std::invalid_argument);
        EXPECT_EQ(platform::vectorPath(), VectorPath::Sse2);
    }
    platform::setVectorPath(saved);
}

}  // namespace
