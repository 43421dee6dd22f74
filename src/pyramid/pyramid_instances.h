// The reduce and expand steps over cached images, compiled once per level type in the
// pyramid_instances_*.cpp files rather than in every file that builds a pyramid.
#ifndef QUIVEN_PYRAMID_PYRAMID_INSTANCES_H
#define QUIVEN_PYRAMID_PYRAMID_INSTANCES_H

#include <vigra/rgbvalue.hxx>
#include <vigra/sized_int.hxx>

#include "cache/cached_file_image.h"
#include "pyramid/expand.h"
#include "pyramid/reduce.h"

namespace pyramid_detail {

// Iterator and accessor types a cached image of Pixel uses, Src and SrcAcc for reading, Dest and
// DestAcc for writing. They have to match what template deduction finds where a pyramid calls
// reduce or expand. A call with other iterator types, such as a mask not held in a cached UInt8
// image, selects a different specialisation, which the extern declarations below do not cover and
// the calling file compiles itself.
template <class Pixel>
struct CachedSteps {
    using Src = vigra::ConstCachedFileImageIterator<Pixel>;
    using SrcAcc = typename vigra::CachedFileImage<Pixel>::ConstAccessor;
    using Dest = vigra::CachedFileImageIterator<Pixel>;
    using DestAcc = typename vigra::CachedFileImage<Pixel>::Accessor;
};

}  // namespace pyramid_detail

// PREFIX selects the form: extern declares the three specialisations and suppresses their implicit
// instantiation, an empty PREFIX defines them. The parameter types follow the long iterator form
// of reduce and expand, in order; for reduce the source alpha comes before the destination. The
// argument-object form of reduce needs no entry, since it is inline and forwards to this one. Use
// it at global scope, without a semicolon, as the expansion ends in one.
#define QUIVEN_PYRAMID_STEPS(PREFIX, LEVEL)                                                                         \
    PREFIX template void reduce(                                                                                    \
        bool, pyramid_detail::CachedSteps<LEVEL>::Src, pyramid_detail::CachedSteps<LEVEL>::Src,                    \
        pyramid_detail::CachedSteps<LEVEL>::SrcAcc, pyramid_detail::CachedSteps<vigra::UInt8>::Src,                \
        pyramid_detail::CachedSteps<vigra::UInt8>::SrcAcc, pyramid_detail::CachedSteps<LEVEL>::Dest,               \
        pyramid_detail::CachedSteps<LEVEL>::Dest, pyramid_detail::CachedSteps<LEVEL>::DestAcc,                     \
        pyramid_detail::CachedSteps<vigra::UInt8>::Dest, pyramid_detail::CachedSteps<vigra::UInt8>::Dest,          \
        pyramid_detail::CachedSteps<vigra::UInt8>::DestAcc);                                                        \
    PREFIX template void expand<true>(bool, pyramid_detail::CachedSteps<LEVEL>::Src,                                \
                                      pyramid_detail::CachedSteps<LEVEL>::Src,                                      \
                                      pyramid_detail::CachedSteps<LEVEL>::SrcAcc,                                   \
                                      pyramid_detail::CachedSteps<LEVEL>::Dest,                                     \
                                      pyramid_detail::CachedSteps<LEVEL>::Dest,                                     \
                                      pyramid_detail::CachedSteps<LEVEL>::DestAcc);                                 \
    PREFIX template void expand<false>(bool, pyramid_detail::CachedSteps<LEVEL>::Src,                               \
                                       pyramid_detail::CachedSteps<LEVEL>::Src,                                     \
                                       pyramid_detail::CachedSteps<LEVEL>::SrcAcc,                                  \
                                       pyramid_detail::CachedSteps<LEVEL>::Dest,                                    \
                                       pyramid_detail::CachedSteps<LEVEL>::Dest,                                    \
                                       pyramid_detail::CachedSteps<LEVEL>::DestAcc);

// Covers scalar and RGB levels of one channel type, so one use yields 2 x 3 = 6 specialisations.
#define QUIVEN_PYRAMID_STEPS_FOR_CHANNEL(PREFIX, CHANNEL) \
    QUIVEN_PYRAMID_STEPS(PREFIX, CHANNEL)                 \
    QUIVEN_PYRAMID_STEPS(PREFIX, vigra::RGBValue<CHANNEL>)

// Each channel type listed here needs one matching use with an empty PREFIX in a single source
// file: with none, callers fail to link. That file includes this header first, so the declaration
// precedes the definition, as C++ requires.
QUIVEN_PYRAMID_STEPS_FOR_CHANNEL(extern, vigra::Int16)
QUIVEN_PYRAMID_STEPS_FOR_CHANNEL(extern, vigra::Int32)
QUIVEN_PYRAMID_STEPS_FOR_CHANNEL(extern, double)

#endif
