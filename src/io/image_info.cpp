#include "cli/diagnostics.h"
#include "io/image_info.h"

#include <cctype>
#include <cstdint>
#include <cstring>
#include <fstream>
#include <memory>

#include <vigra/codec.hxx>
#include <vigra/error.hxx>

#include "io/file_error.h"
#include "io/header_guard.h"
#include "io/jpeg_header.h"
#include "io/own_formats.h"
#include "io/tiff_file.h"

namespace {


// strtoul with base 10 for a 32-bit unsigned long: leading white space and a sign are accepted,
// a minus sign negates modulo 2^32, more than 32 bits of magnitude is an overflow.  Returns the
// index of the first character not consumed (0 when no digit was found).
size_t parseUnsigned32(const std::string& text, uint32_t& value, bool& overflow) {
    size_t i = 0;
    while (i < text.size() && std::isspace(static_cast<unsigned char>(text[i]))) ++i;
    bool negative = false;
    if (i < text.size() && (text[i] == '+' || text[i] == '-')) {
        negative = text[i] == '-';
        ++i;
    }
    const size_t digitsStart = i;
    uint64_t magnitude = 0;
    overflow = false;
    while (i < text.size() && text[i] >= '0' && text[i] <= '9') {
        if (!overflow) {
            magnitude = magnitude * 10 + static_cast<uint64_t>(text[i] - '0');
            if (magnitude > 0xFFFFFFFFull) overflow = true;
        }
        ++i;
    }
    if (i == digitsStart) {
        value = 0;
        return 0;
    }
    if (overflow) {
        value = 0xFFFFFFFFu;
    } else {
        value = static_cast<uint32_t>(magnitude);
        if (negative) value = static_cast<uint32_t>(0u - value);
    }
    return i;
}

bool isTiffMagic(const unsigned char* b, size_t n) {
    if (n < 4) return false;
    return (b[0] == 'I' && b[1] == 'I' && b[2] == 42 && b[3] == 0) ||
           (b[0] == 'M' && b[1] == 'M' && b[2] == 0 && b[3] == 42);
}

// The format that the first bytes announce, only to name it when its codec cannot read the
// header (the image library's own detection has no other way to say which codec refused).
std::string formatOfPrefix(const unsigned char* b, size_t n) {
    const auto starts = [&](const char* prefix, size_t length) {
        return n >= length && std::memcmp(b, prefix, length) == 0;
    };
    if (starts("BM", 2)) return "BMP";
    if (starts("GIF8", 4)) return "GIF";
    if (starts("\xff\xd8\xff", 3)) return "JPEG";
    if (starts("\x89PNG", 4)) return "PNG";
    if (starts("\x59\xa6\x6a\x95", 4)) return "SUN";
    if (starts("\xab\x01", 2)) return "VIFF";
    if (starts("#?", 2)) return "HDR";
    if (starts("\x76\x2f\x31\x01", 4)) return "EXR";
    return std::string();
}

// Why a codec that recognised the first bytes could not read the header.
std::string unreadableVariant(const unsigned char* b, size_t n, const std::string& codecText) {
    const std::string format = formatOfPrefix(b, n);
    return "this " + (format.empty() ? std::string("image") : format) + " variant is not supported (" +
           plainMessage(codecText) + ")";
}

bool isJpegMagic(const unsigned char* b, size_t n) { return n >= 3 && b[0] == 0xFF && b[1] == 0xD8 && b[2] == 0xFF; }

// What the directory of a TIFF layer says, as the other formats' headers say it.
OwnFormatHeader tiffHeader(const std::string& name) {
    tiff_detail::TiffLayout layout;
    tiff_detail::openTiffLayer(name, layout);  // the handle closes at once
    OwnFormatHeader header;
    header.pixelType = layout.pixelType;
    header.width = static_cast<int>(layout.width);
    header.height = static_cast<int>(layout.height);
    header.layers = layout.numLayers;
    header.bands = layout.samplesPerPixel;
    header.extraBands = layout.extraSamples;
    header.position = layout.position;
    header.xResolution = layout.xResolution;
    header.yResolution = layout.yResolution;
    header.icc = layout.icc;
    return header;
}

}  // namespace

std::pair<std::string, unsigned> split_filename(const std::string& name) {
    if (name.empty()) return std::make_pair(name, 0u);
    const std::string::size_type tilde = name.find('~');
    if (tilde == std::string::npos) return std::make_pair(name, 0u);
    const std::string fileName = name.substr(0, tilde);
    const std::string number = name.substr(tilde + 1);
    uint32_t value = 0;
    bool overflow = false;
    const size_t end = parseUnsigned32(number, value, overflow);
    if (overflow) failPrecondition("codecmanager: split_filename: numeric conversion failed");
    if (end != number.size()) failPrecondition("codecmanager: split_filename: trailing garbage");
    return std::make_pair(fileName, static_cast<unsigned>(value));
}

std::string makeLayerFilename(const std::string& fileName, unsigned layer) {
    return fileName + "~" + std::to_string(layer);
}

