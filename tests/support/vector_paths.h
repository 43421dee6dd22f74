// Running code on every vector path of the row kernels that the processor supports.
//
//   forEachVectorPath([&](platform::VectorPath path) { ... the kernels run on path ... });
#ifndef QUIVEN_TESTS_SUPPORT_VECTOR_PATHS_H
#define QUIVEN_TESTS_SUPPORT_VECTOR_PATHS_H

#include <functional>
#include <string>

#include "platform/vector_path.h"

// "SSE2" or "AVX2".
const char* vectorPathName(platform::VectorPath path);

// Calls body once per supported path, the baseline first, with that path chosen for the whole
// process and its name as a scoped trace; the path chosen before is restored afterwards, also
// when body throws.
void forEachVectorPath(const std::function<void(platform::VectorPath)>& body);

#if defined(QUIVEN_BINARY_ON_SSE2) && defined(QUIVEN_BINARY_ON_AVX2)
// A copy of the program, built for the tests only, that runs its kernels on path (the program
// itself takes the widest one).
inline std::string quivenBinaryOn(platform::VectorPath path) {
    return path == platform::VectorPath::Avx2 ? QUIVEN_BINARY_ON_AVX2 : QUIVEN_BINARY_ON_SSE2;
}
#endif

#endif
