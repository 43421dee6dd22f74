// Loading one input with its alpha into images of the output box's size, mapped into the
// working range of the run's sample type.
#ifndef QUIVEN_IO_LOAD_IMAGE_H
#define QUIVEN_IO_LOAD_IMAGE_H

#include <cmath>
#include <cstring>
#include <iostream>
#include <list>
#include <memory>
#include <stdexcept>
#include <string>
#include <type_traits>
#include <utility>
#include <vector>

#include <vigra/diff2d.hxx>
#include <vigra/inspectimage.hxx>
#include <vigra/sized_int.hxx>

#include "cli/settings.h"
#include "io/clamped_round.h"
#include "io/file_error.h"
#include "io/image_info.h"
#include "io/image_reader.h"
#include "io/sample_traits.h"

// The linear map of a file's value range onto the working range and the threshold that turns
// the file's alpha samples into opaque or transparent.  Bounds that the working type cannot
// hold (a "UINT32" file in an "INT32" run) are kept in double, so every pairing maps right.
template <class Working, bool Floating = std::is_floating_point<Working>::value>
class LoadMapping {
public:
    LoadMapping(double fileMin, double fileMax) {
        const double dMin = SampleRange<Working>::min();
        const double dMax = SampleRange<Working>::max();
        mapped_ = fileMin != dMin || fileMax != dMax;
        const double diff = fileMax - fileMin;
        scale_ = diff == 0.0 ? 1.0 : (dMax - dMin) / diff;
        offset_ = dMin / scale_ - fileMin;
        lower_ = std::trunc(fileMax * 0.5);
        upper_ = fileMax;
    }
    bool mapped() const { return mapped_; }
    Working sample(double v) const { return clampedRound<Working>(mapped_ ? scale_ * (v + offset_) : v); }
    bool opaque(double a) const {
        // Far outside the bounds (or not a number) rounding cannot matter.
        if (!(a >= lower_ - 1.0 && a <= upper_ + 1.0)) return false;
        const double v = static_cast<double>(clamped_round_detail::roundInCurrentMode(a));
        return lower_ <= v && v <= upper_;
    }
    // For samples that are already integers of the working type.
    bool opaqueExact(double a) const { return lower_ <= a && a <= upper_; }

private:
    bool mapped_;
    double scale_;
    double offset_;
    double lower_;
    double upper_;
};

// "FLOAT" runs compute in single precision, "DOUBLE" runs in double precision.
template <class Working>
class LoadMapping<Working, true> {
public:
    LoadMapping(double fileMin, double fileMax) {
        const Working sMin = static_cast<Working>(fileMin);
        const Working sMax = static_cast<Working>(fileMax);
        const Working dMin = static_cast<Working>(0.0);
        const Working dMax = static_cast<Working>(1.0);
        mapped_ = static_cast<double>(sMin) != 0.0 || static_cast<double>(sMax) != 1.0;
        const double diff = static_cast<double>(sMax) - static_cast<double>(sMin);
        scale_ = diff == 0.0 ? Working(1) : static_cast<Working>((static_cast<double>(dMax) - dMin) / diff);
        offset_ = dMin / scale_ - sMin;
        lower_ = static_cast<Working>(fileMax * 0.5);
        upper_ = sMax;
    }
    bool mapped() const { return mapped_; }
    Working sample(double v) const {
        const Working x = static_cast<Working>(v);
        return mapped_ ? static_cast<Working>(scale_ * (x + offset_)) : x;
    }
    bool opaque(double a) const {
        const Working v = static_cast<Working>(a);
        return lower_ <= v && v <= upper_;
    }
    bool opaqueExact(double a) const { return opaque(a); }

private:
    bool mapped_;
    Working scale_;
    Working offset_;
    Working lower_;
    Working upper_;
};

