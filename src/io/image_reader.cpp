/*
 * Turns an inspected ImageInfo into a reader that hands out rows from the top, widened to double
 * or raw. ImageRowReader::open checks the path, then chooses the TIFF, own-format or codec reader
 * by the recorded file type. Each constructor fills width_, height_, bands_ and pixelType_, from
 * which readRawRowInto works out the size of a row. The position in the image is kept by the
 * wrapped reader or decoder, so rows come in sequence and cannot be asked for again. Opening and
 * reading run inside guarded, which makes their failures name the input.
 */
#include "io/image_reader.h"

#include <sys/stat.h>

#include <cerrno>
#include <cstring>
#include <new>
#include <stdexcept>
#include <utility>
#include <vector>

#include <vigra/codec.hxx>

#include "io/file_error.h"
#include "io/own_formats.h"
#include "io/tiff_file.h"

namespace {

// Runs one step of reading name; every failure but a lack of memory becomes one line naming
// the file.
template <class Step>
auto guarded(const std::string& name, Step step) -> decltype(step()) {
    // The step's result passes straight through, so one wrapper serves the void readRow, the
    // pointer of readRawRow, the bool of rawRowInto and the unique_ptr made in open.
    return failuresAsFileErrors(&inputError, name, step);
}

class TiffReader : public ImageRowReader {
public:
    // Needs no guard of its own, because open constructs the reader inside guarded.
    explicit TiffReader(const std::string& name) : name_(name), tiff_(name) {
        width_ = static_cast<int>(tiff_.layout().width);
        height_ = static_cast<int>(tiff_.layout().height);
        bands_ = tiff_.layout().samplesPerPixel;
        pixelType_ = tiff_.layout().pixelType;
    }
    void readRow(double* samples) override {
        guarded(name_, [&] { tiff_.readRow(samples); });
    }
    const void* readRawRow() override {
        return guarded(name_, [&] { return tiff_.readRawRow(); });
    }
protected:
    // Replaces the base version, which would copy the result of readRawRow; readRawRowInto has
    // already compared bytes with the row size.
    bool rawRowInto(void* dst, size_t bytes) override {
        return guarded(name_, [&] { return tiff_.readRawRowInto(dst, bytes); });
    }

private:
    std::string name_;
    tiff_detail::TiffRowReader tiff_;
};

// A reader of one of our own formats, whose failures name the file as every reader's do.
class OwnFormatReader : public ImageRowReader {
public:
    OwnFormatReader(const std::string& name, std::unique_ptr<ImageRowReader> reader)
        : name_(name), reader_(std::move(reader)) {
        // The numbers come from reader_, since the parameter is null once it has been moved from.
        width_ = reader_->width();
        height_ = reader_->height();
        bands_ = reader_->bands();
        pixelType_ = reader_->pixelType();
    }
    void readRow(double* samples) override {
        guarded(name_, [&] { reader_->readRow(samples); });
    }
    const void* readRawRow() override {
        return guarded(name_, [&] { return reader_->readRawRow(); });
    }
protected:
    bool rawRowInto(void* dst, size_t bytes) override {
        // Goes through the public readRawRowInto because C++ does not let a derived class call the
        // protected rawRowInto on another object through a base pointer. The count is therefore
        // checked once more, against the inner reader's own numbers.
        return guarded(name_, [&] { return reader_->readRawRowInto(dst, bytes); });
    }

private:
    std::string name_;
    std::unique_ptr<ImageRowReader> reader_;
};

// Both strides count samples, not bytes. With interleaved RGB, band 1 starts at the second sample
// and stride 3 reads every third one from there; with one plane per band, stride 1 reads
// neighbours.
template <class T>
void widenBand(const void* scanline, unsigned stride, int width, double* dst, int dstStride) {
    const T* p = static_cast<const T*>(scanline);
    for (int x = 0; x < width; ++x, p += stride) dst[static_cast<size_t>(x) * dstStride] = static_cast<double>(*p);
}

// The decoder's numbers are checked against the inspection's before any row is walked: a codec
// that reads its header without checking the stream (the image library's Sun raster decoder did
// so for a file cut short in its header) takes indeterminate values for what the file lacks, so
// each opening of the file may see a different image, and the scanline the decoder holds need
// not be as wide as the numbers say.
class CodecReader : public ImageRowReader {
public:
    explicit CodecReader(const ImageInfo& info) : name_(info.getFileName()), captureMessages_(codecPrintsDamage(info.getFileType())) {
        runWithCodecMessages(captureMessages_, [&] { decoder_ = vigra::getDecoder(name_, info.getFileType()); });
        const unsigned width = decoder_->getWidth();
        const unsigned height = decoder_->getHeight();
        const unsigned bands = decoder_->getNumBands();
        pixelType_ = decoder_->getPixelType();
        // readRow walks width_ times bands_ samples with a step that depends on the pixel type, so
        // a difference in one of these numbers is enough to refuse the file.
        if (width != static_cast<unsigned>(info.width()) || height != static_cast<unsigned>(info.height()) ||
            bands != static_cast<unsigned>(info.numBands()) || pixelType_ != info.getPixelType()) {
            // Gives, for example, "640x480 pixels of 3 bands of UINT8".
            const auto image = [](unsigned w, unsigned h, unsigned n, const std::string& type) {
                return std::to_string(w) + "x" + std::to_string(h) + " pixels of " + std::to_string(n) +
                       (n == 1 ? " band" : " bands") + " of " + type;
            };
            throw std::runtime_error("the decoder gives " + image(width, height, bands, pixelType_) +
                                     ", but the file's inspection found " +
                                     image(static_cast<unsigned>(info.width()), static_cast<unsigned>(info.height()),
                                           static_cast<unsigned>(info.numBands()), info.getPixelType()));
        }
        width_ = info.width();
        height_ = info.height();
        bands_ = info.numBands();
        typedef void (*Widen)(const void*, unsigned, int, double*, int);
        // The element type is settled once per file, so readRow compares no strings. An unknown
        // name ends the construction, hence widen_ is never null when a row is read.
        if (pixelType_ == "UINT8") widen_ = static_cast<Widen>(&widenBand<vigra::UInt8>);
        else if (pixelType_ == "INT8") widen_ = &widenBand<vigra::Int8>;
        else if (pixelType_ == "UINT16") widen_ = &widenBand<vigra::UInt16>;
        else if (pixelType_ == "INT16") widen_ = &widenBand<vigra::Int16>;
        else if (pixelType_ == "UINT32") widen_ = &widenBand<vigra::UInt32>;
        else if (pixelType_ == "INT32") widen_ = &widenBand<vigra::Int32>;
        else if (pixelType_ == "FLOAT") widen_ = &widenBand<float>;
        else if (pixelType_ == "DOUBLE") widen_ = &widenBand<double>;
        else throw std::runtime_error("cannot read pixel type " + pixelType_);
    }
    // A reader may be dropped before its last row; abort ends the decoding without asking for the
    // rest.
    ~CodecReader() override {
        if (decoder_) decoder_->abort();
    }
    void readRow(double* samples) override {
        guarded(name_, [&] {
            // Must come before the band pointers are fetched, for the first row too, as the
            // decoder starts out ahead of it.
            runWithCodecMessages(captureMessages_, [&] { decoder_->nextScanline(); });
            // The samples of a band lie next to each other (one plane per band) or a pixel apart
            // (bands interleaved); any other step would walk off the scanline.
            const unsigned stride = decoder_->getOffset();
            // For three bands, steps of 1 and 3 pass and 2 fails; for a single band the two
            // accepted cases coincide.
            if (stride != 1 && stride != static_cast<unsigned>(bands_)) {
                throw std::runtime_error("the decoder gives samples " + std::to_string(stride) + " apart in " +
                                         std::to_string(bands_) + " bands");
            }
            for (int b = 0; b < bands_; ++b) {
                const void* band = decoder_->currentScanlineOfBand(static_cast<unsigned>(b));
                if (band == nullptr) throw std::runtime_error("the decoder gives no samples for band " + std::to_string(b));
                // Starting at samples + b and stepping by bands_ interleaves the output whatever
                // the source layout: band 1 of three fills samples[1], samples[4], samples[7] and
                // so on.
                widen_(band, stride, width_, samples + b, bands_);
            }
        });
    }

private:
    std::string name_;
    // Applies to the opening and to each nextScanline, since a codec may report damage at either
    // point.
    bool captureMessages_;
    std::unique_ptr<vigra::Decoder> decoder_;
    void (*widen_)(const void*, unsigned, int, double*, int) = nullptr;
};

}  // namespace

