// Laplacian pyramids: decomposition of an image and collapse back into one image.
//
// Every level below the top holds its Gaussian level minus the expansion of the next coarser
// Gaussian level; the top keeps its low-pass values.  Both steps work in place.
#ifndef QUIVEN_PYRAMID_LAPLACIAN_PYRAMID_H
#define QUIVEN_PYRAMID_LAPLACIAN_PYRAMID_H

#include <iostream>
#include <memory>
#include <utility>

#include <vigra/utilities.hxx>

#include "cli/settings.h"
#include "pyramid/expand.h"
#include "pyramid/gaussian_pyramid.h"
#include "pyramid/image_pyramid.h"
#include "pyramid/pyramid_instances.h"

template <class SrcIter, class SrcAcc, class MaskIter, class MaskAcc>
std::unique_ptr<ImagePyramid<typename PyramidPixel<typename SrcAcc::value_type>::type>>
buildLaplacianPyramid(unsigned numLevels, bool wraparound, SrcIter sul, SrcIter slr, SrcAcc sa, MaskIter mul,
                      MaskAcc ma)
{
    auto pyramid = buildGaussianPyramid(numLevels, wraparound, sul, slr, sa, mul, ma);
    const size_t n = pyramid->size();
    if (Verbose >= 2) {
        std::cerr << CommandName << ": info: generating Laplacian pyramid:" << std::flush;
    }
    // Finest first: step m must read level m + 1 while it still holds its Gaussian values.
    for (size_t m = 0; m + 1 < n; ++m) {
        if (Verbose >= 2) {
            std::cerr << " l" << m << std::flush;
        }
        expand<false>(wraparound, vigra::srcImageRange(*(*pyramid)[m + 1]), vigra::destImageRange(*(*pyramid)[m]));
    }
    if (Verbose >= 2) {
        std::cerr << " l" << n - 1 << std::endl;
    }
    return pyramid;
}

template <class SrcIter, class SrcAcc, class MaskIter, class MaskAcc>
inline std::unique_ptr<ImagePyramid<typename PyramidPixel<typename SrcAcc::value_type>::type>>
buildLaplacianPyramid(unsigned numLevels, bool wraparound, vigra::triple<SrcIter, SrcIter, SrcAcc> src,
                      std::pair<MaskIter, MaskAcc> mask)
{
    return buildLaplacianPyramid(numLevels, wraparound, src.first, src.second, src.third, mask.first, mask.second);
}

// Collapses a Laplacian pyramid in place, coarsest level first: on return level 0 holds the
// image, still in the pyramid number format.
template <class Level>
void collapsePyramid(bool wraparound, ImagePyramid<Level>& pyramid)
{
    const size_t n = pyramid.size();
    if (n == 0) {
        return;
    }
    if (Verbose >= 2) {
        std::cerr << CommandName << ": info: collapsing Laplacian pyramid: l" << n - 1 << std::flush;
    }
    for (size_t i = n - 1; i-- > 0;) {
        if (Verbose >= 2) {
            std::cerr << " l" << i << std::flush;
        }
        expand<true>(wraparound, vigra::srcImageRange(*pyramid[i + 1]), vigra::destImageRange(*pyramid[i]));
    }
    if (Verbose >= 2) {
        std::cerr << std::endl;
    }
}

#endif
