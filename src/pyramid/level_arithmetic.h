// Arithmetic of pyramid level values, shared by reduce and expand.
//
// A level value is a scalar (Int16, Int32, double) or a vigra::RGBValue of one.  The kernels
// treat a row of level values as one array of channels (three per pixel for RGB) and work on
// the channels independently, so that their inner loops run over plain arrays.  Sums are formed
// channel by channel in a type that cannot overflow whatever the level values: 32-bit integers
// for 16-bit channels (a kernel total is at most 256 x 2^15), 64-bit integers for 32-bit
// channels, double otherwise.
#ifndef QUIVEN_PYRAMID_LEVEL_ARITHMETIC_H
#define QUIVEN_PYRAMID_LEVEL_ARITHMETIC_H

#include <algorithm>
#include <cstdint>
#include <limits>
#include <type_traits>

#include <vigra/rgbvalue.hxx>

#include "platform/vector_path.h"

namespace pyramid_detail {

// A level pixel as a group of channels.
template <class Level>
struct LevelBands {
    using Channel = Level;
    static constexpr int count = 1;
};
template <class C>
struct LevelBands<vigra::RGBValue<C>> {
    using Channel = C;
    static constexpr int count = 3;
};

// The channels of a row of level pixels, as one array.
template <class Level>
inline typename LevelBands<Level>::Channel* channelsOf(Level* row)
{
    static_assert(sizeof(Level) == LevelBands<Level>::count * sizeof(typename LevelBands<Level>::Channel),
                  "a level pixel is its channels without padding");
    return reinterpret_cast<typename LevelBands<Level>::Channel*>(row);
}
template <class Level>
inline const typename LevelBands<Level>::Channel* channelsOf(const Level* row)
{
    return channelsOf(const_cast<Level*>(row));
}

// Channel sum type.
template <class Channel>
using ChannelSum = std::conditional_t<
    std::is_integral<Channel>::value,
    std::conditional_t<(sizeof(Channel) <= 2), std::int32_t, std::int64_t>, double>;

// Truncating integer division.  The divisors of the interior of a level (64 in expand, 256 in
// reduce) become shifts; otherwise a 64-bit division only when the sum needs more than 32 bits.
QUIVEN_VECTOR_KERNEL std::int64_t divideTruncating(std::int64_t sum, int divisor)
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
QUIVEN_VECTOR_KERNEL std::int32_t divideTruncating(std::int32_t sum, int divisor)
{
    return divisor == 256 ? sum / 256 : sum / divisor;
}
QUIVEN_VECTOR_KERNEL double divideTruncating(double sum, int divisor) { return sum / static_cast<double>(divisor); }

// Storing a value computed in the sum type into a channel.
template <class Channel, class Sum>
QUIVEN_VECTOR_KERNEL Channel clampTo(Sum v)
{
    if constexpr (std::is_integral<Channel>::value) {
        return static_cast<Channel>(std::clamp<Sum>(v, std::numeric_limits<Channel>::min(),
                                                    std::numeric_limits<Channel>::max()));
    } else {
        return static_cast<Channel>(v);
    }
}

// Keeps the low bits in two's complement, without signed overflow.
template <class Channel, class Sum>
QUIVEN_VECTOR_KERNEL Channel wrapTo(Sum v)
{
    if constexpr (std::is_integral<Channel>::value) {
        using U = std::make_unsigned_t<Channel>;
        const U bits = static_cast<U>(static_cast<std::make_unsigned_t<Sum>>(v));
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
template <bool add, class Channel, class Sum>
QUIVEN_VECTOR_KERNEL Channel combineChannel(Channel dest, Sum q)
{
    const Sum v = add ? static_cast<Sum>(dest) + q : static_cast<Sum>(dest) - q;
    if constexpr (std::is_integral<Channel>::value && sizeof(Channel) <= 2) {
        return clampTo<Channel>(v);
    } else {
        return wrapTo<Channel>(v);
    }
}

}  // namespace pyramid_detail

#endif
