// The weight image of one loaded input: exposure, contrast, saturation and entropy terms in
// that order, each where its factor in the settings is greater than zero, each only where the
// input's alpha is set.
#ifndef QUIVEN_WEIGHTS_WEIGHT_MASK_H
#define QUIVEN_WEIGHTS_WEIGHT_MASK_H

#include <algorithm>
#include <memory>
#include <utility>

#include <vigra/rgbvalue.hxx>
#include <vigra/combineimages.hxx>
#include <vigra/transformimage.hxx>
#include <vigra/tuple.hxx>

#include "cache/cached_file_image.h"
#include "cli/settings.h"
#include "io/sample_traits.h"
#include "weights/exposure_saturation.h"
#include "weights/grayscale_accessor.h"
#include "weights/pixel_terms_row.h"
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

namespace weight_detail {

// The terms that one pass applies, in the routine's order; a null term is skipped.
template <class Pixel, class Contrast>
struct Terms {
    const ExposureWeightFunctor<Pixel>* exposure = nullptr;  // replaces the weight
    const ContrastWeightFunctor<Contrast>* contrast = nullptr;
    const vigra::CachedFileImage<Contrast>* contrastImage = nullptr;
    const SaturationWeightFunctor<Pixel>* saturation = nullptr;
    const EntropyWeightFunctor<Pixel>* entropy = nullptr;
    const vigra::CachedFileImage<Pixel>* entropyImage = nullptr;

    bool any() const { return exposure || contrast || saturation || entropy; }
};

// One pass, row by row, over the pixels inside the mask, applying the terms in order.  Each
// term is the same per-pixel operation as in a pass of its own, so fusing passes changes no
// value; it only saves reading and writing the images once per term.
template <class SrcIterator, class SrcAccessor, class MaskIterator, class MaskAccessor, class DestIterator,
          class DestAccessor, class Pixel, class Contrast>
void applyTerms(SrcIterator src_ul, SrcIterator src_lr, SrcAccessor sa, MaskIterator mask_ul, MaskAccessor ma,
                DestIterator dest_ul, DestAccessor da, const Terms<Pixel, Contrast>& terms) {
    const int w = src_lr.x - src_ul.x;
    const int h = src_lr.y - src_ul.y;
    const bool readsSource = terms.exposure != nullptr || terms.saturation != nullptr;
    // Copies of the term pointers, which the compiler then need not reload after every store.
    const ExposureWeightFunctor<Pixel>* const exposure = terms.exposure;
    const ContrastWeightFunctor<Contrast>* const contrast = terms.contrast;
    const SaturationWeightFunctor<Pixel>* const saturation = terms.saturation;
    const EntropyWeightFunctor<Pixel>* const entropy = terms.entropy;
    // 8-bit RGB rows with only the exposure (by the average) and saturation terms go through
    // the vector row kernel, which gives the same bits.
    constexpr bool PlainRows = IsRgbPixel<Pixel>::value && IsPixelTermsChannel<SampleOf<Pixel>>::value &&
                               std::is_same<typename SrcAccessor::value_type, Pixel>::value &&
                               std::is_same<typename MaskAccessor::value_type, vigra::UInt8>::value &&
                               std::is_same<typename DestAccessor::value_type, float>::value &&
                               HasPlainRows<SrcIterator, SrcAccessor>::value &&
                               HasPlainRows<MaskIterator, MaskAccessor>::value &&
                               HasPlainRows<DestIterator, DestAccessor>::value;
    bool pixelTermsRows = false;
    if constexpr (PlainRows) {
        pixelTermsRows = contrast == nullptr && entropy == nullptr &&
                         (exposure == nullptr || exposure->weightBySum() != nullptr);
    }
    for (int y = 0; y < h; ++y) {
        const vigra::Diff2D down(0, y);
        const SrcIterator s = src_ul + down;
        const MaskIterator m = mask_ul + down;
        DestIterator d = dest_ul + down;
        const typename SrcIterator::row_iterator srcRow = readsSource ? s.rowIterator() : nullptr;
        const typename MaskIterator::row_iterator maskRow = m.rowIterator();
        const typename DestIterator::row_iterator destRow = d.rowIterator();
        if constexpr (PlainRows) {
            if (pixelTermsRows) {
                applyPixelTermsRow(srcRow, maskRow, destRow, w, exposure, saturation);
                continue;
            }
        }
        vigra::ConstCachedFileImageIterator<Contrast> c;
        const Contrast* contrastRow = nullptr;
        if (terms.contrast != nullptr) {
            c = terms.contrastImage->upperLeft() + down;
            contrastRow = c.rowIterator();
        }
        vigra::ConstCachedFileImageIterator<Pixel> e;
        const Pixel* entropyRow = nullptr;
        if (terms.entropy != nullptr) {
            e = terms.entropyImage->upperLeft() + down;
            entropyRow = e.rowIterator();
        }
        for (int x = 0; x < w; ++x) {
            if (ma(maskRow + x) == 0) {
                continue;
            }
            float weight = exposure != nullptr ? (*exposure)(sa(srcRow + x)) : da(destRow + x);
            if (contrast != nullptr) {
                weight = (*contrast)(weight, contrastRow[x]);
            }
            if (saturation != nullptr) {
                weight = weight + (*saturation)(sa(srcRow + x));
            }
            if (entropy != nullptr) {
                weight = (*entropy)(weight, entropyRow[x]);
            }
            da.set(weight, destRow + x);
        }
    }
}

}  // namespace weight_detail

