// The contrast and entropy steps of the weight computation, and their small functors.
#ifndef QUIVEN_WEIGHTS_WEIGHT_STEPS_H
#define QUIVEN_WEIGHTS_WEIGHT_STEPS_H

#include <cmath>
#include <limits>
#include <type_traits>

#include <vigra/rgbvalue.hxx>
#include <vigra/combineimages.hxx>
#include <vigra/transformimage.hxx>

#include "cache/cached_file_image.h"
#include "cli/settings.h"
#include "io/clamped_round.h"
#include "weights/contrast_filters.h"
#include "weights/grayscale_accessor.h"
#include "weights/local_entropy.h"
#include "weights/local_stddev.h"
#include "weights/weight_traits.h"

// A limit given as a real number, converted into a sample or contrast type: integers truncated
// toward zero and saturated (through clampedRound, so NaN gives 0), float rounded to nearest,
// double unchanged.
template <class T>
inline T convertLimit(double x) {
    if constexpr (std::is_floating_point<T>::value) {
        return static_cast<T>(x);
    } else {
        return clampedRound<T>(std::trunc(x));
    }
}

// x at or below lower gives lowerValue, else at or above upper gives upperValue, else x;
// an RGB triple channel by channel against the same channel of the four values.  A non-finite
// sample stays as it is, so that the windows behind the cut still leave it out.
template <class T>
class ClampFunctor {
public:
    ClampFunctor(T lower_, T lowerValue_, T upper_, T upperValue_)
        : lower(lower_), upper(upper_), lowerValue(lowerValue_), upperValue(upperValue_) {}

    T operator()(const T& x) const {
        return PixelBands<T>::make([&](int c) {
            const auto v = PixelBands<T>::get(x, c);
            if (!countsAsSample(v)) return v;
            if (v <= PixelBands<T>::get(lower, c)) return PixelBands<T>::get(lowerValue, c);
            if (v >= PixelBands<T>::get(upper, c)) return PixelBands<T>::get(upperValue, c);
            return v;
        });
    }

    T lower;
    T upper;
    T lowerValue;
    T upperValue;
};

// The edge response where it reaches the threshold, else the deviation scaled down.
template <class Contrast>
class CurvatureSelectFunctor {
public:
    CurvatureSelectFunctor(Contrast threshold_, double edgeFactor_, double contrastFactor_)
        : threshold(threshold_), edgeFactor(edgeFactor_), contrastFactor(contrastFactor_) {}

    Contrast operator()(const Contrast& e, const Contrast& d) const {
        const double r = e >= threshold ? static_cast<double>(e) * edgeFactor : static_cast<double>(d) * contrastFactor;
        return toSample<Contrast>(r);
    }

    Contrast threshold;
    double edgeFactor;
    double contrastFactor;
};