std::unique_ptr<ImageRowReader> ImageRowReader::open(const ImageInfo& info) {
    // The file may have changed since its inspection; a FIFO or device in its place would block
    // the run or read without end.
    struct stat status;
    // The layer suffix is no part of the path on disk: "scan.tif~2" is looked up as "scan.tif",
    // while errors still give the full layer name.
    const std::string fileName = split_filename(info.getFileName()).first;
    if (stat(fileName.c_str(), &status) != 0) {
        throw inputError(info.getFileName(), std::strerror(errno));
    }
    // stat follows symbolic links, so a link to a regular file passes.
    if (!S_ISREG(status.st_mode)) {
        throw inputError(info.getFileName(), S_ISDIR(status.st_mode) ? std::strerror(EISDIR) : "not a regular file");
    }
    return guarded(info.getFileName(), [&] {
        // Each branch spells out the base pointer type, because all returns of a lambda must
        // deduce to the same type.
        if (info.getFileType() == "TIFF") return std::unique_ptr<ImageRowReader>(new TiffReader(info.getFileName()));
        if (const OwnFormat* own = ownFormatNamed(info.getFileType())) {
            return std::unique_ptr<ImageRowReader>(
                new OwnFormatReader(info.getFileName(), own->openReader(info.getFileName())));
        }
        return std::unique_ptr<ImageRowReader>(new CodecReader(info));
    });
}

