// The last step of a fusion run: the result, computed in the working sample type, is narrowed or
// rescaled to the output pixel type and written with the union mask as its alpha band.
//
// The map from the working range onto the output range is applied row by row while the file is
// written, in double precision, and every value is stored in the output type by clampedRound;
// so no second full-size image is needed, and every pairing of working and output type (also
// "FLOAT" runs with signed outputs and "INT32" runs with "UINT32" outputs) gets the linear map
// onto the whole output range.
#ifndef QUIVEN_IO_EXPORT_RESULT_H
#define QUIVEN_IO_EXPORT_RESULT_H

#include <cctype>
#include <cstdint>
#include <cstring>
#include <iostream>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include <vigra/imageinfo.hxx>

#include "cli/settings.h"
#include "io/image_reader.h"
#include "io/image_writer.h"
#include "io/sample_traits.h"

// v, or the linear map (v + offset) * scale.
struct OutputMapping {
    bool mapped = false;
    double scale = 1.0;
    double offset = 0.0;
    double operator()(double v) const { return mapped ? (v + offset) * scale : v; }
};

// Writes image (its bands through mapping) with one alpha band that is the output type's maximum
// where mask is non-zero and 0 elsewhere, to the file of outputInfo; without the alpha band when
// the file type cannot hold it.  Sets OutputIsValid once the file is complete.  Every failure
// propagates, and OutputIsValid then stays false, so the incomplete file is removed at exit.
template <class ImageType, class MaskType>
void exportResult(const ImageType& image, const MaskType& mask, const OutputMapping& mapping,
                  const vigra::ImageExportInfo& outputInfo) {
    typedef typename ImageType::value_type Pixel;
    typedef PixelBands<Pixel> Bands;
    typedef typename Bands::Sample Sample;

    const std::string requested = outputInfo.getPixelType();
    const std::string outputType = requested.empty() ? sampleTypeName<Sample>() : requested;
    const bool withAlpha = fileTypeTakesBands(exportFileType(outputInfo), Bands::count + 1);
    const double alphaValue = alphaMaximum(outputType);
    const int width = image.width();
    const int height = image.height();
    const int bands = Bands::count + (withAlpha ? 1 : 0);

    std::unique_ptr<ImageRowWriter> writer =
        ImageRowWriter::open(outputInfo, width, height, Bands::count, withAlpha, outputType);
    // Samples already of the output type go to the file as they are.
    const bool direct = !mapping.mapped && outputType == sampleTypeName<Sample>();
    std::vector<double> row(direct ? 0 : static_cast<size_t>(width) * bands);
    std::vector<Sample> rawRow(direct ? static_cast<size_t>(width) * bands : 0);
    const Sample rawAlpha = static_cast<Sample>(alphaValue);
    typename ImageType::const_traverser iy = image.upperLeft();
    typename MaskType::const_traverser my = mask.upperLeft();
    const typename ImageType::ConstAccessor ia = image.accessor();
    const typename MaskType::ConstAccessor ma = mask.accessor();
    for (int y = 0; y < height; ++y, ++iy.y, ++my.y) {
        typename ImageType::const_traverser::row_iterator ix = iy.rowIterator();
        typename MaskType::const_traverser::row_iterator mx = my.rowIterator();
        if (direct) {
            void* slot = writer->rawRowBuffer();
            Sample* out = slot ? static_cast<Sample*>(slot) : rawRow.data();
            if constexpr (HasPlainRows<typename ImageType::const_traverser, typename ImageType::ConstAccessor>::value &&
                          HasPlainRows<typename MaskType::const_traverser, typename MaskType::ConstAccessor>::value) {
                const Sample* __restrict s = reinterpret_cast<const Sample*>(&*ix);
                const vigra::UInt8* __restrict m = &*mx;
                Sample* __restrict o = out;
                if (!withAlpha) {
                    std::memcpy(o, s, static_cast<size_t>(width) * Bands::count * sizeof(Sample));
                } else {
                    const Sample on = rawAlpha;
                    constexpr int n = Bands::count;
#if defined(__BYTE_ORDER__) && __BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__
                    if constexpr (sizeof(Sample) == 1 && n == 3) {
                        // 8-bit RGBA: one 32-bit store per pixel.
                        const uint32_t alphaOn = static_cast<uint32_t>(static_cast<vigra::UInt8>(on)) << 24;
                        const unsigned char* __restrict b = reinterpret_cast<const unsigned char*>(s);
                        const auto alphaOf = [&](int x) { return m[x] != 0 ? alphaOn : 0u; };
                        int x = 0;
                        // Four pixels (12 bytes) as three 32-bit words at a time.
                        for (; x + 4 <= width; x += 4) {
                            uint32_t w[3];
                            std::memcpy(w, b + 3 * x, 12);
                            const uint32_t v[4] = {(w[0] & 0xFFFFFFu) | alphaOf(x),
                                                   (w[0] >> 24) | (w[1] & 0xFFFFu) << 8 | alphaOf(x + 1),
                                                   (w[1] >> 16) | (w[2] & 0xFFu) << 16 | alphaOf(x + 2),
                                                   (w[2] >> 8) | alphaOf(x + 3)};
                            std::memcpy(o + 4 * x, v, 16);
                        }
                        for (; x < width; ++x) {
                            const uint32_t v = static_cast<uint32_t>(b[3 * x]) | static_cast<uint32_t>(b[3 * x + 1]) << 8 |
                                               static_cast<uint32_t>(b[3 * x + 2]) << 16 | (m[x] != 0 ? alphaOn : 0u);
                            std::memcpy(o + 4 * x, &v, 4);
                        }
                    } else
#endif
                    {
                        for (int x = 0; x < width; ++x) {
                            std::memcpy(o + x * (n + 1), s + x * n, n * sizeof(Sample));
                            o[x * (n + 1) + n] = m[x] != 0 ? on : Sample(0);
                        }
                    }
                }
                writer->writeRawRow(out);
                continue;
            }
            for (int x = 0; x < width; ++x, ++ix, ++mx) {
                const Pixel p = ia(ix);
                for (int b = 0; b < Bands::count; ++b) *out++ = Bands::get(p, b);
                if (withAlpha) *out++ = ma(mx) != 0 ? rawAlpha : Sample(0);
            }
            writer->writeRawRow(slot ? slot : rawRow.data());
            continue;
        }
        double* out = row.data();
        for (int x = 0; x < width; ++x, ++ix, ++mx) {
            const Pixel p = ia(ix);
            for (int b = 0; b < Bands::count; ++b) *out++ = mapping(static_cast<double>(Bands::get(p, b)));
            if (withAlpha) *out++ = ma(mx) != 0 ? alphaValue : 0.0;
        }
        writer->writeRow(row.data());
    }
    writer->close();
    OutputIsValid = true;
}

