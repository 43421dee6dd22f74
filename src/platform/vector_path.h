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

// A kernel is written once, templated on its lane count, and called from one entry per path:
// QUIVEN_VECTOR_KERNEL on the kernel and on baseline lane operations, so that they are inlined
// into the entry that calls them; QUIVEN_AVX2 on the AVX2 entry, which takes every call into its
// own body, and on the AVX2 lane operations that it takes in.  So each kernel is compiled for
// the instructions of its entry, and no AVX2 instruction runs unless vectorPath() chose it.
#define QUIVEN_VECTOR_KERNEL inline __attribute__((always_inline))
#define QUIVEN_AVX2 __attribute__((target("avx2"), flatten))

#endif
