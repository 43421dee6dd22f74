#include "fusion/level_weighting.h"

#include <cstddef>
#include <utility>

#include "platform/double_lanes.h"

namespace fusion_detail {

namespace {

// v within the integer channel's range.
template <int W, class Channel>
QUIVEN_VECTOR_KERNEL typename platform::DoubleLanes<W>::V clampLanes(typename platform::DoubleLanes<W>::V v) {
    typedef platform::DoubleLanes<W> L;
    const typename L::V lo = L::splat(static_cast<double>(std::numeric_limits<Channel>::min()));
    const typename L::V hi = L::splat(static_cast<double>(std::numeric_limits<Channel>::max()));
    return L::min(L::max(v, lo), hi);
}

// scaleChannel of each lane.  The range bounds are integers and rounding is monotonic, so
// clamping before the rounding gives what clamping after it gives; the product of two finite
// values needs no test for a number.
template <int W, class Channel>
QUIVEN_VECTOR_KERNEL typename platform::DoubleLanes<W>::V scaleLanes(typename platform::DoubleLanes<W>::V v,
                                                                     typename platform::DoubleLanes<W>::V q) {
    const typename platform::DoubleLanes<W>::V p = v * q;
    if constexpr (std::is_floating_point<Channel>::value) {
        return p;
    } else {
        return platform::DoubleLanes<W>::rounded(clampLanes<W, Channel>(p));
    }
}

// addChannel of each lane: the sum of two 32-bit integers is exact in double precision.
template <int W, class Channel>
QUIVEN_VECTOR_KERNEL typename platform::DoubleLanes<W>::V addLanes(typename platform::DoubleLanes<W>::V a,
                                                                   typename platform::DoubleLanes<W>::V b) {
    const typename platform::DoubleLanes<W>::V s = a + b;
    if constexpr (std::is_floating_point<Channel>::value) {
        return s;
    } else {
        return clampLanes<W, Channel>(s);
    }
}

// Vector J of the B x W channels of W pixels: each lane scaled by the quotient of its pixel.
template <int W, int B, bool Accumulate, int J, class Channel>
QUIVEN_VECTOR_KERNEL void scaleVector(const Channel* a, Channel* r, typename platform::DoubleLanes<W>::V q) {
    typedef platform::DoubleLanes<W> L;
    if constexpr (B == 3) {
        q = L::template forChannels<J>(q);
    }
    typename L::V v = scaleLanes<W, Channel>(L::load(a + W * J), q);
    if constexpr (Accumulate) {
        v = addLanes<W, Channel>(v, L::load(r + W * J));
    }
    L::store(r + W * J, v);
}

template <int W, int B, bool Accumulate, class Channel, std::size_t... J>
QUIVEN_VECTOR_KERNEL void scaleVectors(const Channel* a, Channel* r, typename platform::DoubleLanes<W>::V q,
                                       std::index_sequence<J...>) {
    (scaleVector<W, B, Accumulate, static_cast<int>(J)>(a, r, q), ...);
}

// W pixels at a time, each lane running what the functors run for its channel; the rest
// through the functors.
template <int W, int B, bool Accumulate, class Channel, class Weight>
QUIVEN_VECTOR_KERNEL void scaleRow(const Channel* a, const Weight* w, Channel* r, int width, double maxWeight) {
    typedef platform::DoubleLanes<W> L;
    const typename L::V divisor = L::splat(maxWeight);
    int x = 0;
    for (; x + W <= width; x += W) {
        scaleVectors<W, B, Accumulate>(a + x * B, r + x * B, L::load(w + x) / divisor, std::make_index_sequence<B>());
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