// Exposure writes the weight, contrast, saturation and entropy add to it, in that order, each
// where its factor is greater than zero.  A term is applied in the next pass over the weights:
// the exposure and saturation terms join the pass that adds the contrast or the entropy term,
// so the weights are read and written once per statistic rather than once per term.
template <class SrcIterator, class SrcAccessor, class MaskIterator, class MaskAccessor, class DestIterator,
          class DestAccessor>
void computeWeightMask(SrcIterator src_ul, SrcIterator src_lr, SrcAccessor sa, MaskIterator mask_ul, MaskAccessor ma,
                       DestIterator dest_ul, DestAccessor da) {
    typedef typename SrcAccessor::value_type Pixel;
    typedef SampleOf<Pixel> Channel;
    typedef ContrastValueOf<Pixel> Contrast;
    typedef weight_detail::Terms<Pixel, Contrast> Terms;
    const vigra::Diff2D size = src_lr - src_ul;
    const bool entropyOn = WEntropy > 0.0;

    Terms pending;
    std::unique_ptr<ExposureWeightFunctor<Pixel>> exposure;
    if (WExposure > 0.0) {
        // Built first: an invalid projector ends the program before anything is computed.
        exposure = std::make_unique<ExposureWeightFunctor<Pixel>>(GrayscaleAccessor<Pixel>());
        pending.exposure = exposure.get();
    }
    const SaturationWeightFunctor<Pixel> saturation;
    if (WSaturation > 0.0) {
        pending.saturation = &saturation;
    }

    if (WContrast > 0.0) {
        const GrayscaleAccessor<Pixel> gray;
        vigra::CachedFileImage<Contrast> contrast(size.x, size.y);
        computeContrast(src_ul, src_lr, sa, mask_ul, ma, gray, contrast);
        const weight_detail::ContrastWeightFunctor<Contrast> term{WContrast, sampleMaximum<Channel>(),
                                                                 !std::is_floating_point<Channel>::value};
        Terms pass;
        pass.exposure = pending.exposure;
        pass.contrast = &term;
        pass.contrastImage = &contrast;
        pass.saturation = entropyOn ? nullptr : pending.saturation;
        weight_detail::applyTerms(src_ul, src_lr, sa, mask_ul, ma, dest_ul, da, pass);
        pending.exposure = nullptr;
        if (!entropyOn) {
            pending.saturation = nullptr;
        }
    }
    if (entropyOn) {
        vigra::CachedFileImage<Pixel> entropy(size.x, size.y);
        computeEntropy(src_ul, src_lr, sa, mask_ul, ma, entropy);
        const weight_detail::EntropyWeightFunctor<Pixel> term{WEntropy};
        pending.entropy = &term;
        pending.entropyImage = &entropy;
        weight_detail::applyTerms(src_ul, src_lr, sa, mask_ul, ma, dest_ul, da, pending);
        return;
    }
    if (pending.any()) {
        weight_detail::applyTerms(src_ul, src_lr, sa, mask_ul, ma, dest_ul, da, pending);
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