bool ImageRowReader::readRawRowInto(void* dst, size_t bytes) {
    // Multiplied as size_t so that a wide row does not overflow int: 640 pixels of 3 UINT16 bands
    // give 3840 bytes.
    const size_t row = static_cast<size_t>(width_) * static_cast<size_t>(bands_) * sampleTypeBytes(pixelType_);
    // A larger count is refused as well as a smaller one, since the base rawRowInto copies exactly
    // bytes and would read past the row. The check precedes the read, so a mismatch consumes no
    // row.
    if (bytes != row) {
        throw std::logic_error("a row of " + std::to_string(width_) + " pixels of " + std::to_string(bands_) + " " +
                               pixelType_ + " samples holds " + std::to_string(row) + " bytes, not " +
                               std::to_string(bytes));
    }
    return rawRowInto(dst, bytes);
}

size_t sampleTypeBytes(const std::string& pixelType) {
    if (pixelType == "UINT8" || pixelType == "INT8") return 1;
    if (pixelType == "UINT16" || pixelType == "INT16") return 2;
    if (pixelType == "UINT32" || pixelType == "INT32" || pixelType == "FLOAT") return 4;
    if (pixelType == "DOUBLE") return 8;
    throw std::invalid_argument("unknown pixel type \"" + pixelType + "\"");
}

std::pair<double, double> sampleTypeRange(const std::string& pixelType) {
    if (pixelType == "INT8") return std::make_pair(-128.0, 127.0);
    if (pixelType == "INT16") return std::make_pair(-32768.0, 32767.0);
    if (pixelType == "INT32") return std::make_pair(-2147483648.0, 2147483647.0);
    if (pixelType == "UINT8") return std::make_pair(0.0, 255.0);
    if (pixelType == "UINT16") return std::make_pair(0.0, 65535.0);
    if (pixelType == "UINT32") return std::make_pair(0.0, 4294967295.0);
    // A nominal range: widenBand neither scales nor clips, so floating-point samples can lie
    // outside it, and UINT8 samples arrive as 0 to 255.
    if (pixelType == "FLOAT" || pixelType == "DOUBLE") return std::make_pair(0.0, 1.0);
    throw std::invalid_argument("unknown pixel type \"" + pixelType + "\"");
}