std::string readMagicBytes(const std::string& name) {
    const std::string fileName = split_filename(name).first;
    std::ifstream stream(fileName.c_str(), std::ios::in | std::ios::binary);
    if (!stream.good()) failPrecondition("Unable to open file '" + fileName + "' (bad stream).");
    // Four bytes decide the library's types; our own formats may look at all of them.
    unsigned char bytes[32] = {0};
    stream.read(reinterpret_cast<char*>(bytes), sizeof bytes);
    const size_t got = static_cast<size_t>(stream.gcount());
    stream.close();
    // TIFF's prefixes collide with no other codec's, so testing them first keeps the library's
    // registration order; every other type is the library's own detection on the same file.
    if (isTiffMagic(bytes, got)) return "TIFF";
    // Our own decoders check their headers themselves.
    if (const OwnFormat* own = ownFormatOf(bytes, got)) return own->fileType;
    guardHeader(fileName, bytes, got);
    try {
        std::string type;
        runWithCodecMessages(isJpegMagic(bytes, got), [&] {
            std::unique_ptr<vigra::Decoder> decoder = vigra::getDecoder(fileName, "undefined");
            type = decoder->getFileType();
            decoder->abort();
        });
        return type;
    } catch (const vigra::PreconditionViolation& e) {
        // No prefix matched; or a codec matched but could not read the header: a variant of
        // its format that it does not know.
        if (std::string(e.what()).find("did not find a matching file type") != std::string::npos) return "";
        throw UnsupportedImageVariant(unreadableVariant(bytes, got, e.what()));
    }
}

ImageInfo::ImageInfo(const std::string& name) : fileName_(name) {
    fileType_ = readMagicBytes(name);
    if (fileType_.empty()) failPrecondition("did not find a matching file type.");
    if (fileType_ == "TIFF") {
        takeHeader(tiffHeader(name));
        return;
    }
    // The codec opens the whole name, so a layer suffix on any other format fails here.
    if (const OwnFormat* own = ownFormatNamed(fileType_)) {
        takeHeader(own->readHeader(name));
        return;
    }
    std::unique_ptr<vigra::Decoder> decoder;
    runWithCodecMessages(codecPrintsDamage(fileType_), [&] { decoder = vigra::getDecoder(name, fileType_); });
    pixelType_ = decoder->getPixelType();
    width_ = static_cast<int>(decoder->getWidth());
    height_ = static_cast<int>(decoder->getHeight());
    numLayers_ = 1;
    numBands_ = static_cast<int>(decoder->getNumBands());
    numExtraBands_ = static_cast<int>(decoder->getNumExtraBands());
    position_ = decoder->getPosition();
    xResolution_ = decoder->getXResolution();
    yResolution_ = decoder->getYResolution();
    iccProfile_ = decoder->getICCProfile();
    decoder->abort();
    if (fileType_ == "JPEG") {
        const jpeg_detail::JpegHeader header = jpeg_detail::readJpegHeader(name);
        if (header.colourModel == "CMYK" || header.colourModel == "YCCK") {
            throw UnsupportedImageVariant("JPEG with colour model " + header.colourModel + " is not supported");
        }
        if (header.valid) {
            xResolution_ = header.xResolution;
            yResolution_ = header.yResolution;
        }
    } else if (fileType_ == "VIFF" && numExtraBands_ == 0 && (numBands_ == 2 || numBands_ == 4)) {
        // VIFF has no way to mark a band as alpha; the image library's own writer and other
        // tools store gray or RGB with alpha as one more band.
        numExtraBands_ = 1;
    }
    refuseEmptyImage();
    refuseOtherColourModels();
}

void ImageInfo::takeHeader(const OwnFormatHeader& header) {
    pixelType_ = header.pixelType;
    width_ = header.width;
    height_ = header.height;
    numLayers_ = header.layers;
    numBands_ = header.bands;
    numExtraBands_ = header.extraBands;
    position_ = header.position;
    xResolution_ = header.xResolution;
    yResolution_ = header.yResolution;
    iccProfile_ = header.icc;
    refuseEmptyImage();
    refuseOtherColourModels();
}

void ImageInfo::refuseEmptyImage() const {
    // Nothing could be fused from it, and the export of such a canvas fails only at the end.
    if (width_ <= 0 || height_ <= 0) {
        throw std::runtime_error("the image has no pixels (" + std::to_string(width_) + "x" + std::to_string(height_) +
                                 ")");
    }
}

void ImageInfo::refuseOtherColourModels() const {
    const int colour = numBands_ - numExtraBands_;
    if (colour == 1 || colour == 3) return;
    // Taken as gray, such a file would be misread.
    throw UnsupportedImageVariant(fileType_ + " with " + std::to_string(numBands_) +
                                  (numExtraBands_ <= 0 ? " bands and no alpha band"
                                                       : " bands of which " + std::to_string(colour) + " are colour") +
                                  " is not supported");
}

void ImageInfo::setFields(const std::string& fileName, const std::string& fileType, const std::string& pixelType,
                          int width, int height, unsigned numLayers, int numBands, int numExtraBands,
                          vigra::Diff2D position, float xResolution, float yResolution, const ICCProfile& icc) {
    fileName_ = fileName;
    fileType_ = fileType;
    pixelType_ = pixelType;
    width_ = width;
    height_ = height;
    numLayers_ = numLayers;
    numBands_ = numBands;
    numExtraBands_ = numExtraBands;
    position_ = position;
    xResolution_ = xResolution;
    yResolution_ = yResolution;
    iccProfile_ = icc;
}
