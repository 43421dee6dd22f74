// Helpers of the pyramid tests: level images over vigra::BasicImage, channel access for scalar
// and RGB levels, and direct (unoptimised) forms of reduce and expand built from their
// definitions, against which the one-pass forms are compared.
#ifndef QUIVEN_TESTS_PYRAMID_TEST_UTIL_H
#define QUIVEN_TESTS_PYRAMID_TEST_UTIL_H

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>
#include <random>
#include <type_traits>
#include <vector>

#include <vigra/basicimage.hxx>
#include <vigra/rgbvalue.hxx>

namespace pyramid_test {

// Scalar levels count as one channel and ignore the index, so a loop over count handles scalar and
// RGB levels with the same code. Alpha images go through this form too, with unsigned char as the
// channel.
template <class Level>
struct Channels {
    using Channel = Level;
    static constexpr int count = 1;
    static Channel get(const Level& v, int) { return v; }
    static void set(Level& v, int, Channel c) { v = c; }
};
template <class C>
struct Channels<vigra::RGBValue<C>> {
    using Channel = C;
    static constexpr int count = 3;
    static Channel get(const vigra::RGBValue<C>& v, int k) { return v[k]; }
    static void set(vigra::RGBValue<C>& v, int k, Channel c) { v[k] = c; }
};

template <class Level>
using ChannelOf = typename Channels<Level>::Channel;

// Integer channels are summed in 64 bits because a 32-bit sum would overflow: 2000000000 times the
// full window weight 256 is 512000000000.
template <class Channel>
using Wide = std::conditional_t<std::is_integral<Channel>::value, std::int64_t, double>;

// Level values in [lo, hi] (per channel), alpha present with probability `opaque`, present
// alpha samples anywhere in 1..255.
template <class Level>
void fillRandom(vigra::BasicImage<Level>& img, std::mt19937& rng, double lo, double hi)
{
    using C = ChannelOf<Level>;
    std::uniform_real_distribution<double> d(lo, hi);
    for (auto it = img.begin(); it != img.end(); ++it) {
        for (int k = 0; k < Channels<Level>::count; ++k) {
            const double v = d(rng);
            // Integers are rounded to the nearest value rather than truncated, which would pull
            // values toward zero.
            Channels<Level>::set(*it, k, std::is_integral<C>::value ? static_cast<C>(std::llround(v)) : static_cast<C>(v));
        }
    }
}

// The draw lies in [0, 1), so opaque 1.0 makes every pixel present and 0 makes none. Each present
// pixel takes a further draw for its value, so the mask decides how far the shared generator
// advances.
inline void fillAlpha(vigra::BasicImage<unsigned char>& alpha, std::mt19937& rng, double opaque)
{
    std::uniform_real_distribution<double> d(0.0, 1.0);
    std::uniform_int_distribution<int> value(1, 255);
    for (auto it = alpha.begin(); it != alpha.end(); ++it) {
        *it = d(rng) < opaque ? static_cast<unsigned char>(value(rng)) : 0;
    }
}

// The five weights add up to 16, so a full 5 x 5 window weighs 16 * 16 = 256.
constexpr int kernel[5] = {1, 4, 6, 4, 1};

// reduce from its definition: weighted mean of the present pixels of the 5 x 5 window.
template <class Level>
void referenceReduce(bool wrap, const vigra::BasicImage<Level>& src, const vigra::BasicImage<unsigned char>& alpha,
                     vigra::BasicImage<Level>& dest, vigra::BasicImage<unsigned char>& destAlpha)
{
    using C = ChannelOf<Level>;
    const int w = src.width(), h = src.height();
    // Sizes round up, since source columns 0, 2, 4, ... are the window centres: width 5 gives 3
    // columns, width 4 gives 2.
    dest.resize((w + 1) / 2, (h + 1) / 2);
    destAlpha.resize(dest.size());
    for (int r = 0; r < dest.height(); ++r) {
        for (int c = 0; c < dest.width(); ++c) {
            Wide<C> total[3] = {0, 0, 0};
            int weight = 0;
            for (int b = -2; b <= 2; ++b) {
                const int y = 2 * r + b;
                // Rows beyond the top or bottom are dropped even when wrap is set; only columns
                // wrap around.
                if (y < 0 || y >= h) continue;
                for (int a = -2; a <= 2; ++a) {
                    int x = 2 * c + a;
                    if (x < 0 || x >= w) {
                        if (!wrap) continue;
                        // Adding w first keeps the remainder from going negative: with w = 5, x =
                        // -1 becomes 4 and x = 6 becomes 1. In a narrow source one column can be
                        // hit several times: with w = 2 and c = 0, column 0 gets 6 + 1 + 1 = 8.
                        x = (x + w) % w;
                    }
                    // Alpha only decides presence; it does not scale the weight, so alpha 1 counts
                    // as much as 255.
                    if (alpha(x, y) == 0) continue;
                    const int k = kernel[a + 2] * kernel[b + 2];
                    weight += k;
                    for (int ch = 0; ch < Channels<Level>::count; ++ch) {
                        total[ch] += k * static_cast<Wide<C>>(Channels<Level>::get(src(x, y), ch));
                    }
                }
            }
            Level v{};
            for (int ch = 0; ch < Channels<Level>::count; ++ch) {
                // Dividing by the weight actually gathered keeps a constant source constant at
                // borders and around holes. Integer division truncates toward zero, so -7 / 2
                // gives -3. With no present pixel the level is 0 and the division is skipped.
                Channels<Level>::set(v, ch, weight ? static_cast<C>(total[ch] / weight) : C(0));
            }
            dest(c, r) = v;
            destAlpha(c, r) = weight ? 255 : 0;
        }
    }
}

struct Tap {
    int index;
    int weight;
};

// Taps of one destination position along an axis of n source samples and m destination ones.
inline std::vector<Tap> expandTaps(int pos, int n, int m, bool wrap)
{
    // With a single source sample the weight cancels when referenceExpand divides by the sum, so
    // the sample is copied to every position.
    if (n == 1) return {{0, pos == 0 ? 6 : 4}};
    std::vector<Tap> taps;
    const int i = pos / 2;
    // An even position lies on source sample i and takes its neighbours with 1 6 1; an odd one
    // lies between i and i + 1 and takes 4 4.
    const Tap wanted[3] = {{i - 1, 1}, {i, 6}, {i + 1, 1}};
    if (pos % 2 == 0) {
        for (Tap t : wanted) {
            if (t.index < 0 || t.index >= n) {
                if (!wrap) continue;
                t.index = (t.index + n) % n;
                // With an odd destination size the first and last positions are both even and meet
                // at the seam, so the wrapped sample is one step away instead of two and weighs 4.
                // For n = 3, m = 5, position 0 takes sample 2 with 4, sample 0 with 6 and sample 1
                // with 1.
                if (m == 2 * n - 1) t.weight = 4;
            }
            taps.push_back(t);
        }
    } else {
        taps.push_back({i, 4});
        if (i + 1 < n) {
            taps.push_back({i + 1, 4});
        } else if (wrap) {
            // Only the last position of an even-sized destination gets here: for n = 3, position 5
            // blends samples 2 and 0. Without wrap it keeps sample 2 alone.
            taps.push_back({0, 4});
        }
    }
    return taps;
}

// Combining rule of expand per channel type: 16-bit saturates, 32-bit keeps the low bits.
template <class C>
C combineReference(C dest, Wide<C> q, bool add)
{
    // The sum is formed in the wide type, so a 32-bit channel cannot overflow before its own rule
    // is applied.
    const Wide<C> v = add ? static_cast<Wide<C>>(dest) + q : static_cast<Wide<C>>(dest) - q;
    if constexpr (std::is_same<C, std::int16_t>::value) {
        return static_cast<C>(std::clamp<std::int64_t>(v, -32768, 32767));
    } else if constexpr (std::is_same<C, std::int32_t>::value) {
        // Keeps the low 32 bits and reads them as a signed number: 2147483647 + 1 becomes
        // 0x80000000, which maps to -2147483648.
        std::int64_t m = v & 0xffffffffLL;
        if (m >= 0x80000000LL) m -= 0x100000000LL;
        return static_cast<C>(m);
    } else {
        return static_cast<C>(v);
    }
}

// Reads dest as well as writing it: the caller must size and fill it beforehand, and its size
// selects the taps.
template <class Level>
void referenceExpand(bool add, bool wrap, const vigra::BasicImage<Level>& src, vigra::BasicImage<Level>& dest)
{
    using C = ChannelOf<Level>;
    const int w = src.width(), h = src.height(), W = dest.width(), H = dest.height();
    for (int y = 0; y < H; ++y) {
        const std::vector<Tap> rows = expandTaps(y, h, H, false);
        for (int x = 0; x < W; ++x) {
            const std::vector<Tap> cols = expandTaps(x, w, W, wrap);
            int rowSum = 0, colSum = 0;
            for (const Tap& t : rows) rowSum += t.weight;
            for (const Tap& t : cols) colSum += t.weight;
            for (int ch = 0; ch < Channels<Level>::count; ++ch) {
                Wide<C> total = 0;
                for (const Tap& r : rows)
                    for (const Tap& c : cols)
                        total += static_cast<Wide<C>>(r.weight * c.weight) *
                                 static_cast<Wide<C>>(Channels<Level>::get(src(c.index, r.index), ch));
                // The interpolated value is truncated before it is combined with dest, so for
                // integers the order of the two steps affects the result.
                const Wide<C> q = total / (rowSum * colSum);
                Channels<Level>::set(dest(x, y), ch, combineReference<C>(Channels<Level>::get(dest(x, y), ch), q, add));
            }
        }
    }
}

// Exact for integer channels, within rounding for doubles (the sums are added in another order).
template <class Level>
::testing::AssertionResult levelsMatch(const vigra::BasicImage<Level>& expected, const vigra::BasicImage<Level>& actual)
{
    using C = ChannelOf<Level>;
    // Must come first, because the loops index actual with the bounds of expected.
    if (expected.size() != actual.size()) return ::testing::AssertionFailure() << "sizes differ";
    for (int y = 0; y < expected.height(); ++y) {
        for (int x = 0; x < expected.width(); ++x) {
            for (int ch = 0; ch < Channels<Level>::count; ++ch) {
                const C e = Channels<Level>::get(expected(x, y), ch);
                const C a = Channels<Level>::get(actual(x, y), ch);
                const bool same = std::is_integral<C>::value
                                      ? e == a
                                      : std::abs(double(e) - double(a)) <= 1e-9 * (1.0 + std::abs(double(e)));
                if (!same) {
                    // The unary plus promotes unsigned char, so alpha values print as numbers and
                    // not as characters.
                    return ::testing::AssertionFailure() << "at (" << x << ", " << y << ") channel " << ch
                                                         << ": expected " << +e << ", got " << +a;
                }
            }
        }
    }
    return ::testing::AssertionSuccess();
}

}  // namespace pyramid_test

#endif