// Reads the file (or layer) of info into the image and alpha destinations at their positions,
// writing exactly the input's width x height rectangle of both.  Without an alpha band the
// rectangle becomes opaque; with one, alpha is 255 where the file's alpha lies between half its
// maximum and its maximum, else 0.  Samples are mapped from the file's range onto the working
// range when the two differ.
template <class ImageIterator, class ImageAccessor, class AlphaIterator, class AlphaAccessor>
void importInputImage(const ImageInfo& info, ImageIterator imageDest, ImageAccessor imageAccessor,
                      AlphaIterator alphaDest, AlphaAccessor alphaAccessor) {
    typedef typename ImageAccessor::value_type Pixel;
    typedef PixelBands<Pixel> Bands;
    typedef typename Bands::Sample Working;

    const std::pair<double, double> fileRange = sampleTypeRange(info.getPixelType());
    const int extra = info.numExtraBands();
    if (extra >= 2) throw inputError(info.getFileName(), "Images with two or more alpha channel are not supported");

    std::unique_ptr<ImageRowReader> reader = ImageRowReader::open(info);
    const int width = reader->width();
    const int height = reader->height();
    const int bands = reader->bands();
    const int colour = bands - (extra > 0 ? extra : 0);
    if (colour != Bands::count || width != info.width() || height != info.height()) {
        throw std::runtime_error("image '" + info.getFileName() + "' has " + std::to_string(colour) +
                                 " colour bands of " + std::to_string(width) + "x" + std::to_string(height) +
                                 " pixels; expected " + std::to_string(Bands::count) + " of " +
                                 std::to_string(info.width()) + "x" + std::to_string(info.height()));
    }
    const LoadMapping<Working> mapping(fileRange.first, fileRange.second);
    // The common case (a file of the working type itself) copies the samples as they are.
    const bool direct = !mapping.mapped() && reader->pixelType() == sampleTypeName<Working>();
    std::vector<double> row(static_cast<size_t>(width) * bands);

    for (int y = 0; y < height; ++y, ++imageDest.y, ++alphaDest.y) {
        if constexpr (HasPlainRows<ImageIterator, ImageAccessor>::value &&
                      HasPlainRows<AlphaIterator, AlphaAccessor>::value) {
            // Without an alpha band the row goes from the file straight into the image's row.
            if (direct && extra <= 0 &&
                reader->readRawRowInto(&*imageDest.rowIterator(),
                                       static_cast<size_t>(width) * Bands::count * sizeof(Working))) {
                std::memset(&*alphaDest.rowIterator(), 255, static_cast<size_t>(width));
                continue;
            }
        }
        const void* raw = direct ? reader->readRawRow() : nullptr;
        if (raw) {
            typename ImageIterator::row_iterator id = imageDest.rowIterator();
            typename AlphaIterator::row_iterator ad = alphaDest.rowIterator();
            const Working* s = static_cast<const Working*>(raw);
            if constexpr (HasPlainRows<ImageIterator, ImageAccessor>::value &&
                          HasPlainRows<AlphaIterator, AlphaAccessor>::value) {
                Working* __restrict d = reinterpret_cast<Working*>(&*id);
                vigra::UInt8* __restrict a = &*ad;
                const Working* __restrict src = s;
                if (extra <= 0) {
                    std::memcpy(d, src, static_cast<size_t>(width) * Bands::count * sizeof(Working));
                    std::memset(a, 255, static_cast<size_t>(width));
                } else {
                    constexpr int n = Bands::count;
                    const LoadMapping<Working> m = mapping;
                    const int stride = bands;
                    for (int x = 0; x < width; ++x) {
                        std::memcpy(d + x * n, src + x * stride, n * sizeof(Working));
                        a[x] = m.opaqueExact(static_cast<double>(src[x * stride + n])) ? 255 : 0;
                    }
                }
                continue;
            }
            for (int x = 0; x < width; ++x, ++id, ++ad, s += bands) {
                imageAccessor.set(Bands::make([&](int b) { return s[b]; }), id);
                const bool opaque = extra <= 0 || mapping.opaqueExact(static_cast<double>(s[colour]));
                alphaAccessor.set(static_cast<vigra::UInt8>(opaque ? 255 : 0), ad);
            }
            continue;
        }
        reader->readRow(row.data());
        typename ImageIterator::row_iterator id = imageDest.rowIterator();
        typename AlphaIterator::row_iterator ad = alphaDest.rowIterator();
        const double* s = row.data();
        for (int x = 0; x < width; ++x, ++id, ++ad, s += bands) {
            imageAccessor.set(Bands::make([&](int b) { return mapping.sample(s[b]); }), id);
            const bool opaque = extra <= 0 || mapping.opaque(s[colour]);
            alphaAccessor.set(static_cast<vigra::UInt8>(opaque ? 255 : 0), ad);
        }
    }
}

