// The vector instructions that the row kernels use, chosen once for the whole process.  Every
// path gives the same bits: the wider one only runs the same operations on more values at a
// time.
#ifndef QUIVEN_PLATFORM_VECTOR_PATH_H
#define QUIVEN_PLATFORM_VECTOR_PATH_H

namespace platform {

enum class VectorPath { Sse2, Avx2 };

// The widest path the processor supports, unless a test chose another one.
VectorPath vectorPath();

bool vectorPathSupported(VectorPath path);

// For tests: runs the kernels on `path`; throws std::invalid_argument where it is not supported.
void setVectorPath(VectorPath path);

}  // namespace platform

// A kernel is written once, templated on its lane count, and inlined into one entry per path:
// QUIVEN_VECTOR_KERNEL on the kernel and its helpers, QUIVEN_AVX2 on the AVX2 entry (and on
// helpers that use AVX2 intrinsics).  So each is compiled for the instructions of its entry,
// and no AVX2 instruction runs unless the entry was chosen by vectorPath().
#define QUIVEN_VECTOR_KERNEL inline __attribute__((always_inline))
#define QUIVEN_AVX2 __attribute__((target("avx2")))

#endif
