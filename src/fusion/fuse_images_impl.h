// The body of the fusion run, included only by the translation units that instantiate it.
#ifndef QUIVEN_FUSION_FUSE_IMAGES_IMPL_H
#define QUIVEN_FUSION_FUSE_IMAGES_IMPL_H

#include <cstdlib>
#include <iostream>

#include "cli/settings.h"
#include "fusion/fuse_images.h"

template <typename PixelType>
void fuseImages(const ImageInfoList&, const InputNameList&, const vigra::Rect2D&, vigra::ImageExportInfo&) {
    std::cerr << CommandName << ": fusion is not yet available\n";
    std::exit(1);
}

#define QUIVEN_INSTANTIATE_FUSION(PixelType)                                                  \
    template void fuseImages<PixelType>(const ImageInfoList&, const InputNameList&, \
                                        const vigra::Rect2D&, vigra::ImageExportInfo&);

#endif
