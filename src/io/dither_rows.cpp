#include "io/dither_rows.h"

#include <cstring>
#include <limits>
#include <type_traits>
#include <utility>

#include "io/from_pyramid.h"
#include "platform/vector_path.h"

namespace dither_detail {

namespace {

// W pixels side by side, one per 32-bit lane.
template <int W>
struct Lanes {
    typedef std::int32_t V __attribute__((vector_size(4 * W)));
    typedef std::uint8_t Bytes __attribute__((vector_size(W)));
    typedef std::int8_t LaneBytes __attribute__((vector_size(4 * W)));  // the bytes of a V
};

// Lanes of -1 where the mask byte of the pixel is non-zero, else 0.
template <int W>
QUIVEN_VECTOR_KERNEL void loadMask(const vigra::UInt8* m, typename Lanes<W>::V& mask) {
    typename Lanes<W>::Bytes bytes;
    std::memcpy(&bytes, m, sizeof bytes);
    mask = __builtin_convertvector(bytes, typename Lanes<W>::V) != 0;
}

// Whether none of the W bytes at m is zero (the test for a zero byte in a word).
template <int W>
QUIVEN_VECTOR_KERNEL bool noZeroByte(const vigra::UInt8* m) {
    typedef typename std::conditional<W == 8, std::uint64_t, std::uint32_t>::type Word;
    static_assert(sizeof(Word) == W, "a word per group");
    Word w;
    std::memcpy(&w, m, sizeof w);
    const Word ones = static_cast<Word>(~Word(0)) / 255;
    return ((w - ones) & ~w & (ones << 7)) == 0;
}

// p[index(j)] in lane j.
template <int W, class T, class Index, std::size_t... J>
QUIVEN_VECTOR_KERNEL typename Lanes<W>::V gatherLanes(const T* p, Index index, std::index_sequence<J...>) {
    return typename Lanes<W>::V{static_cast<std::int32_t>(p[index(static_cast<int>(J))])...};
}

// Lane j of the shuffle masks that take the samples of RGB pixels apart and put them together:
// t is the index of a sample among the 3W samples of W pixels in memory order, which come in
// three vectors; a shuffle takes two vectors, so each direction takes two steps.
constexpr int sampleIndex(int c, int j) { return 3 * j + c; }
// Channel c from the first two vectors of samples (lanes from the third are filled later) ...
constexpr int splitFirst(int W, int c, int j) { return sampleIndex(c, j) < 2 * W ? sampleIndex(c, j) : 0; }
// ... and then from the third.
constexpr int splitSecond(int W, int c, int j) { return sampleIndex(c, j) >= 2 * W ? sampleIndex(c, j) - W : j; }
// Vector k of samples from red and green (blue lanes filled later) ...
constexpr int joinFirst(int W, int k, int l) { return (k * W + l) % 3 < 2 ? (k * W + l) % 3 * W + (k * W + l) / 3 : 0; }
// ... and then from blue.
constexpr int joinSecond(int W, int k, int l) { return (k * W + l) % 3 == 2 ? W + (k * W + l) / 3 : l; }

template <int W, std::size_t... J>
QUIVEN_VECTOR_KERNEL void splitChannel(int c, const typename Lanes<W>::V (&in)[3], typename Lanes<W>::V& out,
                                       std::index_sequence<J...>) {
    typedef typename Lanes<W>::V V;
    const V first = __builtin_shuffle(in[0], in[1], V{splitFirst(W, c, static_cast<int>(J))...});
    out = __builtin_shuffle(first, in[2], V{splitSecond(W, c, static_cast<int>(J))...});
}

template <int W, std::size_t... J>
QUIVEN_VECTOR_KERNEL void joinSamples(int k, const typename Lanes<W>::V (&in)[3], typename Lanes<W>::V& out,
                                      std::index_sequence<J...>) {
    typedef typename Lanes<W>::V V;
    const V first = __builtin_shuffle(in[0], in[1], V{joinFirst(W, k, static_cast<int>(J))...});
    out = __builtin_shuffle(first, in[2], V{joinSecond(W, k, static_cast<int>(J))...});
}

// W samples at s, one per lane.
template <int W, class Sample>
QUIVEN_VECTOR_KERNEL void loadSamples(const Sample* s, typename Lanes<W>::V& v) {
    typedef Sample Narrow __attribute__((vector_size(W * sizeof(Sample))));
    Narrow n;
    std::memcpy(&n, s, sizeof n);
    v = __builtin_convertvector(n, typename Lanes<W>::V);
}

// Byte i of W samples of Target from the lanes: the low bytes of the lane of the sample.
template <class Target>
constexpr int narrowedByte(int i) {
    return i / static_cast<int>(sizeof(Target)) * 4 + i % static_cast<int>(sizeof(Target));
}

template <int W, class Target, std::size_t... J>
QUIVEN_VECTOR_KERNEL void storeNarrowed(Target* d, const typename Lanes<W>::V& v, std::index_sequence<J...>) {
    typedef typename Lanes<W>::LaneBytes Bytes;
    Bytes bytes;
    std::memcpy(&bytes, &v, sizeof bytes);
    const Bytes order = {static_cast<std::int8_t>(narrowedByte<Target>(J))...};
    const Bytes narrowed = __builtin_shuffle(bytes, order);
    std::memcpy(d, &narrowed, W * sizeof(Target));
}

// The lanes (each in Target's range, little-endian) as W samples at d.
template <int W, class Target>
QUIVEN_VECTOR_KERNEL void storeSamples(Target* d, const typename Lanes<W>::V& v) {
    storeNarrowed<W>(d, v, std::make_index_sequence<4 * W>());
}

// The samples of the W pixels at s, channel c in v[c].
template <int B, int W, class Fixed>
QUIVEN_VECTOR_KERNEL void loadPixels(const Fixed* s, typename Lanes<W>::V (&v)[B]) {
    if constexpr (B == 1) {
        loadSamples<W>(s, v[0]);
    } else {
        typename Lanes<W>::V in[3];
        for (int k = 0; k < 3; ++k) loadSamples<W>(s + k * W, in[k]);
        for (int c = 0; c < 3; ++c) splitChannel<W>(c, in, v[c], std::make_index_sequence<W>());
    }
}

// The W pixels with channel c from q[c] at d.
template <int B, int W, class Target>
QUIVEN_VECTOR_KERNEL void storePixels(Target* d, const typename Lanes<W>::V (&q)[B]) {
    if constexpr (B == 1) {
        storeSamples<W>(d, q[0]);
    } else {
        for (int k = 0; k < 3; ++k) {
            typename Lanes<W>::V out;
            joinSamples<W>(k, q, out, std::make_index_sequence<W>());
            storeSamples<W>(d + k * W, out);
        }
    }
}

// Lanes of -1 where a value with fraction f (0 to 127) takes a draw, as fixedPointDraws says.
template <int W>
QUIVEN_VECTOR_KERNEL void drawsOf(const typename Lanes<W>::V& f, typename Lanes<W>::V& band) {
    band = (f > 31) & (f < 96);
}

// x summed up to and including each lane.
template <int W>
QUIVEN_VECTOR_KERNEL void inclusiveSums(typename Lanes<W>::V& x) {
    typedef typename Lanes<W>::V V;
    const V zero = {};
    if constexpr (W == 4) {
        x += __builtin_shuffle(x, zero, V{4, 0, 1, 2});
        x += __builtin_shuffle(x, zero, V{4, 4, 0, 1});
    } else {
        static_assert(W == 8, "four or eight lanes");
        x += __builtin_shuffle(x, zero, V{8, 0, 1, 2, 3, 4, 5, 6});
        x += __builtin_shuffle(x, zero, V{8, 8, 0, 1, 2, 3, 4, 5});
        x += __builtin_shuffle(x, zero, V{8, 8, 8, 8, 0, 1, 2, 3});
    }
}

template <class Fixed, int B, int W>
QUIVEN_VECTOR_KERNEL unsigned countKernel(const Fixed* s, const vigra::UInt8* m, int n) {
    typedef typename Lanes<W>::V V;
    V total = {};  // minus the draws in each lane
    int p = 0;
    for (; p + W <= n; p += W) {
        V mask;
        loadMask<W>(m + p, mask);
        V v[B];
        loadPixels<B, W>(s + p * B, v);
        for (int c = 0; c < B; ++c) {
            V band;
            drawsOf<W>(v[c] & 127, band);
            total += band & mask;
        }
    }
    unsigned count = 0;
    for (int j = 0; j < W; ++j) {
        count -= static_cast<unsigned>(total[j]);
    }
    for (; p < n; ++p) {
        if (m[p] == 0) continue;
        for (int c = 0; c < B; ++c) count += fixedPointDraws(s[p * B + c]) ? 1u : 0u;
    }
    return count;
}

// The draw at next[index[j]] in lane j.  The indices of W pixels lie within the 3W draws
// after the smallest (or one past them, in a lane that does not use its draw), so with eight
// lanes they are picked by lane permutes from those draws instead of loaded one by one.
template <int B, int W>
QUIVEN_VECTOR_KERNEL void takeDraws(const std::uint32_t* next, const typename Lanes<W>::V& index,
                                    typename Lanes<W>::V& r) {
    typedef typename Lanes<W>::V V;
    if constexpr (W == 8) {
        const std::int32_t base = index[0];
        const V offset = index - base;
        V window;
        std::memcpy(&window, next + base, sizeof window);
        r = __builtin_shuffle(window, offset);  // lane indices taken modulo 8
        for (int k = 1; k < B; ++k) {
            std::memcpy(&window, next + base + k * W, sizeof window);
            r = offset >= k * W ? __builtin_shuffle(window, offset) : r;
        }
    } else {
        r = gatherLanes<W>(next, [&index](int j) { return index[j]; }, std::make_index_sequence<W>());
    }
}

// Each lane does what ditherFixedPoint does for its value: the draw it takes is the one after
// the draws of the pixels before it and of the samples of its own pixel converted before it
// (blue, green, red); a value without a draw reads the next draw, or the zero after the last,
// and does not use it.
template <class Target, class Fixed, int B, int W>
QUIVEN_VECTOR_KERNEL const std::uint32_t* convertKernel(const Fixed* s, const vigra::UInt8* m, Target* d, int n,
                                                        const std::uint32_t* next) {
    typedef typename Lanes<W>::V V;
    const V lower = V{} + static_cast<std::int32_t>(std::numeric_limits<Target>::min());
    const V upper = V{} + static_cast<std::int32_t>(std::numeric_limits<Target>::max());
    int p = 0;
    for (; p + W <= n; p += W) {
        V mask;
        loadMask<W>(m + p, mask);
        V v[B];
        V f[B];
        V band[B];
        V draws = {};  // minus the draws of each pixel
        loadPixels<B, W>(s + p * B, v);
        for (int c = 0; c < B; ++c) {
            f[c] = v[c] & 127;
            drawsOf<W>(f[c], band[c]);
            band[c] &= mask;
            draws += band[c];
        }
        V before = -draws;
        inclusiveSums<W>(before);
        const std::int32_t taken = before[W - 1];
        before += draws;  // the draws of the pixels before each one
        const bool opaque = noZeroByte<W>(m + p);
        V q[B];
        for (int c = B - 1; c >= 0; --c) {
            V r;
            takeDraws<B, W>(next, before, r);
            const V threshold = (band[c] & ((r & 63) + 32)) | (~band[c] & 96);
            const V up = f[c] >= threshold;
            q[c] = (v[c] >> 7) - up;
            q[c] = q[c] < lower ? lower : q[c];
            q[c] = q[c] > upper ? upper : q[c];
            before -= band[c];
        }
        if (opaque) {
            storePixels<B, W>(d + p * B, q);
        } else {
            for (int j = 0; j < W; ++j) {
                if (m[p + j] == 0) continue;
                for (int c = 0; c < B; ++c) d[(p + j) * B + c] = static_cast<Target>(q[c][j]);
            }
        }
        next += taken;
    }
    typedef FromPyramidFunctor<Target> Convert;
    for (; p < n; ++p) {
        if (m[p] == 0) continue;
        for (int c = B - 1; c >= 0; --c) d[p * B + c] = Convert::convert(s[p * B + c], next);
    }
    return next;
}

template <class Fixed>
unsigned countSse2(const Fixed* s, const vigra::UInt8* m, int n, int bands) {
    return bands == 3 ? countKernel<Fixed, 3, 4>(s, m, n) : countKernel<Fixed, 1, 4>(s, m, n);
}
template <class Fixed>
QUIVEN_AVX2 unsigned countAvx2(const Fixed* s, const vigra::UInt8* m, int n, int bands) {
    return bands == 3 ? countKernel<Fixed, 3, 8>(s, m, n) : countKernel<Fixed, 1, 8>(s, m, n);
}

template <class Target, class Fixed>
const std::uint32_t* convertSse2(const Fixed* s, const vigra::UInt8* m, Target* d, int n, int bands,
                                 const std::uint32_t* next) {
    return bands == 3 ? convertKernel<Target, Fixed, 3, 4>(s, m, d, n, next)
                      : convertKernel<Target, Fixed, 1, 4>(s, m, d, n, next);
}
template <class Target, class Fixed>
QUIVEN_AVX2 const std::uint32_t* convertAvx2(const Fixed* s, const vigra::UInt8* m, Target* d, int n, int bands,
                                             const std::uint32_t* next) {
    return bands == 3 ? convertKernel<Target, Fixed, 3, 8>(s, m, d, n, next)
                      : convertKernel<Target, Fixed, 1, 8>(s, m, d, n, next);
}

template <class Fixed>
unsigned countOnPath(const Fixed* s, const vigra::UInt8* m, int n, int bands) {
    return platform::vectorPath() == platform::VectorPath::Avx2 ? countAvx2(s, m, n, bands)
                                                                : countSse2(s, m, n, bands);
}

template <class Target, class Fixed>
const std::uint32_t* convertOnPath(const Fixed* s, const vigra::UInt8* m, Target* d, int n, int bands,
                                   const std::uint32_t* next) {
    return platform::vectorPath() == platform::VectorPath::Avx2 ? convertAvx2(s, m, d, n, bands, next)
                                                                : convertSse2(s, m, d, n, bands, next);
}

}  // namespace

unsigned countDraws(const vigra::Int16* s, const vigra::UInt8* m, int n, int bands) {
    return countOnPath(s, m, n, bands);
}
unsigned countDraws(const vigra::Int32* s, const vigra::UInt8* m, int n, int bands) {
    return countOnPath(s, m, n, bands);
}

const std::uint32_t* convertDrawn(const vigra::Int16* s, const vigra::UInt8* m, vigra::UInt8* d, int n, int bands,
                                  const std::uint32_t* next) {
    return convertOnPath(s, m, d, n, bands, next);
}
const std::uint32_t* convertDrawn(const vigra::Int32* s, const vigra::UInt8* m, vigra::UInt16* d, int n, int bands,
                                  const std::uint32_t* next) {
    return convertOnPath(s, m, d, n, bands, next);
}

}  // namespace dither_detail
