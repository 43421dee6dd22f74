// The weight image of one loaded input: exposure, contrast, saturation and entropy terms in
// that order, each where its factor in the settings is greater than zero, each only where the
// input's alpha is set.
#ifndef QUIVEN_WEIGHTS_WEIGHT_MASK_H
#define QUIVEN_WEIGHTS_WEIGHT_MASK_H

#include <algorithm>
#include <utility>

#include <vigra/rgbvalue.hxx>
#include <vigra/combineimages.hxx>
#include <vigra/transformimage.hxx>
#include <vigra/tuple.hxx>

#include "cache/cached_file_image.h"
#include "cli/settings.h"
#include "weights/exposure_saturation.h"
#include "weights/grayscale_accessor.h"
#include "weights/weight_steps.h"
#include "weights/weight_traits.h"

namespace weight_detail {

// weight + float(factor × c / D) of a contrast value c; without the division for the
// floating-point types, whose M is 1.
template <class Contrast>
struct ContrastWeightFunctor {
    double weight;
    double divisor;
    bool divide;
    float operator()(float w, Contrast c) const {
        const double term = divide ? weight * static_cast<double>(c) / divisor : weight * static_cast<double>(c);
        return w + static_cast<float>(term);
    }
};

template <class Pixel>
struct AddSaturation {
    SaturationWeightFunctor<Pixel> saturation;
    float operator()(float w, const Pixel& p) const { return w + saturation(p); }
};

// weight + float(factor × e), e the smallest channel of the entropy pixel; a DOUBLE e is
// rounded to single precision first.
template <class Pixel>
struct EntropyWeightFunctor {
    double weight;
    float operator()(float w, const Pixel& p) const {
        typedef SampleOf<Pixel> Channel;
        Channel e;
        if constexpr (IsRgbPixel<Pixel>::value) {
            e = std::min(p.red(), std::min(p.green(), p.blue()));
        } else {
            e = p;
        }
        double value = static_cast<double>(e);
        if constexpr (std::is_same<Channel, double>::value) {
            value = static_cast<double>(static_cast<float>(e));
        }
        return w + static_cast<float>(weight * value);
    }
};

}  // namespace weight_detail

template <class SrcIterator, class SrcAccessor, class MaskIterator, class MaskAccessor, class DestIterator,
          class DestAccessor>
void computeWeightMask(SrcIterator src_ul, SrcIterator src_lr, SrcAccessor sa, MaskIterator mask_ul, MaskAccessor ma,
                       DestIterator dest_ul, DestAccessor da) {
    typedef typename SrcAccessor::value_type Pixel;
    typedef SampleOf<Pixel> Channel;
    typedef ContrastValueOf<Pixel> Contrast;
    const vigra::Diff2D size = src_lr - src_ul;
    const DestIterator dest_lr = dest_ul + size;

    if (WExposure > 0.0) {
        const GrayscaleAccessor<Pixel> gray;
        vigra::transformImageIf(src_ul, src_lr, sa, mask_ul, ma, dest_ul, da, ExposureWeightFunctor<Pixel>(gray));
    }
    if (WContrast > 0.0) {
        const GrayscaleAccessor<Pixel> gray;
        vigra::CachedFileImage<Contrast> contrast(size.x, size.y);
        computeContrast(src_ul, src_lr, sa, mask_ul, ma, gray, contrast);
        const weight_detail::ContrastWeightFunctor<Contrast> term{WContrast, sampleMaximum<Channel>(),
                                                                 !std::is_floating_point<Channel>::value};
        vigra::combineTwoImagesIf(dest_ul, dest_lr, da, contrast.upperLeft(), contrast.accessor(), mask_ul, ma, dest_ul,
                                  da, term);
    }
    if (WSaturation > 0.0) {
        vigra::combineTwoImagesIf(dest_ul, dest_lr, da, src_ul, sa, mask_ul, ma, dest_ul, da,
                                  weight_detail::AddSaturation<Pixel>{SaturationWeightFunctor<Pixel>()});
    }
    if (WEntropy > 0.0) {
        vigra::CachedFileImage<Pixel> entropy(size.x, size.y);
        computeEntropy(src_ul, src_lr, sa, mask_ul, ma, entropy);
        vigra::combineTwoImagesIf(dest_ul, dest_lr, da, entropy.upperLeft(), entropy.accessor(), mask_ul, ma, dest_ul,
                                  da, weight_detail::EntropyWeightFunctor<Pixel>{WEntropy});
    }
}

template <class SrcIterator, class SrcAccessor, class MaskIterator, class MaskAccessor, class DestIterator,
          class DestAccessor>
inline void computeWeightMask(vigra::triple<SrcIterator, SrcIterator, SrcAccessor> src,
                              std::pair<MaskIterator, MaskAccessor> mask, std::pair<DestIterator, DestAccessor> weight) {
    computeWeightMask(src.first, src.second, src.third, mask.first, mask.second, weight.first, weight.second);
}

// The instances for cached images are compiled once each, in weight_mask_*.cpp.
#define QUIVEN_WEIGHT_MASK_INSTANCE(PREFIX, PIXEL)                                                                   \
    PREFIX template void computeWeightMask(                                                                          \
        vigra::ConstCachedFileImageIterator<PIXEL>, vigra::ConstCachedFileImageIterator<PIXEL>,                      \
        vigra::CachedFileImage<PIXEL>::ConstAccessor, vigra::ConstCachedFileImageIterator<vigra::UInt8>,             \
        vigra::CachedFileImage<vigra::UInt8>::ConstAccessor, vigra::CachedFileImageIterator<float>,                  \
        vigra::CachedFileImage<float>::Accessor);

#define QUIVEN_WEIGHT_MASK_INSTANCES(PREFIX, CHANNEL) \
    QUIVEN_WEIGHT_MASK_INSTANCE(PREFIX, CHANNEL)      \
    QUIVEN_WEIGHT_MASK_INSTANCE(PREFIX, vigra::RGBValue<CHANNEL>)

QUIVEN_WEIGHT_MASK_INSTANCES(extern, vigra::UInt8)
QUIVEN_WEIGHT_MASK_INSTANCES(extern, vigra::Int8)
QUIVEN_WEIGHT_MASK_INSTANCES(extern, vigra::UInt16)
QUIVEN_WEIGHT_MASK_INSTANCES(extern, vigra::Int16)
QUIVEN_WEIGHT_MASK_INSTANCES(extern, vigra::UInt32)
QUIVEN_WEIGHT_MASK_INSTANCES(extern, vigra::Int32)
QUIVEN_WEIGHT_MASK_INSTANCES(extern, float)
QUIVEN_WEIGHT_MASK_INSTANCES(extern, double)

#endif
