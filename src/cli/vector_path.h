// The vector instructions that the row kernels use, chosen once for the whole process.  Every
// path gives the same bits: the wider one only runs the same operations on more values at a
// time.
#ifndef QUIVEN_CLI_VECTOR_PATH_H
#define QUIVEN_CLI_VECTOR_PATH_H

namespace simd {

enum class VectorPath { Sse2, Avx2 };

// The widest path the processor supports, unless a test chose another one.
VectorPath vectorPath();

bool vectorPathSupported(VectorPath path);

// For tests: runs the kernels on `path`, which must be supported.
void setVectorPath(VectorPath path);

}  // namespace simd

#endif
