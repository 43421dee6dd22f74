// Gaussian pyramids of images and of weight images.
//
// Level 0 is the whole source converted into the pyramid number format; every further level is
// the masked reduce of the one before it.  The alphas of the levels exist only while the
// pyramid is built: level 1 is reduced under the caller's mask, each later level under the
// alpha that the previous reduce wrote, and at most two alphas exist at a time.
#ifndef QUIVEN_PYRAMID_GAUSSIAN_PYRAMID_H
#define QUIVEN_PYRAMID_GAUSSIAN_PYRAMID_H

#include <iostream>
#include <memory>
#include <utility>

#include <vigra/sized_int.hxx>
#include <vigra/utilities.hxx>

#include "cache/cached_file_image.h"
#include "cli/settings.h"
#include "io/ciecam.h"
#include "io/pyramid_format.h"
#include "io/sample_traits.h"
#include "pyramid/image_pyramid.h"
#include "pyramid/pyramid_instances.h"
#include "pyramid/reduce.h"
#include "pyramid/weight_rows.h"

namespace pyramid_detail {

struct ImageToPyramid {
    template <class SrcIter, class SrcAcc, class DestIter, class DestAcc>
    void operator()(SrcIter sul, SrcIter slr, SrcAcc sa, DestIter dul, DestAcc da) const
    {
        if constexpr (PixelBands<typename SrcAcc::value_type>::count == 3) {
            // Into CIECAM02 space with -c, else the plain conversion per channel.
            rgbToCiecam(sul, slr, sa, dul, da);
        } else {
            convertToPyramid(sul, slr, sa, dul, da);
        }
    }
};

struct WeightToPyramid {
    template <class SrcIter, class SrcAcc, class DestIter, class DestAcc>
    void operator()(SrcIter sul, SrcIter slr, SrcAcc sa, DestIter dul, DestAcc da) const
    {
        weightRowsToPyramid(sul, slr, sa, dul, da);
    }
};

// While it lives, the blocks of a new image that a step writes in full, row by row and without
// reading it, come into memory unfilled: the step overwrites every pixel of a block before it
// leaves the block's rows, so the fill would only be overwritten.
template <class Image>
class WrittenInFull {
public:
    explicit WrittenInFull(Image& image) : image_(image) { image_.setFillSkipped(true); }
    ~WrittenInFull() { image_.setFillSkipped(false); }
    WrittenInFull(const WrittenInFull&) = delete;
    WrittenInFull& operator=(const WrittenInFull&) = delete;

private:
    Image& image_;
};

template <class Level, class SrcIter, class SrcAcc, class MaskIter, class MaskAcc, class Convert>
std::unique_ptr<ImagePyramid<Level>> buildGaussianPyramidWith(unsigned numLevels, bool wraparound, SrcIter sul,
                                                              SrcIter slr, SrcAcc sa, MaskIter mul, MaskAcc ma,
                                                              Convert convert)
{
    using LevelImage = vigra::CachedFileImage<Level>;
    using AlphaImage = vigra::CachedFileImage<vigra::UInt8>;

    auto pyramid = std::make_unique<ImagePyramid<Level>>();
    int w = slr.x - sul.x;
    int h = slr.y - sul.y;
    pyramid->push_back(std::make_unique<LevelImage>(w, h));
    {
        // Both conversions write every pixel of level 0.
        const WrittenInFull<LevelImage> written(*pyramid->back());
        convert(sul, slr, sa, pyramid->back()->upperLeft(), pyramid->back()->accessor());
    }

    if (Verbose >= 2) {
        std::cerr << CommandName << ": info: generating Gaussian pyramid:  g0" << std::flush;
    }
    std::unique_ptr<AlphaImage> previousAlpha;
    for (unsigned l = 1; l < numLevels; ++l) {
        if (Verbose >= 2) {
            std::cerr << " g" << l << std::flush;
        }
        w = (w + 1) >> 1;
        h = (h + 1) >> 1;
        auto level = std::make_unique<LevelImage>(w, h);
        auto alpha = std::make_unique<AlphaImage>(w, h);
        const LevelImage& previous = *pyramid->back();
        {
            // Reduce writes every pixel of the level and of its alpha, transparent ones as 0.
            const WrittenInFull<LevelImage> levelWritten(*level);
            const WrittenInFull<AlphaImage> alphaWritten(*alpha);
            if (previousAlpha) {
                reduce(wraparound, vigra::srcImageRange(previous), vigra::destImageRange(*level),
                       vigra::destImageRange(*alpha), vigra::srcImage(*previousAlpha));
            } else {
                reduce(wraparound, vigra::srcImageRange(previous), vigra::destImageRange(*level),
                       vigra::destImageRange(*alpha), std::make_pair(mul, ma));
            }
        }
        pyramid->push_back(std::move(level));
        previousAlpha = std::move(alpha);  // frees the alpha of the level before
    }
    previousAlpha.reset();
    if (Verbose >= 2) {
        std::cerr << std::endl;
    }
    return pyramid;
}

}  // namespace pyramid_detail

