/*
 * Stores an image row by row in a file of the requested type. ImageRowWriter::open settles the
 * file and pixel types, checks that the file can hold the layout before any writer is built, and
 * then picks libtiff, a format of ours or the image library's encoder. The choice is wrapped in a
 * GuardedWriter, through which row and close calls pass. Callers hand over the rows from the top,
 * as doubles or as raw samples, and end with close, which completes the file. The refusal check
 * used by open also answers resultRefusal, so a caller can ask before a file is touched.
 */
#include "io/image_writer.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <new>
#include <utility>
#include <sstream>
#include <stdexcept>
#include <vector>

#include <jpeglib.h>
#include <png.h>
#include <tiffio.h>
#include <vigra/codec.hxx>
#include <vigra/error.hxx>

#include "cli/diagnostics.h"
#include "cli/settings.h"
#include "io/clamped_round.h"
#include "io/file_error.h"
#include "io/jpeg_header.h"
#include "io/own_formats.h"

namespace {

// The cause of a failed write in words: the system's text for the error that the write left,
// else what.
std::string writeFailure(const std::string& what) {
    // Copied before the strings are built, since building them may change errno.
    const int error = errno;
    return error != 0 ? std::string(std::strerror(error)) : what;
}

// Runs one step of writing name; every failure but a lack of memory becomes one line naming
// the file.  errno is cleared first, so that writeFailure finds the step's own error.
template <class Step>
void guardedWrite(const std::string& name, Step step) {
    failuresAsFileErrors(&outputError, name, [&] {
        errno = 0;
        step();
    });
}

// Converts n consecutive doubles to one sample type and stores them dstStride bytes apart. The
// function is picked once for each file, so no row has to compare type names.
typedef void (*PackFunction)(const double* src, size_t n, unsigned char* dst, size_t dstStride);

template <class T>
void pack(const double* src, size_t n, unsigned char* dst, size_t dstStride) {
    for (size_t i = 0; i < n; ++i, dst += dstStride) {
        const T v = toSample<T>(src[i]);
        // Copied as bytes because dst need not be aligned for T.
        std::memcpy(dst, &v, sizeof(T));
    }
}

// What the writers need to know about a pixel type. The byte count must match the type that pack
// was instantiated with, because buffers and strides are computed from it.
struct OutputType {
    PackFunction pack;
    size_t bytes;
    uint16_t tiffFormat;
};

// For TIFF this is where an unknown name is caught, because fileTypeTakesPixelType accepts any
// name there. TiffWriter calls it in its initialiser list, so the throw comes before the file is
// opened.
OutputType outputType(const std::string& pixelType) {
    if (pixelType == "UINT8") return {&pack<vigra::UInt8>, 1, SAMPLEFORMAT_UINT};
    if (pixelType == "INT8") return {&pack<vigra::Int8>, 1, SAMPLEFORMAT_INT};
    if (pixelType == "UINT16") return {&pack<vigra::UInt16>, 2, SAMPLEFORMAT_UINT};
    if (pixelType == "INT16") return {&pack<vigra::Int16>, 2, SAMPLEFORMAT_INT};
    if (pixelType == "UINT32") return {&pack<vigra::UInt32>, 4, SAMPLEFORMAT_UINT};
    if (pixelType == "INT32") return {&pack<vigra::Int32>, 4, SAMPLEFORMAT_INT};
    if (pixelType == "FLOAT") return {&pack<float>, 4, SAMPLEFORMAT_IEEEFP};
    if (pixelType == "DOUBLE") return {&pack<double>, 8, SAMPLEFORMAT_IEEEFP};
    throw std::invalid_argument("unknown pixel type \"" + pixelType + "\"");
}

// The compression code and JPEG quality that a requested compression asks for.
uint16_t tiffCompression(const std::string& requested, int& quality) {
    // Stays -1 unless the result is JPEG.
    quality = -1;
    if (requested.empty() || requested == "NONE") return COMPRESSION_NONE;
    if (requested == "PACKBITS") return COMPRESSION_PACKBITS;
    if (requested == "LZW") return COMPRESSION_LZW;
    if (requested == "DEFLATE") return COMPRESSION_ADOBE_DEFLATE;
    if (requested == "JPEG") {
        quality = 75;
        return COMPRESSION_JPEG;
    }
    std::istringstream number(requested);
    int value = -1;
    // The eof test demands that the number is the whole text: "90" gives JPEG at quality 90, while
    // "90%" stops at the percent sign and "101" is out of range, so both end up uncompressed.
    if (number >> value && number.eof() && value >= 0 && value <= 100) {
        quality = value;
        return COMPRESSION_JPEG;
    }
    return COMPRESSION_NONE;
}

// Lets tif_ close the file even when the constructor throws halfway, since the member is complete
// by then although the writer is not.
struct TiffCloser {
    void operator()(TIFF* tif) const {
        if (tif) TIFFClose(tif);
    }
};

// Works in one of two modes. With rowsPerStrip_ above 0, rows collect in buffer_ and go out as
// whole strips; with 0, libtiff compresses each row as a scanline. In both modes row_ is the index
// of the next row.
class TiffWriter : public ImageRowWriter {
public:
    TiffWriter(const vigra::ImageExportInfo& info, int width, int height, int colourBands, bool alpha,
               const std::string& pixelType)
        : name_(info.getFileName()), type_(outputType(pixelType)), width_(width), height_(height) {
        bands_ = colourBands + (alpha ? 1 : 0);
        errno = 0;
        tif_.reset(TIFFOpen(name_.c_str(), "w"));
        if (!tif_) throw std::runtime_error(writeFailure("Unable to open file '" + name_ + "'."));
        TIFF* tif = tif_.get();
        const uint16_t bits = static_cast<uint16_t>(type_.bytes * 8);
        // The layout must be settled before the first data is written, so all tags are set in the
        // constructor. TIFFSetField is variadic, and the casts give each argument the type that
        // libtiff reads for its tag.
        TIFFSetField(tif, TIFFTAG_IMAGEWIDTH, static_cast<uint32_t>(width));
        TIFFSetField(tif, TIFFTAG_IMAGELENGTH, static_cast<uint32_t>(height));
        TIFFSetField(tif, TIFFTAG_SAMPLESPERPIXEL, static_cast<uint16_t>(bands_));
        TIFFSetField(tif, TIFFTAG_BITSPERSAMPLE, bits);
        TIFFSetField(tif, TIFFTAG_SAMPLEFORMAT, type_.tiffFormat);
        TIFFSetField(tif, TIFFTAG_PLANARCONFIG, PLANARCONFIG_CONTIG);
        TIFFSetField(tif, TIFFTAG_PHOTOMETRIC, colourBands == 3 ? PHOTOMETRIC_RGB : PHOTOMETRIC_MINISBLACK);
        if (alpha) {
            // Only the label of the alpha band depends on the setting; the samples are stored as
            // given either way.
            const uint16_t kind = GimpAssociatedAlphaHack ? EXTRASAMPLE_ASSOCALPHA : EXTRASAMPLE_UNASSALPHA;
            TIFFSetField(tif, TIFFTAG_EXTRASAMPLES, static_cast<uint16_t>(1), &kind);
        }

        int quality = -1;
        uint16_t compression = tiffCompression(std::string(info.getCompression()), quality);
        // A codec that is missing, or JPEG for anything but 8-bit unsigned samples or for strips
        // wider than libjpeg takes, cannot take this image: write it uncompressed instead.
        if (compression != COMPRESSION_NONE && !TIFFIsCODECConfigured(compression)) compression = COMPRESSION_NONE;
        if (compression == COMPRESSION_JPEG && (pixelType != "UINT8" || width > JPEG_MAX_DIMENSION)) {
            compression = COMPRESSION_NONE;
        }
        // A codec can still refuse when it is set up. The variable follows the fallback, because
        // the tags, the strip height and the write mode chosen below depend on it.
        if (!TIFFSetField(tif, TIFFTAG_COMPRESSION, compression)) {
            compression = COMPRESSION_NONE;
            TIFFSetField(tif, TIFFTAG_COMPRESSION, compression);
        }
        // The quality and predictor tags belong to the codec, so they can be set only after the
        // compression.
        if (compression == COMPRESSION_JPEG) TIFFSetField(tif, TIFFTAG_JPEGQUALITY, quality);
        // The predictor stores each sample as its difference from the same band of the previous
        // pixel. It is used here for integer samples of one or two bytes.
        if ((compression == COMPRESSION_LZW || compression == COMPRESSION_ADOBE_DEFLATE) && type_.bytes <= 2 &&
            type_.tiffFormat != SAMPLEFORMAT_IEEEFP) {
            TIFFSetField(tif, TIFFTAG_PREDICTOR, PREDICTOR_HORIZONTAL);
        }

        const size_t rowBytes = static_cast<size_t>(width) * bands_ * type_.bytes;
        // Strips of about 1 MiB: a row of 1000 RGB pixels in "UINT8" has 3000 bytes, which gives
        // 349 rows. A row longer than that gets a strip of its own, and an empty row must not
        // become a divisor.
        uint32_t rows = static_cast<uint32_t>(rowBytes > 0 ? std::max<size_t>(1, (1u << 20) / rowBytes) : 1);
        // JPEG strips must hold whole rows of coding blocks, which are at most 16 lines high here,
        // so 349 rows become 336.
        if (compression == COMPRESSION_JPEG) rows = std::max<uint32_t>(16, rows / 16 * 16);
        TIFFSetField(tif, TIFFTAG_ROWSPERSTRIP, rows);

        const float xres = info.getXResolution();
        const float yres = info.getYResolution();
        if (xres > 0.0f || yres > 0.0f) {
            TIFFSetField(tif, TIFFTAG_XRESOLUTION, xres);
            TIFFSetField(tif, TIFFTAG_YRESOLUTION, yres);
            TIFFSetField(tif, TIFFTAG_RESOLUTIONUNIT, static_cast<uint16_t>(RESUNIT_INCH));
        }
        const vigra::Diff2D position = info.getPosition();
        // Negative positions have been refused by layoutRefusal before this writer is built. An
        // offset of 600 pixels at 300 dots per inch is stored as 2 inches.
        if (position.x != 0 || position.y != 0) {
            // Positions are stored in inches; without a resolution an axis cannot carry one.
            TIFFSetField(tif, TIFFTAG_XPOSITION, xres > 0.0f ? static_cast<float>(position.x / xres) : 0.0f);
            TIFFSetField(tif, TIFFTAG_YPOSITION, yres > 0.0f ? static_cast<float>(position.y / yres) : 0.0f);
        }
        const vigra::ImageExportInfo::ICCProfile& icc = info.getICCProfile();
        if (icc.size() > 0) {
            TIFFSetField(tif, TIFFTAG_ICCPROFILE, static_cast<uint32_t>(icc.size()), icc.data());
        }
        rowBytes_ = rowBytes;
        if (compression == COMPRESSION_NONE) {
            // Uncompressed rows are gathered into whole strips here and written as they are,
            // without a further copy through libtiff's scanline buffer.
            rowsPerStrip_ = std::min<uint32_t>(rows, static_cast<uint32_t>(std::max(height, 1)));
            // The cap at the image height saves memory and still agrees with the tag set above: it
            // takes effect only when the whole image fits into one strip, whose number is 0 with
            // either value.
            buffer_.resize(rowBytes * rowsPerStrip_);
        } else {
            buffer_.resize(rowBytes);
        }
    }

