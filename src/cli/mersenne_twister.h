// The 32-bit Mersenne Twister (MT19937): exactly the output sequence of std::mt19937 for the
// same seed, with the regeneration of the state and the tempering run across vector lanes, and
// a bulk draw that copies tempered outputs out of a buffer.
#ifndef QUIVEN_CLI_MERSENNE_TWISTER_H
#define QUIVEN_CLI_MERSENNE_TWISTER_H

#include <cstddef>
#include <cstdint>

namespace twister_detail {

enum class VectorPath { Sse2, Avx2 };

// The widest path the processor supports, unless a test chose another one.
VectorPath vectorPath();

bool vectorPathSupported(VectorPath path);

// For tests: regenerates on `path`, which must be supported.
void setVectorPath(VectorPath path);

}  // namespace twister_detail

class MersenneTwister {
public:
    typedef std::uint32_t result_type;
    static constexpr std::size_t stateSize = 624;
    static constexpr result_type defaultSeed = 5489u;

    explicit MersenneTwister(result_type value = defaultSeed) { seed(value); }

    void seed(result_type value);

    result_type operator()() {
        if (index_ == stateSize) refill();
        return tempered_[index_++];
    }

    // The next count outputs into out, in order: what count calls of operator() return.
    void fill(std::uint32_t* out, std::size_t count);

    void discard(unsigned long long count);

    static constexpr result_type min() { return 0; }
    static constexpr result_type max() { return 0xffffffffu; }

    // Equal engines give equal sequences from here on.
    friend bool operator==(const MersenneTwister& a, const MersenneTwister& b);
    friend bool operator!=(const MersenneTwister& a, const MersenneTwister& b) { return !(a == b); }

private:
    // The next state from the current one, and its outputs tempered into tempered_.
    void refill();

    alignas(32) std::uint32_t state_[stateSize];
    // The tempered outputs of state_; those from index_ on are still to be drawn.
    alignas(32) std::uint32_t tempered_[stateSize];
    std::size_t index_;
};

#endif
