// The fusion run: one instance per pixel type (RGB or gray of the eight sample types), each
// compiled in a translation unit of its own.
#ifndef QUIVEN_FUSION_FUSE_IMAGES_H
#define QUIVEN_FUSION_FUSE_IMAGES_H

#include <vigra/diff2d.hxx>
#include <vigra/imageinfo.hxx>
#include <vigra/rgbvalue.hxx>
#include <vigra/sized_int.hxx>

#include "fusion/mask_files.h"
#include "io/image_info.h"

// Fuses the inputs into the output described by outputInfo, computing in PixelType.
// outputBox is the canvas; every input lies inside it at its position.  maskFiles names the
// mask files and lists the files they must not replace.  Throws std::bad_alloc and other
// std::exception objects on failure; ends the process with status 1 when a mask file would
// overwrite an input or the output.
template <typename PixelType>
void fuseImages(const ImageInfoList& imageInfoList, const InputNameList& inputNameList,
                const vigra::Rect2D& outputBox, vigra::ImageExportInfo& outputInfo, const MaskFileRules& maskFiles);

#define QUIVEN_FOR_EACH_FUSION_PIXEL_TYPE(X) \
    X(vigra::RGBValue<vigra::UInt8>)         \
    X(vigra::RGBValue<vigra::Int8>)          \
    X(vigra::RGBValue<vigra::UInt16>)        \
    X(vigra::RGBValue<vigra::Int16>)         \
    X(vigra::RGBValue<vigra::UInt32>)        \
    X(vigra::RGBValue<vigra::Int32>)         \
    X(vigra::RGBValue<float>)                \
    X(vigra::RGBValue<double>)               \
    X(vigra::UInt8)                          \
    X(vigra::Int8)                           \
    X(vigra::UInt16)                         \
    X(vigra::Int16)                          \
    X(vigra::UInt32)                         \
    X(vigra::Int32)                          \
    X(float)                                 \
    X(double)

#define QUIVEN_DECLARE_FUSION_INSTANCE(PixelType)                                                       \
    extern template void fuseImages<PixelType>(const ImageInfoList&, const InputNameList&, \
                                                const vigra::Rect2D&, vigra::ImageExportInfo&,       \
                                                const MaskFileRules&);
QUIVEN_FOR_EACH_FUSION_PIXEL_TYPE(QUIVEN_DECLARE_FUSION_INSTANCE)
#undef QUIVEN_DECLARE_FUSION_INSTANCE

#endif