template <class ImageIterator, class ImageAccessor, class AlphaIterator, class AlphaAccessor>
void importInputImage(const ImageInfo& info, std::pair<ImageIterator, ImageAccessor> image,
                      std::pair<AlphaIterator, AlphaAccessor> alpha) {
    importInputImage(info, image.first, image.second, alpha.first, alpha.second);
}

// The smallest rectangle holding every pixel whose alpha is not 0, (0, 0) to (0, 0) when there is
// none.  Reads through the const iterator, so that the scan marks no block as changed.
template <class AlphaType>
vigra::Rect2D opaqueBoundingBox(const AlphaType& alpha) {
    typedef typename AlphaType::const_traverser Iterator;
    typedef typename AlphaType::ConstAccessor Accessor;
    const int width = alpha.width();
    const int height = alpha.height();
    if constexpr (HasPlainRows<Iterator, Accessor>::value) {
        int left = width, right = -1, top = -1, bottom = -1;
        Iterator row = alpha.upperLeft();
        for (int y = 0; y < height; ++y, ++row.y) {
            const vigra::UInt8* p = &*row.rowIterator();
            int first = 0;
            while (first < width && p[first] == 0) ++first;
            if (first == width) continue;
            int last = width - 1;
            while (p[last] == 0) --last;
            if (top < 0) top = y;
            bottom = y;
            if (first < left) left = first;
            if (last > right) right = last;
        }
        if (top < 0) return vigra::Rect2D(0, 0, 0, 0);
        return vigra::Rect2D(left, top, right + 1, bottom + 1);
    } else {
        vigra::FindBoundingRectangle bounds;
        vigra::inspectImageIf(vigra::srcIterRange(vigra::Diff2D(0, 0), vigra::Diff2D(width, height)),
                              std::make_pair(alpha.upperLeft(), alpha.accessor()), bounds);
        return vigra::Rect2D(bounds.upperLeft, bounds.lowerRight);
    }
}

namespace load_detail {
// Cached images can skip the fill of blocks that are about to be overwritten; others need not.
template <class Image>
auto setFillSkipped(Image& image, bool skipped, int) -> decltype(image.setFillSkipped(skipped), void()) {
    image.setFillSkipped(skipped);
}
template <class Image>
void setFillSkipped(Image&, bool, long) {}
}  // namespace load_detail

// Loads the first entry of list into a new image and alpha of the box's size (both owned by the
// caller), removes the entry, and stores the bounding box of the opaque pixels (relative to the
// box) in boundingBox.  An empty list gives (null, null) and changes nothing.
template <class ImageType, class AlphaType>
std::pair<ImageType*, AlphaType*> assembleNextImage(std::list<ImageInfo*>& list, const vigra::Rect2D& box,
                                                    vigra::Rect2D& boundingBox) {
    if (list.empty()) return std::pair<ImageType*, AlphaType*>(nullptr, nullptr);

    const vigra::Diff2D size(box.width(), box.height());
    std::unique_ptr<ImageType> image(new ImageType(size, typename ImageType::value_type()));
    std::unique_ptr<AlphaType> alpha(new AlphaType(size, typename AlphaType::value_type()));
    const ImageInfo& info = *list.front();
    if (Verbose >= 1) {
        const std::pair<std::string, unsigned> layer = split_filename(info.getFileName());
        std::cerr << CommandName << ": info: loading next image: " << layer.first << " " << layer.second + 1 << "/"
                  << info.numLayers() << std::endl;
    }
    const vigra::Diff2D offset = info.getPosition() - box.upperLeft();
    // An input that covers the whole box overwrites every pixel of both images before they are
    // read (a failed read discards them), so their blocks need not be zeroed first.
    const bool wholeBox = offset == vigra::Diff2D(0, 0) && info.width() == size.x && info.height() == size.y;
    load_detail::setFillSkipped(*image, wholeBox, 0);
    load_detail::setFillSkipped(*alpha, wholeBox, 0);
    importInputImage(info, image->upperLeft() + offset, image->accessor(), alpha->upperLeft() + offset,
                     alpha->accessor());
    load_detail::setFillSkipped(*image, false, 0);
    load_detail::setFillSkipped(*alpha, false, 0);
    list.pop_front();

    boundingBox = opaqueBoundingBox(*alpha);
    if (Verbose >= 4) {
        std::cerr << CommandName << ": info: assembled images bounding box: " << boundingBox << std::endl;
    }
    return std::pair<ImageType*, AlphaType*>(image.release(), alpha.release());
}

#endif