    // The pointer is good for the next row only, because the slot moves when row_ advances. With
    // 349 rows per strip, row 350 belongs in slot 1.
    void* rawRowBuffer() override {
        if (rowsPerStrip_ == 0 || row_ >= height_) return nullptr;
        return buffer_.data() + static_cast<size_t>(row_ % rowsPerStrip_) * rowBytes_;
    }

    void writeRow(const double* samples) override {
        void* target = rawRowBuffer();
        // Compressed files have no slot and use the one-row buffer. Past the last row the start of
        // the strip buffer serves as well: packing stays in bounds, and writeRawRow then throws.
        if (!target) target = buffer_.data();
        type_.pack(samples, static_cast<size_t>(width_) * bands_, static_cast<unsigned char*>(target), type_.bytes);
        writeRawRow(target);
    }

    void writeRawRow(void* samples) override {
        if (row_ >= height_) throw std::runtime_error("write past the last row of '" + name_ + "'");
        if (rowsPerStrip_ > 0) {
            void* slot = rawRowBuffer();
            // A row that was built in its slot, as writeRow does, is already in place.
            if (samples != slot) std::memcpy(slot, samples, rowBytes_);
            const uint32_t inStrip = static_cast<uint32_t>(row_) % rowsPerStrip_ + 1;
            // A strip goes out when it is full or the image ends. With 800 rows and 349 per strip,
            // the strips hold 349, 349 and 102 rows; row 799 completes strip 2.
            if (inStrip == rowsPerStrip_ || row_ + 1 == height_) {
                const tstrip_t strip = static_cast<tstrip_t>(static_cast<uint32_t>(row_) / rowsPerStrip_);
                const tmsize_t bytes = static_cast<tmsize_t>(rowBytes_ * inStrip);
                // The raw call bypasses codec and byte swapping. That is right here because the
                // data is uncompressed and a file opened with "w" takes the machine's own byte
                // order.
                if (TIFFWriteRawStrip(tif_.get(), strip, buffer_.data(), bytes) != bytes) {
                    throw std::runtime_error(writeFailure("Unable to write row " + std::to_string(row_) + "."));
                }
            }
        } else if (TIFFWriteScanline(tif_.get(), samples, static_cast<uint32_t>(row_), 0) < 0) {
            throw std::runtime_error(writeFailure("Unable to write row " + std::to_string(row_) + "."));
        }
        ++row_;
    }

