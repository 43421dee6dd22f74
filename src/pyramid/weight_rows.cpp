#include "pyramid/weight_rows.h"

#include <cstdint>
#include <cstring>
#include <limits>

#include "platform/double_lanes.h"

// The lane code below is always inlined into the function of its path, so no vector crosses a
// call and the calling convention of vector arguments does not matter.
#pragma GCC diagnostic ignored "-Wpsabi"

namespace pyramid_detail {

namespace {


// Columns 0 to n - 1 of a row, W at a time in double lanes, the rest through the functor.
template <int W, class Weight>
QUIVEN_VECTOR_KERNEL void convertRow(const float* w, Weight* d, int n) {
    typedef typename platform::DoubleLanes<W>::V V;
    typedef float Floats __attribute__((vector_size(4 * W)));
    typedef std::int32_t Ints __attribute__((vector_size(4 * W)));
    typedef Weight Fixed __attribute__((vector_size(W * sizeof(Weight))));
    const V scale = V{} + fixedPointScale<Weight>();
    const V lo = V{} + static_cast<double>(std::numeric_limits<Weight>::min());
    const V hi = V{} + static_cast<double>(std::numeric_limits<Weight>::max());
    int x = 0;
    for (; x + W <= n; x += W) {
        Floats f;
        std::memcpy(&f, w + x, sizeof f);
        const V v = __builtin_convertvector(f, V) * scale;
        V clamped = v == v ? v : V{};  // NaN to 0
        clamped = clamped > lo ? clamped : lo;
        clamped = clamped < hi ? clamped : hi;
        // The rounded lanes are integers inside the type's range, so the narrowing conversions
        // change none.
        const Fixed fixed =
            __builtin_convertvector(__builtin_convertvector(platform::roundedInCurrentMode(clamped), Ints), Fixed);
        std::memcpy(d + x, &fixed, sizeof fixed);
    }
    const WeightToPyramidFunctor<Weight> convert;
    for (; x < n; ++x) {
        d[x] = convert(w[x]);
    }
}

template <class Weight>
void convertSse2(const float* w, Weight* d, int n) {
    convertRow<2>(w, d, n);
}
template <class Weight>
QUIVEN_AVX2 void convertAvx2(const float* w, Weight* d, int n) {
    convertRow<4>(w, d, n);
}

template <class Weight>
void convertOnPath(const float* w, Weight* d, int n) {
    if (platform::vectorPath() == platform::VectorPath::Avx2) {
        convertAvx2(w, d, n);
    } else {
        convertSse2(w, d, n);
    }
}

}  // namespace

void toFixedPointWeights(const float* w, vigra::Int16* d, int n) { convertOnPath(w, d, n); }
void toFixedPointWeights(const float* w, vigra::Int32* d, int n) { convertOnPath(w, d, n); }

}  // namespace pyramid_detail
