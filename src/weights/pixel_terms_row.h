// The exposure and saturation terms of one row of 8-bit RGB pixels on plain arrays, several
// pixels at a time.  These two terms take most of a default weight pass; the tables of the
// functors cost a division per pixel (exposure) and a lookup in a table far larger than the
// first-level cache (saturation).  The row gives every pixel the bits the functors give it.
#ifndef QUIVEN_WEIGHTS_PIXEL_TERMS_ROW_H
#define QUIVEN_WEIGHTS_PIXEL_TERMS_ROW_H

#include <vigra/rgbvalue.hxx>
#include <vigra/sized_int.hxx>

#include "weights/exposure_saturation.h"

namespace weight_detail {

// The channel types whose RGB rows the kernel takes.
template <class Channel>
struct IsPixelTermsChannel
    : std::integral_constant<bool, std::is_same<Channel, vigra::UInt8>::value ||
                                       std::is_same<Channel, vigra::Int8>::value> {};

// For every x below width with mask[x] != 0:
//   dest[x] = (exposure ? exposure(src[x]) : dest[x]) + (saturation ? saturation(src[x]) : nothing);
// the other pixels keep dest[x].  The exposure functor, when given, must have weightBySum(),
// that is, project by the average.  Runs on platform::vectorPath().
template <class Channel>
void applyPixelTermsRow(const vigra::RGBValue<Channel>* src, const vigra::UInt8* mask, float* dest, int width,
                        const ExposureWeightFunctor<vigra::RGBValue<Channel>>* exposure,
                        const SaturationWeightFunctor<vigra::RGBValue<Channel>>* saturation);

extern template void applyPixelTermsRow(const vigra::RGBValue<vigra::UInt8>*, const vigra::UInt8*, float*, int,
                                        const ExposureWeightFunctor<vigra::RGBValue<vigra::UInt8>>*,
                                        const SaturationWeightFunctor<vigra::RGBValue<vigra::UInt8>>*);
extern template void applyPixelTermsRow(const vigra::RGBValue<vigra::Int8>*, const vigra::UInt8*, float*, int,
                                        const ExposureWeightFunctor<vigra::RGBValue<vigra::Int8>>*,
                                        const SaturationWeightFunctor<vigra::RGBValue<vigra::Int8>>*);

}  // namespace weight_detail

#endif
