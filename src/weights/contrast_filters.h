// The edge filters of the contrast measure: Gaussian sharpening and the magnitude of the
// Laplacian of Gaussian, computed by VIGRA's separable convolutions with VIGRA's kernels and in
// VIGRA's order of operations, but band by band: a band of output rows is convolved from the
// source rows it needs plus the kernel radius above and below, so no image-sized scratch is
// held in ordinary memory and every cached image is read and written row by row.  A row of a
// band lies at least one radius inside the band's rows, or at the image's own edge, so each
// convolution sum is the one that the whole-image filter forms.
#ifndef QUIVEN_WEIGHTS_CONTRAST_FILTERS_H
#define QUIVEN_WEIGHTS_CONTRAST_FILTERS_H

#include <algorithm>
#include <cmath>
#include <type_traits>

#include <vigra/basicimage.hxx>
#include <vigra/numerictraits.hxx>
#include <vigra/separableconvolution.hxx>

#include "cli/diagnostics.h"
#include "io/clamped_round.h"
#include "weights/weight_traits.h"

namespace contrast_detail {

// Output rows per band; the band buffers hold these plus twice the kernel radius.
const int bandRows = 32;

template <class Kernel>
int kernelRadius(const Kernel& k) {
    return std::max(k.right(), -k.left());
}

// Calls convolveBand(a, b, y0, y1) for consecutive bands of output rows [y0, y1) that cover
// the image; [a, b) are the source rows each band needs.
template <class Band>
void forEachBand(int h, int radius, Band convolveBand) {
    const int rows = std::max(bandRows, 2 * radius + 1);
    for (int y0 = 0; y0 < h; y0 += rows) {
        const int y1 = std::min(h, y0 + rows);
        convolveBand(std::max(0, y0 - radius), std::min(h, y1 + radius), y0, y1);
    }
}

}  // namespace contrast_detail

// |Lxx + Lyy| in the contrast value type: the magnitude of the unconverted sum, then clamped and
// rounded for integers; float sums are rounded to float before the magnitude is taken.
//
// A non-finite sample anywhere in a filter window makes every sum over that window non-finite
// (a NaN or an infinity survives every product, also by a zero coefficient, and every
// addition), so a non-finite sum marks exactly the pixels whose window holds such a sample,
// with the sharpening's window too when it ran first.  Their response counts for nothing: 0.
template <class Contrast, class Tmp>
inline Contrast absoluteLaplacian(Tmp lxx, Tmp lyy) {
    const Tmp sum = lxx + lyy;
    if constexpr (std::is_floating_point<Contrast>::value) {
        if (!countsAsSample(sum)) {
            return Contrast(0);
        }
        return static_cast<Contrast>(std::fabs(sum));
    } else {
        return clampedRound<Contrast>(std::fabs(static_cast<double>(sum)));
    }
}