// Gaussian pyramid of an image under its mask (8-bit, non-zero inside), in the pyramid number
// format of the image's pixel type; max(numLevels, 1) levels, owned by the caller.
template <class SrcIter, class SrcAcc, class MaskIter, class MaskAcc>
std::unique_ptr<ImagePyramid<typename PyramidPixel<typename SrcAcc::value_type>::type>>
buildGaussianPyramid(unsigned numLevels, bool wraparound, SrcIter sul, SrcIter slr, SrcAcc sa, MaskIter mul,
                     MaskAcc ma)
{
    using Level = typename PyramidPixel<typename SrcAcc::value_type>::type;
    return pyramid_detail::buildGaussianPyramidWith<Level>(numLevels, wraparound, sul, slr, sa, mul, ma,
                                                           pyramid_detail::ImageToPyramid());
}

template <class SrcIter, class SrcAcc, class MaskIter, class MaskAcc>
inline std::unique_ptr<ImagePyramid<typename PyramidPixel<typename SrcAcc::value_type>::type>>
buildGaussianPyramid(unsigned numLevels, bool wraparound, vigra::triple<SrcIter, SrcIter, SrcAcc> src,
                     std::pair<MaskIter, MaskAcc> mask)
{
    return buildGaussianPyramid(numLevels, wraparound, src.first, src.second, src.third, mask.first, mask.second);
}

// Gaussian pyramid of a weight image (32-bit float, 0 to 255) under the union mask, with levels
// of WeightLevel: vigra::Int16 (weight x 128) for 8-bit working types, vigra::Int32
// (weight x 32768) for all others (WeightPyramidValue<Pixel>::type).
template <class WeightLevel, class SrcIter, class SrcAcc, class MaskIter, class MaskAcc>
std::unique_ptr<ImagePyramid<WeightLevel>> buildWeightPyramid(unsigned numLevels, bool wraparound, SrcIter sul,
                                                              SrcIter slr, SrcAcc sa, MaskIter mul, MaskAcc ma)
{
    return pyramid_detail::buildGaussianPyramidWith<WeightLevel>(numLevels, wraparound, sul, slr, sa, mul, ma,
                                                                 pyramid_detail::WeightToPyramid());
}

template <class WeightLevel, class SrcIter, class SrcAcc, class MaskIter, class MaskAcc>
inline std::unique_ptr<ImagePyramid<WeightLevel>> buildWeightPyramid(unsigned numLevels, bool wraparound,
                                                                     vigra::triple<SrcIter, SrcIter, SrcAcc> src,
                                                                     std::pair<MaskIter, MaskAcc> mask)
{
    return buildWeightPyramid<WeightLevel>(numLevels, wraparound, src.first, src.second, src.third, mask.first,
                                           mask.second);
}

#endif
