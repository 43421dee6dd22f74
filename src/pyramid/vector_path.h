// The vector instructions that the pyramid steps use.  Every path gives the same bits: the
// wider one only runs the same operations on more pixels at a time.
#ifndef QUIVEN_PYRAMID_VECTOR_PATH_H
#define QUIVEN_PYRAMID_VECTOR_PATH_H

#include "cli/vector_path.h"

namespace pyramid_detail {

using simd::setVectorPath;
using simd::VectorPath;
using simd::vectorPath;
using simd::vectorPathSupported;

}  // namespace pyramid_detail

// Kernels inlined into both the baseline and the AVX2 instance of a step, so that each is
// compiled for the instructions of the step that calls it.
#define QUIVEN_PYRAMID_KERNEL inline __attribute__((always_inline))
#define QUIVEN_PYRAMID_AVX2 __attribute__((target("avx2")))

#endif