// (1 + factor) × source − factor × (source smoothed by a Gaussian of the given scale), into the
// destination's type (integers by clampedRound).
template <class SrcIterator, class SrcAccessor, class DestIterator, class DestAccessor>
void bandedGaussianSharpening(SrcIterator src_ul, SrcIterator src_lr, SrcAccessor sa, DestIterator dest_ul,
                              DestAccessor da, double factor, double scale) {
    typedef typename vigra::NumericTraits<typename SrcAccessor::value_type>::RealPromote Tmp;
    typedef typename DestAccessor::value_type Dest;
    checkPrecondition(factor >= 0.0, "gaussianSharpening(): amount of sharpening must be >= 0");
    checkPrecondition(scale >= 0.0, "gaussianSharpening(): scale parameter should be >= 0.");

    vigra::Kernel1D<double> smooth;
    smooth.initGaussian(scale);
    smooth.setBorderTreatment(vigra::BORDER_TREATMENT_REFLECT);
    const int w = src_lr.x - src_ul.x;
    const int h = src_lr.y - src_ul.y;
    const int radius = contrast_detail::kernelRadius(smooth);
    const int bufferRows = std::min(h, std::max(contrast_detail::bandRows, 2 * radius + 1) + 2 * radius);
    vigra::BasicImage<Tmp> across(w, bufferRows), smoothed(w, bufferRows);

    contrast_detail::forEachBand(h, radius, [&](int a, int b, int y0, int y1) {
        const vigra::Diff2D band(w, b - a);
        const SrcIterator s = src_ul + vigra::Diff2D(0, a);
        vigra::separableConvolveX(vigra::srcIterRange(s, s + band, sa), vigra::destImage(across), vigra::kernel1d(smooth));
        vigra::separableConvolveY(vigra::srcIterRange(across.upperLeft(), across.upperLeft() + band),
                                  vigra::destImage(smoothed), vigra::kernel1d(smooth));
        for (int y = y0; y < y1; ++y) {
            const SrcIterator s = src_ul + vigra::Diff2D(0, y);
            DestIterator d = dest_ul + vigra::Diff2D(0, y);
            const typename SrcIterator::row_iterator srcRow = s.rowIterator();
            const typename DestIterator::row_iterator destRow = d.rowIterator();
            const Tmp* smoothRow = &smoothed(0, y - a);
            for (int x = 0; x < w; ++x) {
                const double value = (1.0 + factor) * sa(srcRow + x) - factor * smoothRow[x];
                da.set(toSample<Dest>(value), destRow + x);
            }
        }
    });
}

// absoluteLaplacian of the second derivatives of a Gaussian of the given scale along x
// (smoothed along y) and along y (smoothed along x).
template <class SrcIterator, class SrcAccessor, class DestIterator, class DestAccessor>
void bandedAbsoluteLaplacianOfGaussian(SrcIterator src_ul, SrcIterator src_lr, SrcAccessor sa, DestIterator dest_ul,
                                       DestAccessor da, double scale) {
    typedef typename vigra::NumericTraits<typename SrcAccessor::value_type>::RealPromote Tmp;
    typedef typename DestAccessor::value_type Dest;

    vigra::Kernel1D<double> smooth, deriv;
    smooth.initGaussian(scale);
    deriv.initGaussianDerivative(scale, 2);
    const int w = src_lr.x - src_ul.x;
    const int h = src_lr.y - src_ul.y;
    const int radius = std::max(contrast_detail::kernelRadius(smooth), contrast_detail::kernelRadius(deriv));
    const int bufferRows = std::min(h, std::max(contrast_detail::bandRows, 2 * radius + 1) + 2 * radius);
    vigra::BasicImage<Tmp> across(w, bufferRows), lxx(w, bufferRows), lyy(w, bufferRows);

    contrast_detail::forEachBand(h, radius, [&](int a, int b, int y0, int y1) {
        const vigra::Diff2D band(w, b - a);
        const SrcIterator s = src_ul + vigra::Diff2D(0, a);
        vigra::separableConvolveX(vigra::srcIterRange(s, s + band, sa), vigra::destImage(across), vigra::kernel1d(deriv));
        vigra::separableConvolveY(vigra::srcIterRange(across.upperLeft(), across.upperLeft() + band),
                                  vigra::destImage(lxx), vigra::kernel1d(smooth));
        vigra::separableConvolveX(vigra::srcIterRange(s, s + band, sa), vigra::destImage(across), vigra::kernel1d(smooth));
        vigra::separableConvolveY(vigra::srcIterRange(across.upperLeft(), across.upperLeft() + band),
                                  vigra::destImage(lyy), vigra::kernel1d(deriv));
        for (int y = y0; y < y1; ++y) {
            DestIterator d = dest_ul + vigra::Diff2D(0, y);
            const typename DestIterator::row_iterator destRow = d.rowIterator();
            const Tmp* xxRow = &lxx(0, y - a);
            const Tmp* yyRow = &lyy(0, y - a);
            for (int x = 0; x < w; ++x) {
                da.set(absoluteLaplacian<Dest>(xxRow[x], yyRow[x]), destRow + x);
            }
        }
    });
}

#endif