    void close() override {
        // TIFFClose returns no status, so the flush is what reveals a late failure such as a full
        // disk. The handle is released before the throw, and no row may follow because tif_ is
        // then null.
        const bool flushed = TIFFFlush(tif_.get()) == 1;
        tif_.reset();
        if (!flushed) throw std::runtime_error(writeFailure("Unable to write the file."));
    }

private:
    std::string name_;
    OutputType type_;
    int width_;
    int height_;
    int bands_ = 1;
    int row_ = 0;
    size_t rowBytes_ = 0;
    uint32_t rowsPerStrip_ = 0;  // set when rows are gathered into strips (uncompressed)
    std::unique_ptr<TIFF, TiffCloser> tif_;
    std::vector<unsigned char> buffer_;
};

// The longest side that the encoder of fileType writes, 0 when it has no limit below ours:
// libjpeg's, libpng's default user limits, GIF's 16-bit sizes (its encoder overruns beyond).
long longestSide(const std::string& fileType) {
    if (fileType == "JPEG") return JPEG_MAX_DIMENSION;
    if (fileType == "PNG") return std::min(PNG_USER_WIDTH_MAX, PNG_USER_HEIGHT_MAX);
    if (fileType == "GIF") return 65535;
    return 0;
}

// Why a file of info cannot hold an image of width x height of bands bands (alpha the last when
// set) in pixelType: the image library's texts for a pixel type or band count; "" when it can.
std::string layoutRefusal(const vigra::ImageExportInfo& info, int width, int height, const std::string& pixelType,
                          int bands, bool alpha) {
    // The first obstacle found is the one reported: pixel type, then bands, then size, then
    // position.
    const std::string fileType = exportFileType(info);
    if (!fileTypeTakesPixelType(fileType, pixelType)) {
        return "exportImage(): file type " + fileType + " does not support requested pixel type " + pixelType + ".";
    }
    // Tested before the general band check so that a gray image, with or without alpha, gets the
    // advice about other formats.
    if (fileType == "HDR" && bands - (alpha ? 1 : 0) == 1) {
        return "Radiance HDR holds only RGB images; OpenEXR (.exr) and TIFF outputs hold gray ones";
    }
    if (!fileTypeTakesBands(fileType, bands)) {
        return alpha ? "exportImageAlpha(): file format does not support requested number of bands (color channels)"
                     : "exportImage(): file format does not support requested number of bands (color channels)";
    }
    const OwnFormat* own = ownFormatNamed(fileType);
    // Being listed does not imply a size rule, so the rule's pointer is tested too.
    if (own != nullptr && own->sizeRefusal != nullptr) {
        const std::string refusal = own->sizeRefusal(width, height, bands);
        if (!refusal.empty()) return refusal;
    }
    const long side = longestSide(fileType);
    // The limit itself is allowed: a GIF 65535 pixels wide passes and one of 65536 is refused.
    if (side != 0 && (width > side || height > side)) {
        return fileType + " cannot store an image of " + std::to_string(width) + "x" + std::to_string(height) +
               " pixels (at most " + std::to_string(side) + " on each side); TIFF (.tif) and OpenEXR (.exr) outputs can";
    }
    const vigra::Diff2D position = info.getPosition();
    if (fileType == "TIFF" && (position.x < 0 || position.y < 0)) {
        // TIFF stores positions as unsigned fractions.
        return "TIFF cannot store the negative position (" + std::to_string(position.x) + ", " +
               std::to_string(position.y) + "); OpenEXR (.exr) and PNG (.png) outputs can";
    }
    return std::string();
}

// Spreads each row over the scanline memory that the encoder provides, band by band, and passes it
// on with nextScanline. encoder_ is non-null as long as the file is unfinished, which is how the
// destructor knows whether to abort.
class CodecWriter : public ImageRowWriter {
public:
    CodecWriter(const vigra::ImageExportInfo& info, int width, int height, int colourBands, bool alpha,
                const std::string& pixelType)
        : width_(width), bands_(colourBands + (alpha ? 1 : 0)) {
        // The name is kept for JPEG alone, so a non-empty jpegName_ also tells close to set the
        // density.
        if (exportFileType(info) == "JPEG") {
            jpegName_ = info.getFileName();
            xResolution_ = info.getXResolution();
            yResolution_ = info.getYResolution();
        }
        encoder_ = vigra::encoder(info);
        type_ = outputType(pixelType);
        // The encoder lays out its scanlines from these settings, so they must all precede
        // finalizeSettings, and rows must follow it.
        encoder_->setPixelType(pixelType);
        encoder_->setWidth(static_cast<unsigned>(width));
        encoder_->setHeight(static_cast<unsigned>(height));
        encoder_->setNumBands(static_cast<unsigned>(bands_));
        encoder_->finalizeSettings();
    }
    ~CodecWriter() override {
        // Reached with an encoder when the writer is dropped before close or when the encoder's
        // own close throws.
        if (encoder_) encoder_->abort();
    }

