// The body of the fusion run, included only by the translation units that instantiate it.
//
// Phase 1 loads and weights every input and gathers the weight sum and the union mask; with
// hard masks the weights then become winner-take-all masks; phase 2 blends every input's
// Laplacian pyramid under the Gaussian pyramid of its weight into the result pyramid, which is
// collapsed, converted out of the pyramid format and exported.  Every image is freed as soon
// as it has been consumed, so that its blocks serve the next one.
#ifndef QUIVEN_FUSION_FUSE_IMAGES_IMPL_H
#define QUIVEN_FUSION_FUSE_IMAGES_IMPL_H

#include <iostream>
#include <list>
#include <memory>
#include <string>
#include <type_traits>
#include <utility>
#include <vector>

#include <vigra/sized_int.hxx>

#include "cache/cached_file_image.h"
#include "cache/cached_file_image_director.h"
#include "cli/settings.h"
#include "fusion/fuse_images.h"
#include "fusion/fusion_steps.h"
#include "fusion/hard_mask.h"
#include "fusion/level_weighting.h"
#include "fusion/mask_files.h"
#include "io/ciecam.h"
#include "io/export_result.h"
#include "io/from_pyramid.h"
#include "io/load_image.h"
#include "io/pyramid_format.h"
#include "io/sample_traits.h"
#include "pyramid/image_pyramid.h"
#include "pyramid/laplacian_pyramid.h"
#include "pyramid/pyramid_levels.h"
#include "weights/weight_mask.h"

namespace fusion_detail {

template <class PixelType>
struct InputTriple {
    std::unique_ptr<vigra::CachedFileImage<PixelType>> image;
    std::unique_ptr<vigra::CachedFileImage<vigra::UInt8>> alpha;
    std::unique_ptr<vigra::CachedFileImage<float>> weight;
};

// The weight-pyramid value of the full weight 255.
template <class WeightLevel>
constexpr double maxWeightOf() {
    return std::is_same<WeightLevel, vigra::Int16>::value ? 255.0 * 128.0 : 255.0 * 32768.0;
}

// Level 0 of the collapsed result into the output image where the mask is set.  The one place
// where the colour space of RGB runs is undone.
template <class Level, class PixelType>
void convertResultFromPyramid(const vigra::CachedFileImage<Level>& level0,
                              const vigra::CachedFileImage<vigra::UInt8>& mask,
                              vigra::CachedFileImage<PixelType>& output) {
    if constexpr (PixelBands<PixelType>::count == 3) {
        // Back from CIECAM02 space with -c, else the plain conversion.
        ciecamToRgbIf(vigra::srcImageRange(level0), vigra::srcImage(mask), vigra::destImage(output));
    } else {
        convertFromPyramidIf(vigra::srcImageRange(level0), vigra::srcImage(mask), vigra::destImage(output));
    }
}

}  // namespace fusion_detail

