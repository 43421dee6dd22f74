#include "pyramid/weight_rows.h"

#include <limits>

#include "platform/double_lanes.h"

namespace pyramid_detail {

namespace {

// Columns 0 to n - 1 of a row, W at a time in double lanes, the rest through the functor.
template <int W, class Weight>
QUIVEN_VECTOR_KERNEL void convertRow(const float* w, Weight* d, int n) {
    typedef platform::DoubleLanes<W> L;
    const typename L::V scale = L::splat(fixedPointScale<Weight>());
    const typename L::V lo = L::splat(static_cast<double>(std::numeric_limits<Weight>::min()));
    const typename L::V hi = L::splat(static_cast<double>(std::numeric_limits<Weight>::max()));
    int x = 0;
    for (; x + W <= n; x += W) {
        const typename L::V number = L::numbersOnly(L::load(w + x) * scale);
        // Inside the type's range, so the narrowing of the stored values changes none.
        L::storeRounded(d + x, L::min(L::max(number, lo), hi));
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