    void writeRow(const double* samples) override {
        // The encoder's offset counts samples, the stride bytes. For interleaved RGB in "UINT16"
        // an offset of 3 gives 6 bytes; bands held in separate lines have an offset of 1, which
        // gives 2.
        const size_t stride = encoder_->getOffset() * type_.bytes;
        // pack reads its source without gaps, so the samples of one band are converted one per
        // call. With n = 1, the stride of 0 has no effect.
        for (int b = 0; b < bands_; ++b) {
            unsigned char* line = static_cast<unsigned char*>(encoder_->currentScanlineOfBand(static_cast<unsigned>(b)));
            // The band's samples, bands_ apart in the source row.
            for (int x = 0; x < width_; ++x) type_.pack(samples + static_cast<size_t>(x) * bands_ + b, 1, line + x * stride, 0);
        }
        encoder_->nextScanline();
    }

    void writeRawRow(void* samples) override {
        const size_t stride = encoder_->getOffset() * type_.bytes;
        const unsigned char* src = static_cast<const unsigned char*>(samples);
        for (int b = 0; b < bands_; ++b) {
            unsigned char* line = static_cast<unsigned char*>(encoder_->currentScanlineOfBand(static_cast<unsigned>(b)));
            for (int x = 0; x < width_; ++x) {
                // Band 1 of pixel 2 in a "UINT16" RGB row starts at byte (2 * 3 + 1) * 2 = 14.
                std::memcpy(line + x * stride, src + (static_cast<size_t>(x) * bands_ + b) * type_.bytes, type_.bytes);
            }
        }
        encoder_->nextScanline();
    }

