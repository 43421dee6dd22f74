// Our own TIFF directory reading and pixel-row reading over libtiff (internal to src/io).
#ifndef QUIVEN_IO_TIFF_FILE_H
#define QUIVEN_IO_TIFF_FILE_H

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include <tiffio.h>

#include "io/image_info.h"

namespace tiff_detail {

// Owns an open TIFF handle (closes it, or hands back the one kept for reuse).
struct TiffCloser {
    void operator()(TIFF* tif) const;
};
typedef std::unique_ptr<TIFF, TiffCloser> TiffHandle;

// The tags of one directory that the readers need.
struct TiffLayout {
    std::string fileName;  // without layer part
    unsigned layer = 0;
    unsigned numLayers = 1;
    uint32_t width = 0;
    uint32_t height = 0;
    uint16_t samplesPerPixel = 1;
    uint16_t bitsPerSample = 1;
    uint16_t sampleFormat = SAMPLEFORMAT_UINT;
    uint16_t planarConfig = PLANARCONFIG_CONTIG;
    uint16_t photometric = PHOTOMETRIC_MINISBLACK;
    int extraSamples = 0;
    bool tiled = false;
    uint32_t blockWidth = 0;   // tile width, or the image width for strips
    uint32_t blockHeight = 0;  // tile length, or rows per strip
    float xResolution = 0.0f;
    float yResolution = 0.0f;
    vigra::Diff2D position;
    ImageInfo::ICCProfile icc;
    std::string pixelType;  // one of the eight names
    bool bilevel = false;   // 1-bit samples, delivered as 0 and 255
    bool xyz = false;       // LogLuv samples, decoded to XYZ and delivered as RGB
};

// Opens the file part of name and selects the layer's directory; fills the layout.  Prints the
// associated-alpha warning once per extra sample of that kind unless the option is set.
// Layouts that the readers cannot deliver throw UnsupportedImageVariant.
TiffHandle openTiffLayer(const std::string& name, TiffLayout& layout);

// Delivers the rows of an open TIFF layer from top to bottom as doubles, all samples of a
// pixel interleaved, whatever the layout (strips or tiles, contiguous or separate planes).
class TiffRowReader {
public:
    explicit TiffRowReader(const std::string& name);
    const TiffLayout& layout() const { return layout_; }
    void readRow(double* samples);
    // The next row as stored, for contiguous files whose samples need no change; else nullptr
    // (and nothing is read).
    const void* readRawRow();
    // The same row, bytes long, into dst: decoded there directly when a strip is one row,
    // else copied out of the band.  False (nothing read) where readRawRow gives nullptr.
    bool readRawRowInto(void* dst, size_t bytes);

private:
    void loadBand(uint32_t firstRow);

    TiffLayout layout_;  // before tif_: opening fills it
    TiffHandle tif_;
    uint32_t nextRow_ = 0;
    uint32_t bandFirstRow_ = 0;
    uint32_t bandRows_ = 0;
    size_t pixelBits_ = 8;  // bits of one pixel within a plane
    std::vector<std::vector<unsigned char>> planes_;  // one buffer per plane (1 when contiguous)
    std::vector<unsigned char> block_;
};

}  // namespace tiff_detail

#endif
