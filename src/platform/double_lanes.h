// Double-precision lanes for the kernels that are templated on their lane count (2 on the
// baseline path, 4 on the AVX2 one).  Included by the translation units of the kernels only.
#ifndef QUIVEN_PLATFORM_DOUBLE_LANES_H
#define QUIVEN_PLATFORM_DOUBLE_LANES_H

#include "platform/vector_path.h"

namespace platform {

template <int W>
struct DoubleLanes {
    typedef double V __attribute__((vector_size(8 * W)));
};

// Each lane rounded to an integer in the current rounding mode, as the scalar conversion to an
// integer rounds; the lanes must lie inside the 32-bit range.  Their sum with 1.5 x 2^52 has no
// fraction bits, so the addition rounds to an integer and the subtraction is exact.  (Written
// without intrinsics, so that the kernels of both paths can call it.)  Always inlined, so no
// vector crosses a call and the calling convention of vector arguments does not matter.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wpsabi"
template <class V>
QUIVEN_VECTOR_KERNEL V roundedInCurrentMode(const V& v) {
    const V shift = V{} + 6755399441055744.0;
    return (v + shift) - shift;
}
#pragma GCC diagnostic pop

}  // namespace platform

#endif