    void close() override {
        // The order matters: the density is patched by reopening the file, so the encoder must
        // have finished it. Releasing the encoder first also keeps the destructor from aborting a
        // complete file when the patch fails.
        encoder_->close();
        encoder_.reset();
        if (!jpegName_.empty()) jpeg_detail::writeJfifDensity(jpegName_, xResolution_, yResolution_);
    }

private:
    std::unique_ptr<vigra::Encoder> encoder_;
    // The library's JPEG encoder writes no resolution: the density is set once the file is whole.
    std::string jpegName_;
    float xResolution_ = 0.0f;
    float yResolution_ = 0.0f;
    OutputType type_{nullptr, 0, 0};
    int width_;
    int bands_;
};

// A format of ours through its row's writer, which takes rows of the output pixel type.
class OwnFormatWriter : public ImageRowWriter {
public:
    OwnFormatWriter(const OwnFormat& format, const vigra::ImageExportInfo& info, int width, int height,
                    int colourBands, bool alpha, const std::string& pixelType)
        : type_(outputType(pixelType)),
          file_(format.openWriter(info, width, height, colourBands, alpha, pixelType)),
          row_(static_cast<size_t>(width) * (colourBands + (alpha ? 1 : 0)) * type_.bytes) {}
    void writeRow(const double* samples) override {
        // The buffer's size yields the sample count: 10 RGBA pixels in "UINT16" take 80 bytes,
        // hence 40 samples.
        type_.pack(samples, row_.size() / type_.bytes, row_.data(), type_.bytes);
        file_->writeRow(row_.data());
    }
    void writeRawRow(void* samples) override { file_->writeRow(samples); }
    void close() override { file_->close(); }

private:
    // Must stay ahead of row_, whose size is computed from type_.bytes, because members are
    // initialised in the order of their declaration.
    OutputType type_;
    std::unique_ptr<OwnRowWriter> file_;
    std::vector<unsigned char> row_;
};

// Reports every failure of the writer it holds as one line naming the file.
class GuardedWriter : public ImageRowWriter {
public:
    GuardedWriter(const std::string& name, std::unique_ptr<ImageRowWriter> writer)
        : name_(name), writer_(std::move(writer)) {}
    void writeRow(const double* samples) override {
        guardedWrite(name_, [&] { writer_->writeRow(samples); });
    }
    void writeRawRow(void* samples) override {
        guardedWrite(name_, [&] { writer_->writeRawRow(samples); });
    }
    // Has to be forwarded, since the base class's nullptr would hide the strip slot of a
    // TiffWriter and cost a copy for each row.
    void* rawRowBuffer() override { return writer_->rawRowBuffer(); }
    void close() override {
        guardedWrite(name_, [&] { writer_->close(); });
    }

private:
    std::string name_;
    std::unique_ptr<ImageRowWriter> writer_;
};

}  // namespace

