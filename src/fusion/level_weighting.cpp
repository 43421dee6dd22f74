#include "fusion/level_weighting.h"

#include <cstddef>
#include <cstring>
#include <utility>

#include "platform/double_lanes.h"

// The lane code below is always inlined into the function of its path, so no vector crosses a
// call and the calling convention of vector arguments does not matter.
#pragma GCC diagnostic ignored "-Wpsabi"

namespace fusion_detail {

namespace {

// W channel values at p in double lanes (exact for every channel type), and back; the values
// stored are integers inside the channel's range, or doubles as they are.
template <int W, class T>
QUIVEN_VECTOR_KERNEL typename platform::DoubleLanes<W>::V loadLanes(const T* p) {
    typedef T Narrow __attribute__((vector_size(W * sizeof(T))));
    Narrow n;
    std::memcpy(&n, p, sizeof n);
    return __builtin_convertvector(n, typename platform::DoubleLanes<W>::V);
}
template <int W, class T>
QUIVEN_VECTOR_KERNEL void storeLanes(T* p, const typename platform::DoubleLanes<W>::V& v) {
    if constexpr (std::is_floating_point<T>::value) {
        std::memcpy(p, &v, sizeof v);
    } else {
        typedef std::int32_t Ints __attribute__((vector_size(4 * W)));
        typedef T Narrow __attribute__((vector_size(W * sizeof(T))));
        const Narrow n = __builtin_convertvector(__builtin_convertvector(v, Ints), Narrow);
        std::memcpy(p, &n, sizeof n);
    }
}

// v within the integer channel's range.
template <class Channel, class V>
QUIVEN_VECTOR_KERNEL V clampLanes(V v) {
    const V lo = V{} + static_cast<double>(std::numeric_limits<Channel>::min());
    const V hi = V{} + static_cast<double>(std::numeric_limits<Channel>::max());
    v = v > lo ? v : lo;
    return v < hi ? v : hi;
}

// scaleChannel of each lane.  The range bounds are integers and rounding is monotonic, so
// clamping before the rounding gives what clamping after it gives; the product of two finite
// values needs no test for a number.
template <class Channel, class V>
QUIVEN_VECTOR_KERNEL V scaleLanes(const V& v, const V& q) {
    const V p = v * q;
    if constexpr (std::is_floating_point<Channel>::value) {
        return p;
    } else {
        return platform::roundedInCurrentMode(clampLanes<Channel>(p));
    }
}

// addChannel of each lane: the sum of two 32-bit integers is exact in double precision.
template <class Channel, class V>
QUIVEN_VECTOR_KERNEL V addLanes(const V& a, const V& b) {
    const V s = a + b;
    if constexpr (std::is_floating_point<Channel>::value) {
        return s;
    } else {
        return clampLanes<Channel>(s);
    }
}

// The quotients for vector J of the B x W channels of W pixels: channel k (in memory order)
// takes the quotient of pixel k / B.
template <int W, int B, int J, std::size_t... L>
QUIVEN_VECTOR_KERNEL typename platform::DoubleLanes<W>::V quotientsOf(const typename platform::DoubleLanes<W>::V& q,
                                                                      std::index_sequence<L...>) {
    typedef std::int64_t Index __attribute__((vector_size(8 * W)));
    return __builtin_shuffle(q, Index{static_cast<std::int64_t>((J * W + static_cast<int>(L)) / B)...});
}

template <int W, int B, bool Accumulate, class Channel, std::size_t... J>
QUIVEN_VECTOR_KERNEL void scaleVectors(const Channel* a, Channel* r, const typename platform::DoubleLanes<W>::V& q,
                                       std::index_sequence<J...>) {
    (
        [&] {
            auto v = scaleLanes<Channel>(loadLanes<W>(a + W * J),
                                         quotientsOf<W, B, J>(q, std::make_index_sequence<W>()));
            if constexpr (Accumulate) {
                v = addLanes<Channel>(v, loadLanes<W>(r + W * J));
            }
            storeLanes<W>(r + W * J, v);
        }(),
        ...);
}

// W pixels at a time, each lane running what the functors run for its channel; the rest
// through the functors.
template <int W, int B, bool Accumulate, class Channel, class Weight>
QUIVEN_VECTOR_KERNEL void scaleRow(const Channel* a, const Weight* w, Channel* r, int width, double maxWeight) {
    typedef typename platform::DoubleLanes<W>::V V;
    const V divisor = V{} + maxWeight;
    int x = 0;
    for (; x + W <= width; x += W) {
        scaleVectors<W, B, Accumulate>(a + x * B, r + x * B, loadLanes<W>(w + x) / divisor,
                                       std::make_index_sequence<B>());
    }
    typedef typename std::conditional<B == 3, vigra::RGBValue<Channel>, Channel>::type Level;
    scaleRowFrom<Accumulate>(x, reinterpret_cast<const Level*>(a), w, reinterpret_cast<Level*>(r), width, maxWeight);
}

template <bool Accumulate, class Channel, class Weight>
void rowSse2(const Channel* a, const Weight* w, Channel* r, int width, int bands, double maxWeight) {
    bands == 3 ? scaleRow<2, 3, Accumulate>(a, w, r, width, maxWeight)
               : scaleRow<2, 1, Accumulate>(a, w, r, width, maxWeight);
}
template <bool Accumulate, class Channel, class Weight>
QUIVEN_AVX2 void rowAvx2(const Channel* a, const Weight* w, Channel* r, int width, int bands, double maxWeight) {
    bands == 3 ? scaleRow<4, 3, Accumulate>(a, w, r, width, maxWeight)
               : scaleRow<4, 1, Accumulate>(a, w, r, width, maxWeight);
}

}  // namespace

template <class Channel, class Weight>
void scaleChannelRowOnLanes(bool accumulate, const Channel* a, const Weight* w, Channel* r, int width, int bands,
                            double maxWeight) {
    const bool avx2 = platform::vectorPath() == platform::VectorPath::Avx2;
    if (accumulate) {
        avx2 ? rowAvx2<true>(a, w, r, width, bands, maxWeight) : rowSse2<true>(a, w, r, width, bands, maxWeight);
    } else {
        avx2 ? rowAvx2<false>(a, w, r, width, bands, maxWeight) : rowSse2<false>(a, w, r, width, bands, maxWeight);
    }
}

template void scaleChannelRowOnLanes(bool, const vigra::Int16*, const vigra::Int16*, vigra::Int16*, int, int, double);
template void scaleChannelRowOnLanes(bool, const vigra::Int16*, const vigra::Int32*, vigra::Int16*, int, int, double);
template void scaleChannelRowOnLanes(bool, const vigra::Int32*, const vigra::Int16*, vigra::Int32*, int, int, double);
template void scaleChannelRowOnLanes(bool, const vigra::Int32*, const vigra::Int32*, vigra::Int32*, int, int, double);
template void scaleChannelRowOnLanes(bool, const double*, const vigra::Int16*, double*, int, int, double);
template void scaleChannelRowOnLanes(bool, const double*, const vigra::Int32*, double*, int, int, double);

}  // namespace fusion_detail
