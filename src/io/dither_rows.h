// The conversion out of the pyramid for the common sample types, on vector lanes: fixed-point
// levels (16-bit into 8-bit samples, 32-bit into 16-bit ones), gray or RGB, with the dithering
// and draw order of the scalar conversion in io/from_pyramid.h, whose results it gives.
#ifndef QUIVEN_IO_DITHER_ROWS_H
#define QUIVEN_IO_DITHER_ROWS_H

#include <cstdint>

#include <vigra/sized_int.hxx>

namespace dither_detail {

// The rows run on the process-wide vector path (platform/vector_path.h).

// The number of draws that the values of the n pixels at s (bands samples each, 1 or 3) take
// where the mask byte of their pixel is non-zero.
unsigned countDraws(const vigra::Int16* s, const vigra::UInt8* m, int n, int bands);
unsigned countDraws(const vigra::Int32* s, const vigra::UInt8* m, int n, int bands);

// The number of words after the last draw that convertDrawn may read (and not use).
constexpr int drawPadding = 24;

// The n pixels at s into d where their mask byte is non-zero (other pixels of d untouched),
// the values that draw taking the draws from next in order; returns next past the draws taken.
// The draws must be followed by drawPadding readable words.
const std::uint32_t* convertDrawn(const vigra::Int16* s, const vigra::UInt8* m, vigra::UInt8* d, int n, int bands,
                                  const std::uint32_t* next);
const std::uint32_t* convertDrawn(const vigra::Int32* s, const vigra::UInt8* m, vigra::UInt16* d, int n, int bands,
                                  const std::uint32_t* next);

}  // namespace dither_detail

#endif