template <typename PixelType>
void fuseImages(const ImageInfoList& imageInfoList, const InputNameList& inputNameList,
                const vigra::Rect2D& outputBox, vigra::ImageExportInfo& outputInfo, const MaskFileRules& maskFiles) {
    using ImageType = vigra::CachedFileImage<PixelType>;
    using AlphaType = vigra::CachedFileImage<vigra::UInt8>;
    using WeightType = vigra::CachedFileImage<float>;
    using Level = typename PyramidPixel<PixelType>::type;
    using WeightLevel = typename WeightPyramidValue<PixelType>::type;
    using Sample = typename PixelBands<PixelType>::Sample;
    using fusion_detail::InputTriple;

    const vigra::Diff2D size(outputBox.width(), outputBox.height());
    std::unique_ptr<WeightType> normImage(new WeightType(size, 0.0f));
    std::unique_ptr<AlphaType> unionMask(new AlphaType(size, 0));
    std::list<ImageInfo*> pending(imageInfoList.begin(), imageInfoList.end());
    const std::vector<std::string> names(inputNameList.begin(), inputNameList.end());
    const bool wraparound = WrapAround != WrapNone;

    // Phase 1: load and weight every input.
    std::list<InputTriple<PixelType>> inputs;
    for (unsigned index = 0; !pending.empty(); ++index) {
        vigra::Rect2D boundingBox;
        const std::pair<ImageType*, AlphaType*> loaded =
            assembleNextImage<ImageType, AlphaType>(pending, outputBox, boundingBox);
        InputTriple<PixelType> triple;
        triple.image.reset(loaded.first);
        triple.alpha.reset(loaded.second);
        triple.weight.reset(new WeightType(size, 0.0f));
        computeWeightMask(vigra::srcImageRange(*triple.image), vigra::srcImage(*triple.alpha),
                          vigra::destImage(*triple.weight));
        if (SaveMasks) {
            const std::string mask =
                checkedMaskName(SoftMaskTemplate, index, names, maskFiles, " with soft mask file");
            saveMask(mask, *triple.weight, "soft");
        }
        fusion_detail::gatherWeightAndAlpha(*triple.alpha, *triple.weight, *unionMask, *normImage);
        if (Verbose >= 5) {
            fusion_detail::reportLoadingStatistics(index, *triple.image, *triple.alpha, *triple.weight, *normImage);
        }
        inputs.push_back(std::move(triple));
    }
    const unsigned n = static_cast<unsigned>(inputs.size());

    if (UseHardMask) {
        std::vector<WeightType*> weights;
        weights.reserve(n);
        for (InputTriple<PixelType>& triple : inputs) weights.push_back(triple.weight.get());
        createHardMask(weights, names, maskFiles, normImage->width(), normImage->height());
    }

    vigra::Rect2D roi;
    const unsigned levels = computePyramidLevels<Sample>(outputBox, outputBox, outputBox, roi, wraparound);

    // Phase 2: blend every input into the result pyramid, in input order.
    std::unique_ptr<ImagePyramid<Level>> result;
    while (!inputs.empty()) {
        InputTriple<PixelType> triple = std::move(inputs.front());
        inputs.pop_front();
        std::unique_ptr<ImagePyramid<Level>> laplacian =
            buildLaplacianPyramid(levels, wraparound, vigra::srcImageRange(*triple.image),
                                  vigra::srcImage(*triple.alpha));
        triple.image.reset();
        triple.alpha.reset();
        if (!UseHardMask) {
            normalizeWeights(*triple.weight, *normImage, n);
        }
        std::unique_ptr<ImagePyramid<WeightLevel>> weightPyramid = buildWeightPyramid<WeightLevel>(
            levels, wraparound, vigra::srcImageRange(*triple.weight), vigra::srcImage(*unionMask));
        triple.weight.reset();
        const double maxWeight = fusion_detail::maxWeightOf<WeightLevel>();
        if (!result) {
            // The first input's weighted pyramid becomes the result, without a copy.
            for (size_t i = 0; i < weightPyramid->size(); ++i) {
                scaleLevelByWeight(*(*laplacian)[i], *(*weightPyramid)[i], maxWeight);
                (*weightPyramid)[i].reset();
            }
            result = std::move(laplacian);
        } else {
            // Weighting and accumulation in one pass per level; each level is freed as soon as
            // it has been added.
            for (size_t i = 0; i < laplacian->size(); ++i) {
                accumulateScaledLevel(*(*result)[i], *(*laplacian)[i], *(*weightPyramid)[i], maxWeight);
                (*weightPyramid)[i].reset();
                (*laplacian)[i].reset();
            }
            laplacian.reset();
        }
        weightPyramid.reset();
    }
    normImage.reset();

    // Output: collapse, convert level 0 where the union mask is set, export.
    collapsePyramid(wraparound, *result);
    std::unique_ptr<ImageType> output(new ImageType(size, PixelType()));
    fusion_detail::convertResultFromPyramid(*(*result)[0], *unionMask, *output);
    for (auto& level : *result) level.reset();
    result.reset();
    narrowAndExportResult(outputInfo, std::make_pair(output.get(), unionMask.get()));
    output.reset();
    unionMask.reset();
}

#define QUIVEN_INSTANTIATE_FUSION(PixelType)                                                  \
    template void fuseImages<PixelType>(const ImageInfoList&, const InputNameList&, \
                                        const vigra::Rect2D&, vigra::ImageExportInfo&, const MaskFileRules&);

#endif