std::unique_ptr<ImageRowWriter> ImageRowWriter::open(const vigra::ImageExportInfo& info, int width, int height,
                                                     int colourBands, bool alpha, const std::string& pixelType) {
    const std::string given = info.getPixelType();
    // A pixel type set in info wins over the argument, here and in resultRefusal.
    const std::string type = given.empty() ? pixelType : given;
    std::unique_ptr<ImageRowWriter> writer;
    guardedWrite(info.getFileName(), [&] {
        const int bands = colourBands + (alpha ? 1 : 0);
        // Checked before a writer is constructed, because constructing one may already create or
        // truncate the file.
        const std::string refusal = layoutRefusal(info, width, height, type, bands, alpha);
        if (!refusal.empty()) failPrecondition(refusal);
        const std::string fileType = exportFileType(info);
        if (fileType == "TIFF") {
            writer.reset(new TiffWriter(info, width, height, colourBands, alpha, type));
        } else if (writesOwnFormat(fileType)) {
            // The dereference holds because writesOwnFormat has just found an entry of this name.
            writer.reset(new OwnFormatWriter(*ownFormatNamed(fileType), info, width, height, colourBands, alpha, type));
        } else {
            writer.reset(new CodecWriter(info, width, height, colourBands, alpha, type));
        }
    });
    return std::unique_ptr<ImageRowWriter>(new GuardedWriter(info.getFileName(), std::move(writer)));
}