// Compares the working range of the result's sample type with the output pixel type's range:
// equal ranges are written as they are; an output range inside the working range is narrowed,
// any other is rescaled, each with its info line; then exports the result with the union mask.
// output is (result image, union mask), both still owned by the caller.
template <class ImageType, class MaskType>
void narrowAndExportResult(const vigra::ImageExportInfo& outputInfo, std::pair<ImageType*, MaskType*> output) {
    typedef typename PixelBands<typename ImageType::value_type>::Sample Sample;
    const std::string outputType = outputInfo.getPixelType();
    const std::pair<double, double> outRange = sampleTypeRange(outputType);
    const double wMin = SampleRange<Sample>::min();
    const double wMax = SampleRange<Sample>::max();

    OutputMapping mapping;
    const bool inside = outRange.first >= wMin && outRange.second <= wMax;
    const bool equal = inside && outRange.first == wMin && outRange.second == wMax;
    if (!equal) {
        std::string lower = outputType;
        for (char& c : lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        std::cerr << CommandName
                  << (inside ? ": info: narrowing channel width for output as \""
                             : ": info: rescaling floating-point data for output as \"")
                  << lower << "\"" << std::endl;
        const double sourceWidth = wMax - wMin;
        const double destinationWidth = outRange.second - outRange.first;
        mapping.mapped = true;
        mapping.scale = sourceWidth == 0.0 ? 1.0 : destinationWidth / sourceWidth;
        mapping.offset = outRange.first / mapping.scale - wMin;
    }
    exportResult(*output.first, *output.second, mapping, outputInfo);
}

#endif