// Fills contrast (all 0 on entry) with the contrast measure of the source inside the mask:
// the local deviation, or with a positive edge scale the edge response and the minimum
// curvature rule.
template <class SrcIterator, class SrcAccessor, class MaskIterator, class MaskAccessor, class Pixel, class Contrast>
void computeContrast(SrcIterator src_ul, SrcIterator src_lr, SrcAccessor, MaskIterator mask_ul, MaskAccessor ma,
                     const GrayscaleAccessor<Pixel>& projector, vigra::CachedFileImage<Contrast>& contrast) {
    static_assert(std::is_same<Contrast, ContrastValueOf<Pixel>>::value, "contrast value type expected");
    const int w = src_lr.x - src_ul.x;
    const int h = src_lr.y - src_ul.y;
    const vigra::Size2D window(ContrastWindowSize, ContrastWindowSize);
    if (!(FilterConfig.edgeScale > 0.0)) {
        localStdDevIf(src_ul, src_lr, mask_ul, ma, contrast.upperLeft(), contrast.accessor(), projector, window);
        return;
    }

    const GrayValueAccessor<Pixel, Contrast> gray(projector);
    vigra::CachedFileImage<Contrast> edge(w, h);
    if (FilterConfig.lceScale > 0.0) {
        vigra::CachedFileImage<Contrast> sharpened(w, h);
        bandedGaussianSharpening(src_ul, src_lr, gray, sharpened.upperLeft(), sharpened.accessor(),
                                 FilterConfig.lceFactor, FilterConfig.lceScale);
        const vigra::CachedFileImage<Contrast>& source = sharpened;
        bandedAbsoluteLaplacianOfGaussian(source.upperLeft(), source.lowerRight(), source.accessor(), edge.upperLeft(),
                                          edge.accessor(), FilterConfig.edgeScale);
    } else {
        bandedAbsoluteLaplacianOfGaussian(src_ul, src_lr, gray, edge.upperLeft(), edge.accessor(),
                                          FilterConfig.edgeScale);
    }

    const double M = sampleMaximum<SampleOf<Pixel>>();
    const double mc = MinCurvature.isPercentage ? MinCurvature.value * M / 100.0 : MinCurvature.value;
    const vigra::CachedFileImage<Contrast>& edges = edge;
    if (mc <= 0.0) {
        const Contrast largest = std::numeric_limits<Contrast>::max();
        const ClampFunctor<Contrast> cut(convertLimit<Contrast>(-mc), Contrast(0), largest, largest);
        vigra::transformImageIf(edges.upperLeft(), edges.lowerRight(), edges.accessor(), mask_ul, ma,
                                contrast.upperLeft(), contrast.accessor(), cut);
    } else {
        vigra::CachedFileImage<Contrast> deviation(w, h);
        localStdDevIf(src_ul, src_lr, mask_ul, ma, deviation.upperLeft(), deviation.accessor(), projector, window);
        const vigra::CachedFileImage<Contrast>& deviations = deviation;
        const CurvatureSelectFunctor<Contrast> select(convertLimit<Contrast>(mc), 1.0, mc / M);
        vigra::combineTwoImagesIf(edges.upperLeft(), edges.lowerRight(), edges.accessor(), deviations.upperLeft(),
                                  deviations.accessor(), mask_ul, ma, contrast.upperLeft(), contrast.accessor(), select);
    }
}

// Fills entropy (all 0 on entry) with the local entropy of the source inside the mask, of the
// source as it is or, when the cut-offs do not span the whole range, of a copy whose samples
// at or below the lower cut-off are 0 and at or above the upper one M.
template <class SrcIterator, class SrcAccessor, class MaskIterator, class MaskAccessor, class Pixel>
void computeEntropy(SrcIterator src_ul, SrcIterator src_lr, SrcAccessor sa, MaskIterator mask_ul, MaskAccessor ma,
                    vigra::CachedFileImage<Pixel>& entropy) {
    typedef SampleOf<Pixel> Sample;
    const vigra::Size2D window(EntropyWindowSize, EntropyWindowSize);
    const double M = sampleMaximum<Sample>();
    const double L = EntropyLowerCutoff.value;
    const double U = EntropyUpperCutoff.value;
    const bool plain = L <= 0.0 && (EntropyUpperCutoff.isPercentage ? U >= 100.0 : U >= M);
    if (plain) {
        localEntropyIf(src_ul, src_lr, sa, mask_ul, ma, entropy.upperLeft(), entropy.accessor(), window);
        return;
    }

    const double lower = EntropyLowerCutoff.isPercentage ? L * M / 100.0 : L;
    const double upper = EntropyUpperCutoff.isPercentage ? U * M / 100.0 : U;
    const auto uniform = [](Sample s) { return PixelBands<Pixel>::make([s](int) { return s; }); };
    const ClampFunctor<Pixel> cut(uniform(convertLimit<Sample>(lower)), uniform(Sample(0)),
                                  uniform(convertLimit<Sample>(upper)), uniform(static_cast<Sample>(M)));
    const int w = src_lr.x - src_ul.x;
    const int h = src_lr.y - src_ul.y;
    vigra::CachedFileImage<Pixel> clamped(w, h);
    vigra::transformImage(src_ul, src_lr, sa, clamped.upperLeft(), clamped.accessor(), cut);
    localEntropyIf(clamped.upperLeft(), clamped.lowerRight(), clamped.accessor(), mask_ul, ma, entropy.upperLeft(),
                   entropy.accessor(), window);
}

#endif
