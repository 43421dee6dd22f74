// The own Mersenne Twister against the standard library's on every vector path: the same
// outputs through single draws, bulk draws of odd sizes and skips, mixed.
#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <vector>

#include "cli/mersenne_twister.h"

namespace {

using twister_detail::VectorPath;

// Switches the generator to one vector path for a scope. The destructor puts the earlier path
// back, also when FAIL or a failed ASSERT returns from the test early.
class OnPath {
public:
    // The initialiser reads the current path before the body replaces it; the other way round the
    // destructor would restore the wrong one.
    explicit OnPath(VectorPath path) : saved_(twister_detail::vectorPath()) { twister_detail::setVectorPath(path); }
    ~OnPath() { twister_detail::setVectorPath(saved_); }

private:
    VectorPath saved_;
};

std::vector<VectorPath> supportedPaths() {
    std::vector<VectorPath> paths;
    for (VectorPath p : {VectorPath::Sse2, VectorPath::Avx2}) {
        if (twister_detail::vectorPathSupported(p)) paths.push_back(p);
    }
    return paths;
}

TEST(MersenneTwister, SingleDrawsFollowTheStandardSequence) {
    for (VectorPath path : supportedPaths()) {
        OnPath on(path);
        // 5489 is the default seed of std::mt19937; the others are the two smallest seeds and the
        // largest.
        for (std::uint32_t seed : {5489u, 0u, 1u, 0xffffffffu}) {
            MersenneTwister own(seed);
            std::mt19937 standard(seed);
            // The state holds 624 words, so this passes through about 4800 regenerations per seed.
            for (int i = 0; i < 3000000; ++i) {
                const std::uint32_t expected = static_cast<std::uint32_t>(standard());
                const std::uint32_t got = own();
                if (got != expected) {
                    FAIL() << "path " << static_cast<int>(path) << ", seed " << seed << ", draw " << i;
                }
            }
        }
    }
}

TEST(MersenneTwister, BulkDrawsMixedWithSingleOnesAndSkips) {
    for (VectorPath path : supportedPaths()) {
        OnPath on(path);
        // Default construction is part of the check: it has to match the standard generator seeded
        // with 5489.
        MersenneTwister own;
        std::mt19937 standard(5489u);
        // A generator of its own picks the sizes, so that choosing them takes no draws from the
        // two sequences compared.
        std::mt19937 sizes(11);
        std::vector<std::uint32_t> batch(5000);
        long long done = 0;
        while (done < 6000000) {
            // Batches from 0 to beyond several states, so that they start and end anywhere in
            // a state and span regenerations.
            const std::size_t count = sizes() % 3 == 0 ? sizes() % 5000 : sizes() % 700;
            own.fill(batch.data(), count);
            for (std::size_t i = 0; i < count; ++i) {
                ASSERT_EQ(batch[i], static_cast<std::uint32_t>(standard())) << "bulk draw " << done + i;
            }
            done += static_cast<long long>(count);
            const unsigned singles = sizes() % 4;
            for (unsigned i = 0; i < singles; ++i, ++done) {
                ASSERT_EQ(own(), static_cast<std::uint32_t>(standard())) << "single draw " << done;
            }
            // A skip of up to 1499 can jump over two whole states of 624 words.
            if (sizes() % 8 == 0) {
                const unsigned skip = sizes() % 1500;
                own.discard(skip);
                standard.discard(skip);
                done += skip;
            }
        }
    }
}

TEST(MersenneTwister, EqualityAndCopiesFollowTheState) {
    MersenneTwister a;
    MersenneTwister b(5489u);
    EXPECT_TRUE(a == b);
    a();
    EXPECT_TRUE(a != b);
    b.discard(1);
    EXPECT_TRUE(a == b);
    MersenneTwister c = a;
    std::uint32_t out[700];
    c.fill(out, 700);
    // Both sides are the 700th value after the copy. The comma operator runs the discard before
    // the draw, which leaves a and c equally far along.
    EXPECT_EQ(out[699], (a.discard(699), a()));
    EXPECT_TRUE(a == c);
    a.seed(5489u);
    EXPECT_EQ(a(), 3499211612u);
}

}  // namespace