std::string exportFileType(const vigra::ImageExportInfo& info) {
    const std::string given = info.getFileType();
    // "undefined" counts as no type, just like an empty text, and leaves the choice to the file
    // name.
    if (!given.empty() && given != "undefined") return given;
    return vigra::getEncoderType(info.getFileName(), "undefined");
}

bool writesOwnFormat(const std::string& fileType) {
    const OwnFormat* own = ownFormatNamed(fileType);
    // An entry without openWriter does not count, so open leaves such a type to the image
    // library's encoder.
    return own != nullptr && own->openWriter != nullptr;
}

// The image library's table, but our own writers' types for the formats that they write.
bool fileTypeTakesPixelType(const std::string& fileType, const std::string& pixelType) {
    if (fileType == "TIFF") return true;
    if (fileType == "EXR") return pixelType == "FLOAT";
    return vigra::isPixelTypeSupported(fileType, pixelType);
}

bool fileTypeTakesBands(const std::string& fileType, int bands) {
    if (fileType == "TIFF") return bands >= 1;
    // Gray or RGB, each with or without alpha.
    if (fileType == "EXR") return bands >= 1 && bands <= 4;
    return vigra::isBandNumberSupported(fileType, bands);
}

// For signed types this is the positive maximum. Each integer value here is exact in a double,
// including 4294967295.
double alphaMaximum(const std::string& pixelType) {
    if (pixelType == "UINT8") return 255.0;
    if (pixelType == "INT8") return 127.0;
    if (pixelType == "UINT16") return 65535.0;
    if (pixelType == "INT16") return 32767.0;
    if (pixelType == "UINT32") return 4294967295.0;
    if (pixelType == "INT32") return 2147483647.0;
    if (pixelType == "FLOAT" || pixelType == "DOUBLE") return 1.0;
    throw std::invalid_argument("unknown pixel type \"" + pixelType + "\"");
}

std::string resultRefusal(const vigra::ImageExportInfo& info, int width, int height, int colourBands,
                          const std::string& pixelType) {
    const std::string given = info.getPixelType();
    // Alpha is assumed whenever the type has room for one more band: three colour bands in "EXR"
    // are checked as four. Otherwise the colour bands are checked alone, so a format is not
    // refused merely for lacking alpha.
    const bool alpha = fileTypeTakesBands(exportFileType(info), colourBands + 1);
    return layoutRefusal(info, width, height, given.empty() ? pixelType : given, colourBands + (alpha ? 1 : 0), alpha);
}
