#include "cli/mersenne_twister.h"

#include <cstring>

#include "cli/diagnostics.h"

namespace twister_detail {

namespace {

VectorPath widestSupported() { return __builtin_cpu_supports("avx2") ? VectorPath::Avx2 : VectorPath::Sse2; }

VectorPath& chosenPath() {
    static VectorPath path = widestSupported();
    return path;
}

}  // namespace

VectorPath vectorPath() { return chosenPath(); }

bool vectorPathSupported(VectorPath path) { return path == VectorPath::Sse2 || widestSupported() == VectorPath::Avx2; }

void setVectorPath(VectorPath path) {
    checkPrecondition(vectorPathSupported(path), "setVectorPath: the processor lacks these instructions");
    chosenPath() = path;
}

}  // namespace twister_detail

namespace {

constexpr std::size_t n = MersenneTwister::stateSize;
constexpr std::size_t m = 397;
constexpr std::uint32_t matrixA = 0x9908b0dfu;
constexpr std::uint32_t upperMask = 0x80000000u;
constexpr std::uint32_t lowerMask = 0x7fffffffu;

// The lane helpers below are always inlined into the function of their path, so no vector
// crosses a call and the calling convention of vector arguments does not matter.  (Their
// instances are checked at the end of the file, so the setting holds for all of it.)
#pragma GCC diagnostic ignored "-Wpsabi"

// The new value of an entry from its old value x, the old value of the entry after it and the
// value `far` m entries on (old or already new, as the recurrence has it).  Written once for
// scalars and for lanes of W entries, so that every path runs the same operations.
template <class T>
inline __attribute__((always_inline)) T twistOne(T x, T next, T far) {
    const T y = (x & upperMask) | (next & lowerMask);
    const T odd = (y & 1u) * matrixA;  // the matrix where the low bit of y is set
    return far ^ (y >> 1) ^ odd;
}

template <class T>
inline __attribute__((always_inline)) T temper(T y) {
    y ^= y >> 11;
    y ^= (y << 7) & 0x9d2c5680u;
    y ^= (y << 15) & 0xefc60000u;
    y ^= y >> 18;
    return y;
}

template <int W>
struct Lanes {
    typedef std::uint32_t V __attribute__((vector_size(4 * W)));
    static inline __attribute__((always_inline)) V load(const std::uint32_t* p) {
        V v;
        std::memcpy(&v, p, sizeof v);
        return v;
    }
    static inline __attribute__((always_inline)) void store(std::uint32_t* p, V v) { std::memcpy(p, &v, sizeof v); }
};

// One regeneration of the state x, its tempered outputs into out.  The entries below n - m take
// only old state, the later ones entries made n - m steps before, so W consecutive entries are
// independent of each other; the last entry takes the new entry 0.
template <int W>
inline __attribute__((always_inline)) void twistAndTemper(std::uint32_t* x, std::uint32_t* out) {
    typedef Lanes<W> L;
    constexpr int low = static_cast<int>(n - m);
    constexpr int lowVectors = low / W * W;
    constexpr int highVectors = low + (static_cast<int>(n) - 1 - low) / W * W;
    for (int i = 0; i < lowVectors; i += W) {
        L::store(x + i, twistOne(L::load(x + i), L::load(x + i + 1), L::load(x + i + m)));
    }
    for (int i = lowVectors; i < low; ++i) {
        x[i] = twistOne(x[i], x[i + 1], x[i + m]);
    }
    for (int i = low; i < highVectors; i += W) {
        L::store(x + i, twistOne(L::load(x + i), L::load(x + i + 1), L::load(x + i - low)));
    }
    for (int i = highVectors; i < static_cast<int>(n) - 1; ++i) {
        x[i] = twistOne(x[i], x[i + 1], x[i - low]);
    }
    x[n - 1] = twistOne(x[n - 1], x[0], x[m - 1]);
    static_assert(n % W == 0, "whole vectors of tempered outputs");
    for (int i = 0; i < static_cast<int>(n); i += W) {
        L::store(out + i, temper(L::load(x + i)));
    }
}

void twistSse2(std::uint32_t* x, std::uint32_t* out) { twistAndTemper<4>(x, out); }

__attribute__((target("avx2"))) void twistAvx2(std::uint32_t* x, std::uint32_t* out) { twistAndTemper<8>(x, out); }

}  // namespace

void MersenneTwister::seed(result_type value) {
    state_[0] = value;
    for (std::size_t i = 1; i < n; ++i) {
        state_[i] = 1812433253u * (state_[i - 1] ^ (state_[i - 1] >> 30)) + static_cast<std::uint32_t>(i);
    }
    index_ = n;
}

void MersenneTwister::refill() {
    if (twister_detail::vectorPath() == twister_detail::VectorPath::Avx2) {
        twistAvx2(state_, tempered_);
    } else {
        twistSse2(state_, tempered_);
    }
    index_ = 0;
}

void MersenneTwister::fill(std::uint32_t* out, std::size_t count) {
    while (count > 0) {
        if (index_ == n) refill();
        const std::size_t k = count < n - index_ ? count : n - index_;
        std::memcpy(out, tempered_ + index_, k * sizeof *out);
        out += k;
        index_ += k;
        count -= k;
    }
}

void MersenneTwister::discard(unsigned long long count) {
    while (count > 0) {
        if (index_ == n) refill();
        const std::size_t k = count < n - index_ ? static_cast<std::size_t>(count) : n - index_;
        index_ += k;
        count -= k;
    }
}

bool operator==(const MersenneTwister& a, const MersenneTwister& b) {
    return a.index_ == b.index_ && std::memcmp(a.state_, b.state_, sizeof a.state_) == 0;
}
