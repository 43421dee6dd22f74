// Arithmetic of pyramid level values, shared by reduce and expand.
//
// A level value is a scalar (Int16, Int32, double) or a vigra::RGBValue of one.  Sums are formed
// in a wider type (64-bit integers for integer levels, double otherwise), channel by channel, so
// that the kernels cannot overflow whatever the magnitude of the level values.
#ifndef QUIVEN_PYRAMID_LEVEL_ARITHMETIC_H
#define QUIVEN_PYRAMID_LEVEL_ARITHMETIC_H

#include <algorithm>
#include <cstdint>
#include <limits>
#include <type_traits>

#include <vigra/rgbvalue.hxx>

namespace pyramid_detail {

// Channel sum type: 64-bit for integer channels, double for floating-point ones.
template <class Channel>
using ChannelSum = std::conditional_t<std::is_integral<Channel>::value, std::int64_t, double>;

// Three channel sums with the few operations the kernels need.
template <class S>
struct SumTriple {
    S r = 0, g = 0, b = 0;

    friend SumTriple operator+(const SumTriple& x, const SumTriple& y) { return {x.r + y.r, x.g + y.g, x.b + y.b}; }
    friend SumTriple operator*(int k, const SumTriple& x) { return {k * x.r, k * x.g, k * x.b}; }
};

// Truncating integer division.  The divisors of the interior of a level (64 in expand, 256 in
// reduce) become shifts; otherwise a 64-bit division only when the sum needs more than 32 bits.
inline std::int64_t divideTruncating(std::int64_t sum, int divisor)
{
    if (divisor == 64) {
        return sum / 64;
    }
    if (divisor == 256) {
        return sum / 256;
    }
    if (sum >= INT32_MIN && sum <= INT32_MAX) {
        return static_cast<std::int32_t>(sum) / divisor;
    }
    return sum / divisor;
}
inline double divideTruncating(double sum, int divisor) { return sum / static_cast<double>(divisor); }

// Storing a value computed in the sum type into a channel.
template <class Channel>
inline Channel clampTo(ChannelSum<Channel> v)
{
    if constexpr (std::is_integral<Channel>::value) {
        return static_cast<Channel>(std::clamp<std::int64_t>(v, std::numeric_limits<Channel>::min(),
                                                             std::numeric_limits<Channel>::max()));
    } else {
        return static_cast<Channel>(v);
    }
}

// Keeps the low bits in two's complement, without signed overflow.
template <class Channel>
inline Channel wrapTo(ChannelSum<Channel> v)
{
    if constexpr (std::is_integral<Channel>::value) {
        using U = std::make_unsigned_t<Channel>;
        const U bits = static_cast<U>(static_cast<std::uint64_t>(v));
        return bits > static_cast<U>(std::numeric_limits<Channel>::max())
                   ? static_cast<Channel>(-static_cast<Channel>(static_cast<U>(~bits)) - 1)
                   : static_cast<Channel>(bits);
    } else {
        return static_cast<Channel>(v);
    }
}

// How the expansion is combined with a destination channel: 16-bit channels saturate (a wrap
// would turn a bright value into a dark one), 32-bit channels keep the low 32 bits, doubles
// are plain.
template <class Channel>
inline Channel combineChannel(Channel dest, ChannelSum<Channel> q, bool add)
{
    const ChannelSum<Channel> v = add ? static_cast<ChannelSum<Channel>>(dest) + q
                                      : static_cast<ChannelSum<Channel>>(dest) - q;
    if constexpr (std::is_integral<Channel>::value && sizeof(Channel) <= 2) {
        return clampTo<Channel>(v);
    } else {
        return wrapTo<Channel>(v);
    }
}

template <class Level>
struct LevelArithmetic {
    using Channel = Level;
    using Sum = ChannelSum<Level>;

    static Sum toSum(Level v) { return static_cast<Sum>(v); }
    // Mean of a masked window: quotient stored without clamping, it lies between the level values.
    static Level mean(Sum sum, int weight) { return static_cast<Level>(divideTruncating(sum, weight)); }
    static Sum quotient(Sum sum, int divisor) { return divideTruncating(sum, divisor); }
    static Level combine(Level dest, Sum q, bool add) { return combineChannel<Level>(dest, q, add); }
};

template <class C>
struct LevelArithmetic<vigra::RGBValue<C>> {
    using Level = vigra::RGBValue<C>;
    using Channel = C;
    using Sum = SumTriple<ChannelSum<C>>;

    static Sum toSum(const Level& v)
    {
        using S = ChannelSum<C>;
        return {static_cast<S>(v.red()), static_cast<S>(v.green()), static_cast<S>(v.blue())};
    }
    static Level mean(const Sum& s, int weight)
    {
        return Level(static_cast<C>(divideTruncating(s.r, weight)), static_cast<C>(divideTruncating(s.g, weight)),
                     static_cast<C>(divideTruncating(s.b, weight)));
    }
    static Sum quotient(const Sum& s, int divisor)
    {
        return {divideTruncating(s.r, divisor), divideTruncating(s.g, divisor), divideTruncating(s.b, divisor)};
    }
    static Level combine(const Level& dest, const Sum& q, bool add)
    {
        return Level(combineChannel<C>(dest.red(), q.r, add), combineChannel<C>(dest.green(), q.g, add),
                     combineChannel<C>(dest.blue(), q.b, add));
    }
};

}  // namespace pyramid_detail

#endif
