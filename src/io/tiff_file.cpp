#include "io/tiff_file.h"

#include <sys/stat.h>

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstring>
#include <iostream>
#include <stdexcept>

#include <vigra/error.hxx>

#include "cli/diagnostics.h"
#include "cli/settings.h"

namespace tiff_detail {

namespace {


std::string pixelTypeName(uint16_t sampleFormat, uint16_t bits) {
    switch (sampleFormat) {
        case SAMPLEFORMAT_INT:
            return bits == 8 ? "INT8" : bits == 16 ? "INT16" : "INT32";
        case SAMPLEFORMAT_IEEEFP:
            return bits == 32 ? "FLOAT" : "DOUBLE";
        default:
            // Bilevel files are delivered as 8-bit gray.
            return bits <= 8 ? "UINT8" : bits == 16 ? "UINT16" : "UINT32";
    }
}

std::string colourModelName(uint16_t photometric) {
    switch (photometric) {
        case PHOTOMETRIC_SEPARATED: return "CMYK";
        case PHOTOMETRIC_YCBCR: return "YCbCr";
        case PHOTOMETRIC_CIELAB:
        case PHOTOMETRIC_ICCLAB:
        case PHOTOMETRIC_ITULAB: return "CIELab";
        case PHOTOMETRIC_CFA: return "CFA (raw sensor data)";
        case PHOTOMETRIC_LOGL:
        case PHOTOMETRIC_LOGLUV: return "LogLuv";
        default: return std::to_string(photometric);
    }
}

[[noreturn]] void refuse(const std::string& what) {
    throw UnsupportedImageVariant("TIFF with " + what + " is not supported");
}

// Refuses what the readers cannot deliver as one of the eight sample types in gray or RGB.
void refuseUnreadableLayout(const TiffLayout& l, uint16_t compression) {
    const uint16_t p = l.photometric;
    if (p == PHOTOMETRIC_PALETTE) refuse("a colour palette");
    if (p == PHOTOMETRIC_YCBCR) refuse("colour model YCbCr without JPEG compression");
    if ((p == PHOTOMETRIC_LOGL || p == PHOTOMETRIC_LOGLUV) &&
        compression != COMPRESSION_SGILOG && compression != COMPRESSION_SGILOG24) {
        refuse("colour model LogLuv without SGI log compression");
    }
    if (p == PHOTOMETRIC_MASK) refuse("a transparency mask as image");
    if (p != PHOTOMETRIC_MINISBLACK && p != PHOTOMETRIC_MINISWHITE && p != PHOTOMETRIC_RGB &&
        p != PHOTOMETRIC_LOGL && p != PHOTOMETRIC_LOGLUV) {
        refuse("colour model " + colourModelName(p));
    }
    const uint16_t bits = l.bitsPerSample;
    switch (l.sampleFormat) {
        case SAMPLEFORMAT_UINT:
        case SAMPLEFORMAT_VOID:
        case SAMPLEFORMAT_INT:
            if (bits == 1 && l.sampleFormat != SAMPLEFORMAT_INT) {
                if (l.samplesPerPixel != 1) {
                    refuse("1 bit per sample and " + std::to_string(l.samplesPerPixel) + " samples per pixel");
                }
                break;
            }
            if (bits != 8 && bits != 16 && bits != 32) {
                refuse(std::to_string(bits) + (bits == 1 ? " bit" : " bits") + " per sample");
            }
            break;
        case SAMPLEFORMAT_IEEEFP:
            if (bits != 32 && bits != 64) refuse(std::to_string(bits) + "-bit floating-point samples");
            break;
        case SAMPLEFORMAT_COMPLEXINT:
        case SAMPLEFORMAT_COMPLEXIEEEFP:
            refuse("complex samples");
        default:
            refuse("sample format " + std::to_string(l.sampleFormat));
    }
    const int colourChannels = p == PHOTOMETRIC_RGB || p == PHOTOMETRIC_LOGLUV ? 3 : 1;
    if (l.samplesPerPixel < colourChannels) {
        refuse(std::to_string(l.samplesPerPixel) + " samples per pixel in colour model RGB");
    }
}

// Tiles of writers' usual sizes (256, 512, 1024 pixels) are sound for images smaller than a tile.
const uint32_t CommonTileSize = 1024;

// The buffer of a tile, or of a band of strips, is what libtiff decodes into, allocated before
// libtiff reads a byte.  A tile may be no larger than the image needs (its size rounded up to
// the 16 pixels that tile sizes come in, or a common tile size); uncompressed data must be held
// by each strip's or tile's byte count and by the file.  Anything else is refused before the
// readers allocate.
void checkBlockBounds(TIFF* tif, const TiffLayout& l, uint16_t compression) {
    const auto dimensions = [](uint64_t width, uint64_t height) {
        return std::to_string(width) + "x" + std::to_string(height);
    };
    // Sizes are counted in an int from here on.
    if (l.width > INT_MAX || l.height > INT_MAX) {
        throw std::runtime_error("the image of " + dimensions(l.width, l.height) + " pixels is larger than can be read");
    }
    if (l.tiled) {
        const auto bound = [](uint32_t size) {
            return std::max<uint64_t>((static_cast<uint64_t>(size) + 15) / 16 * 16, CommonTileSize);
        };
        if (l.blockWidth > bound(l.width) || l.blockHeight > bound(l.height)) {
            throw std::runtime_error("the tiles of " + dimensions(l.blockWidth, l.blockHeight) +
                                     " pixels are larger than the image of " + dimensions(l.width, l.height) +
                                     " pixels can use");
        }
        // Tiles are copied into rows by whole bytes.
        if (l.bilevel && l.blockWidth % 8 != 0) {
            refuse("1 bit per sample in tiles " + std::to_string(l.blockWidth) + " pixels wide");
        }
    }
    if (compression != COMPRESSION_NONE) return;
    struct stat state;
    if (stat(l.fileName.c_str(), &state) != 0) return;  // the reading reports it
    const uint64_t fileSize = static_cast<uint64_t>(state.st_size);
    const char* kind = l.tiled ? "tile" : "strip";
    const uint32_t blocks = l.tiled ? TIFFNumberOfTiles(tif) : TIFFNumberOfStrips(tif);
    const uint64_t stripsPerPlane = (static_cast<uint64_t>(l.height) + l.blockHeight - 1) / l.blockHeight;
    for (uint32_t b = 0; b < blocks; ++b) {
        uint64_t needed = 0;
        if (l.tiled) {
            needed = static_cast<uint64_t>(TIFFTileSize64(tif));
        } else {
            const uint64_t first = b % stripsPerPlane * l.blockHeight;
            const uint64_t rows = std::min<uint64_t>(l.blockHeight, l.height - first);
            needed = static_cast<uint64_t>(TIFFVStripSize64(tif, static_cast<uint32_t>(rows)));
        }
        int error = 0;
        const uint64_t offset = TIFFGetStrileOffsetWithErr(tif, b, &error);
        const uint64_t count = TIFFGetStrileByteCountWithErr(tif, b, &error);
        if (error != 0) return;  // the reading reports it
        if (count < needed) {
            throw std::runtime_error("uncompressed " + std::string(kind) + " " + std::to_string(b) + " needs " +
                                     std::to_string(needed) + " bytes, more than the " + std::to_string(count) +
                                     " bytes the file declares for it");
        }
        if (offset > fileSize || needed > fileSize - offset) {
            throw std::runtime_error("uncompressed " + std::string(kind) + " " + std::to_string(b) + " needs " +
                                     std::to_string(needed) + " bytes from byte " + std::to_string(offset) +
                                     ", beyond the end of the file at byte " + std::to_string(fileSize));
        }
    }
}

void readDirectory(TIFF* tif, TiffLayout& l) {
    uint32_t u32 = 0;
    uint16_t u16 = 0;
    TIFFGetField(tif, TIFFTAG_IMAGEWIDTH, &l.width);
    TIFFGetField(tif, TIFFTAG_IMAGELENGTH, &l.height);
    TIFFGetFieldDefaulted(tif, TIFFTAG_SAMPLESPERPIXEL, &l.samplesPerPixel);
    TIFFGetFieldDefaulted(tif, TIFFTAG_PLANARCONFIG, &l.planarConfig);
    if (!TIFFGetField(tif, TIFFTAG_PHOTOMETRIC, &l.photometric)) {
        l.photometric = l.samplesPerPixel >= 3 ? PHOTOMETRIC_RGB : PHOTOMETRIC_MINISBLACK;
    }
    uint16_t compression = COMPRESSION_NONE;
    TIFFGetFieldDefaulted(tif, TIFFTAG_COMPRESSION, &compression);
    if (l.photometric == PHOTOMETRIC_YCBCR && (compression == COMPRESSION_JPEG || compression == COMPRESSION_OJPEG)) {
        // libtiff's JPEG codec converts to RGB for us.
        TIFFSetField(tif, TIFFTAG_JPEGCOLORMODE, JPEGCOLORMODE_RGB);
        l.photometric = PHOTOMETRIC_RGB;
    }
    if ((l.photometric == PHOTOMETRIC_LOGLUV || l.photometric == PHOTOMETRIC_LOGL) &&
        (compression == COMPRESSION_SGILOG || compression == COMPRESSION_SGILOG24)) {
        // libtiff's SGI log codec decodes to floating-point XYZ (Y alone for LogL); this also
        // makes the samples 32-bit floating point.
        TIFFSetField(tif, TIFFTAG_SGILOGDATAFMT, SGILOGDATAFMT_FLOAT);
    }
    TIFFGetFieldDefaulted(tif, TIFFTAG_BITSPERSAMPLE, &l.bitsPerSample);
    TIFFGetFieldDefaulted(tif, TIFFTAG_SAMPLEFORMAT, &l.sampleFormat);

    const int colourChannels = l.photometric == PHOTOMETRIC_RGB || l.photometric == PHOTOMETRIC_YCBCR ||
                                       l.photometric == PHOTOMETRIC_LOGLUV
                                   ? 3
                                   : 1;
    uint16_t declared = 0;
    uint16_t* kinds = nullptr;
    if (TIFFGetField(tif, TIFFTAG_EXTRASAMPLES, &declared, &kinds)) {
        l.extraSamples = declared;
        if (!GimpAssociatedAlphaHack) {
            for (uint16_t i = 0; i < declared; ++i) {
                if (kinds[i] == EXTRASAMPLE_ASSOCALPHA) {
                    std::cerr << "WARNING: TIFFDecoderImpl::init(): associated alpha treated as unassociated alpha!"
                              << std::endl;
                }
            }
        }
    } else {
        // Files that omit the tag still carry their extra samples after the colour channels.
        l.extraSamples = l.samplesPerPixel > colourChannels ? l.samplesPerPixel - colourChannels : 0;
    }

    l.tiled = TIFFIsTiled(tif) != 0;
    if (l.tiled) {
        TIFFGetField(tif, TIFFTAG_TILEWIDTH, &l.blockWidth);
        TIFFGetField(tif, TIFFTAG_TILELENGTH, &l.blockHeight);
    } else {
        l.blockWidth = l.width;
        u32 = 0;
        TIFFGetFieldDefaulted(tif, TIFFTAG_ROWSPERSTRIP, &u32);
        l.blockHeight = u32 == 0 || u32 > l.height ? l.height : u32;
    }

    float xres = 0.0f, yres = 0.0f;
    TIFFGetField(tif, TIFFTAG_XRESOLUTION, &xres);
    TIFFGetField(tif, TIFFTAG_YRESOLUTION, &yres);
    if (!(xres > 0.0f) || !std::isfinite(xres)) xres = 0.0f;
    if (!(yres > 0.0f) || !std::isfinite(yres)) yres = 0.0f;
    float xpos = 0.0f, ypos = 0.0f;
    // Positions are in resolution units; the resolution in pixels per unit turns them into pixels.
    // A damaged or hostile file may give any number; only what fits the coordinates is usable.
    const auto pixelPosition = [](float position, float resolution) {
        const double pixels = std::floor(static_cast<double>(position) * resolution + 0.5);
        if (!(pixels >= INT_MIN && pixels <= INT_MAX)) {
            failPrecondition("TIFF image position outside the supported coordinate range.");
        }
        return static_cast<int>(pixels);
    };
    if (TIFFGetField(tif, TIFFTAG_XPOSITION, &xpos) && std::isfinite(xpos)) {
        l.position.x = pixelPosition(xpos, xres);
    }
    if (TIFFGetField(tif, TIFFTAG_YPOSITION, &ypos) && std::isfinite(ypos)) {
        l.position.y = pixelPosition(ypos, yres);
    }
    u16 = RESUNIT_INCH;
    TIFFGetFieldDefaulted(tif, TIFFTAG_RESOLUTIONUNIT, &u16);
    if (u16 == RESUNIT_CENTIMETER) {
        xres *= 2.54f;
        yres *= 2.54f;
    } else if (u16 == RESUNIT_NONE) {
        // Only an aspect ratio: no usable resolution.
        xres = yres = 0.0f;
    }
    l.xResolution = xres;
    l.yResolution = yres;

    uint32_t iccLength = 0;
    void* iccData = nullptr;
    if (TIFFGetField(tif, TIFFTAG_ICCPROFILE, &iccLength, &iccData) && iccData && iccLength > 0) {
        const unsigned char* bytes = static_cast<const unsigned char*>(iccData);
        l.icc = ImageInfo::ICCProfile(bytes, bytes + iccLength);
    }
    refuseUnreadableLayout(l, compression);
    l.pixelType = pixelTypeName(l.sampleFormat, l.bitsPerSample);
    l.bilevel = l.bitsPerSample == 1;
    l.xyz = l.photometric == PHOTOMETRIC_LOGLUV;

    if (l.blockWidth == 0 || l.blockHeight == 0) {
        failPrecondition("TIFF file '" + l.fileName + "' has an empty tile or strip size.");
    }
    if (l.width == 0 || l.height == 0) {
        failPrecondition("TIFF file '" + l.fileName + "' holds an empty image.");
    }
    checkBlockBounds(tif, l, compression);
}

}  // namespace

namespace {

// The handle of the multi-layer file opened last, kept open with its directory offsets.  Every
// layer of an n-layer file is inspected and loaded by opening the file anew; were each open to
// count the chain and seek its layer from the start (libtiff finds a directory's number by
// walking the chain), n layers would cost n * n directory reads.  The handle is reused only
// while the file at that name is unchanged (same inode, size, modification and status-change
// times), so a file that vanished, changed or lost its permissions is opened anew and fails as
// it should.  Only one is kept, so the number of open files stays bounded.
struct KeptHandle {
    std::string fileName;
    struct stat state;
    TIFF* tif = nullptr;
    bool inUse = false;
    std::vector<uint64_t> offsets;
};
KeptHandle kept;

bool sameState(const struct stat& a, const struct stat& b) {
    return a.st_dev == b.st_dev && a.st_ino == b.st_ino && a.st_size == b.st_size &&
           a.st_mtim.tv_sec == b.st_mtim.tv_sec && a.st_mtim.tv_nsec == b.st_mtim.tv_nsec &&
           a.st_ctim.tv_sec == b.st_ctim.tv_sec && a.st_ctim.tv_nsec == b.st_ctim.tv_nsec;
}

}  // namespace

void TiffCloser::operator()(TIFF* tif) const {
    if (tif == nullptr) return;
    if (tif == kept.tif) {
        kept.inUse = false;
        return;
    }
    TIFFClose(tif);
}

TiffHandle openTiffLayer(const std::string& name, TiffLayout& layout) {
    const std::pair<std::string, unsigned> split = split_filename(name);
    layout = TiffLayout();
    layout.fileName = split.first;
    layout.layer = split.second;
    struct stat state;
    const bool examined = stat(split.first.c_str(), &state) == 0;
    TiffHandle tif;
    std::vector<uint64_t> counted;
    const std::vector<uint64_t>* offsets = &counted;
    if (examined && kept.tif != nullptr && !kept.inUse && kept.fileName == split.first && sameState(kept.state, state)) {
        kept.inUse = true;
        tif.reset(kept.tif);
        offsets = &kept.offsets;
    } else {
        // Read through plain reads, not a mapping of the whole file: a mapped input counts fully
        // against the resident memory and costs a page fault per page while it is read.
        tif.reset(TIFFOpen(split.first.c_str(), "rm"));
        if (!tif) failPrecondition("Unable to open file '" + split.first + "'.");
        // The layer count is the length of the directory chain, whatever each directory holds.
        counted.push_back(TIFFCurrentDirOffset(tif.get()));
        while (TIFFReadDirectory(tif.get()) == 1) counted.push_back(TIFFCurrentDirOffset(tif.get()));
        if (examined && counted.size() > 1) {
            if (kept.tif != nullptr && !kept.inUse) TIFFClose(kept.tif);
            kept.fileName = split.first;
            kept.state = state;
            kept.tif = tif.get();
            kept.inUse = true;
            kept.offsets.swap(counted);
            offsets = &kept.offsets;
        }
    }
    if (split.second >= offsets->size() || TIFFSetSubDirectory(tif.get(), (*offsets)[split.second]) != 1) {
        failPrecondition("Unable to select layer " + std::to_string(split.second) + " of file '" + split.first + "'.");
    }
    layout.numLayers = static_cast<unsigned>(offsets->size());
    readDirectory(tif.get(), layout);
    return tif;
}

namespace {

template <class T>
void widen(const unsigned char* src, size_t n, size_t srcStride, double* dst, size_t dstStride) {
    for (size_t i = 0; i < n; ++i) {
        T v;
        std::memcpy(&v, src + i * srcStride, sizeof(T));
        dst[i * dstStride] = static_cast<double>(v);
    }
}

// n samples, srcStride bytes apart, into doubles dstStride apart.
void widenSamples(const TiffLayout& l, const unsigned char* src, size_t n, size_t srcStride, double* dst,
                  size_t dstStride) {
    switch (l.sampleFormat) {
        case SAMPLEFORMAT_INT:
            switch (l.bitsPerSample) {
                case 8: return widen<int8_t>(src, n, srcStride, dst, dstStride);
                case 16: return widen<int16_t>(src, n, srcStride, dst, dstStride);
                case 32: return widen<int32_t>(src, n, srcStride, dst, dstStride);
            }
            break;
        case SAMPLEFORMAT_IEEEFP:
            switch (l.bitsPerSample) {
                case 32: return widen<float>(src, n, srcStride, dst, dstStride);
                case 64: return widen<double>(src, n, srcStride, dst, dstStride);
            }
            break;
        default:
            switch (l.bitsPerSample) {
                case 8: return widen<uint8_t>(src, n, srcStride, dst, dstStride);
                case 16: return widen<uint16_t>(src, n, srcStride, dst, dstStride);
                case 32: return widen<uint32_t>(src, n, srcStride, dst, dstStride);
            }
            break;
    }
    throw std::runtime_error("TIFF file '" + l.fileName + "': pixel type " + l.pixelType + " cannot be read");
}

}  // namespace

TiffRowReader::TiffRowReader(const std::string& name) : layout_(), tif_(openTiffLayer(name, layout_)) {
    const size_t planes = layout_.planarConfig == PLANARCONFIG_SEPARATE ? layout_.samplesPerPixel : 1;
    planes_.resize(planes);
    pixelBits_ = static_cast<size_t>(layout_.bitsPerSample) * (planes == 1 ? layout_.samplesPerPixel : 1);
}

void TiffRowReader::loadBand(uint32_t firstRow) {
    const TiffLayout& l = layout_;
    const uint32_t band = firstRow / l.blockHeight;
    bandFirstRow_ = band * l.blockHeight;
    bandRows_ = std::min<uint32_t>(l.blockHeight, l.height - bandFirstRow_);
    // Rows of bilevel files are packed; every row starts on a byte.
    const size_t rowBytes = (static_cast<size_t>(l.width) * pixelBits_ + 7) / 8;
    for (size_t p = 0; p < planes_.size(); ++p) {
        planes_[p].resize(rowBytes * bandRows_);
        if (!l.tiled) {
            const tstrip_t strip = TIFFComputeStrip(tif_.get(), bandFirstRow_, static_cast<uint16_t>(p));
            const tmsize_t wanted = static_cast<tmsize_t>(rowBytes * bandRows_);
            const tmsize_t got = TIFFReadEncodedStrip(tif_.get(), strip, planes_[p].data(), wanted);
            if (got < wanted) {
                throw std::runtime_error("Unable to read strip " + std::to_string(strip) + " of file '" +
                                         l.fileName + "'.");
            }
        } else {
            // Tile widths are multiples of 16 pixels, so tiles start on whole bytes.
            const size_t tileRowBytes = (static_cast<size_t>(l.blockWidth) * pixelBits_ + 7) / 8;
            block_.resize(tileRowBytes * l.blockHeight);
            for (uint32_t x = 0; x < l.width; x += l.blockWidth) {
                const ttile_t tile = TIFFComputeTile(tif_.get(), x, bandFirstRow_, 0, static_cast<uint16_t>(p));
                const tmsize_t got =
                    TIFFReadEncodedTile(tif_.get(), tile, block_.data(), static_cast<tmsize_t>(block_.size()));
                if (got < static_cast<tmsize_t>(tileRowBytes * bandRows_)) {
                    throw std::runtime_error("Unable to read tile " + std::to_string(tile) + " of file '" +
                                             l.fileName + "'.");
                }
                const size_t columns = std::min<uint32_t>(l.blockWidth, l.width - x);
                const size_t columnBytes = (columns * pixelBits_ + 7) / 8;
                for (uint32_t r = 0; r < bandRows_; ++r) {
                    std::memcpy(planes_[p].data() + r * rowBytes + x * pixelBits_ / 8,
                                block_.data() + r * tileRowBytes, columnBytes);
                }
            }
        }
    }
}

const void* TiffRowReader::readRawRow() {
    const TiffLayout& l = layout_;
    if (planes_.size() != 1 || l.photometric == PHOTOMETRIC_MINISWHITE || l.bilevel || l.xyz ||
        nextRow_ >= l.height) {
        return nullptr;
    }
    if (nextRow_ < bandFirstRow_ || nextRow_ >= bandFirstRow_ + bandRows_ || bandRows_ == 0) loadBand(nextRow_);
    const size_t rowBytes = static_cast<size_t>(l.width) * pixelBits_ / 8;
    const unsigned char* row = planes_[0].data() + (nextRow_ - bandFirstRow_) * rowBytes;
    ++nextRow_;
    return row;
}

bool TiffRowReader::readRawRowInto(void* dst, size_t bytes) {
    const TiffLayout& l = layout_;
    const size_t rowBytes = static_cast<size_t>(l.width) * pixelBits_ / 8;
    if (planes_.size() == 1 && !l.tiled && l.blockHeight == 1 && bytes == rowBytes &&
        l.photometric != PHOTOMETRIC_MINISWHITE && !l.bilevel && !l.xyz && nextRow_ < l.height) {
        // libtiff decodes (and byte-swaps) the one-row strip into dst as it would into the band.
        const tstrip_t strip = TIFFComputeStrip(tif_.get(), nextRow_, 0);
        const tmsize_t wanted = static_cast<tmsize_t>(rowBytes);
        if (TIFFReadEncodedStrip(tif_.get(), strip, dst, wanted) < wanted) {
            throw std::runtime_error("Unable to read strip " + std::to_string(strip) + " of file '" + l.fileName +
                                     "'.");
        }
        ++nextRow_;
        return true;
    }
    const void* row = readRawRow();
    if (row == nullptr) return false;
    std::memcpy(dst, row, bytes);
    return true;
}

void TiffRowReader::readRow(double* samples) {
    const TiffLayout& l = layout_;
    if (nextRow_ >= l.height) throw std::runtime_error("TIFF file '" + l.fileName + "': read past the last row");
    if (nextRow_ < bandFirstRow_ || nextRow_ >= bandFirstRow_ + bandRows_ || bandRows_ == 0) loadBand(nextRow_);
    const size_t spp = l.samplesPerPixel;
    const size_t r = nextRow_ - bandFirstRow_;
    ++nextRow_;
    if (l.bilevel) {
        // One sample per pixel, the first pixel in the high bit; bit 1 is white unless zero is.
        const unsigned char* bits = planes_[0].data() + r * ((static_cast<size_t>(l.width) + 7) / 8);
        const bool minIsWhite = l.photometric == PHOTOMETRIC_MINISWHITE;
        for (size_t x = 0; x < l.width; ++x) {
            const bool set = (bits[x / 8] >> (7 - x % 8)) & 1;
            samples[x] = set != minIsWhite ? 255.0 : 0.0;
        }
        return;
    }
    const size_t bytesPerSample = l.bitsPerSample / 8;
    if (planes_.size() == 1) {
        const size_t rowBytes = static_cast<size_t>(l.width) * spp * bytesPerSample;
        widenSamples(l, planes_[0].data() + r * rowBytes, l.width * spp, bytesPerSample, samples, 1);
    } else {
        const size_t rowBytes = static_cast<size_t>(l.width) * bytesPerSample;
        for (size_t p = 0; p < spp; ++p) {
            widenSamples(l, planes_[p].data() + r * rowBytes, l.width, bytesPerSample, samples + p, spp);
        }
    }
    if (l.xyz) {
        // CIE XYZ to linear RGB with sRGB primaries and D65 white, as tools that write float RGB
        // as LogLuv convert it on the way in.
        for (size_t x = 0; x < l.width; ++x) {
            double* v = samples + x * spp;
            const double X = v[0], Y = v[1], Z = v[2];
            v[0] = 3.240479 * X - 1.537150 * Y - 0.498535 * Z;
            v[1] = -0.969256 * X + 1.875992 * Y + 0.041556 * Z;
            v[2] = 0.055648 * X - 0.204043 * Y + 1.057311 * Z;
        }
    }
    if (l.photometric == PHOTOMETRIC_MINISWHITE) {
        // Zero is white: turn the gray channel around so that larger means brighter.
        const bool floating = l.sampleFormat == SAMPLEFORMAT_IEEEFP;
        double maximum = 1.0;
        double minimum = 0.0;
        if (!floating) {
            const bool isSigned = l.sampleFormat == SAMPLEFORMAT_INT;
            const double span = std::ldexp(1.0, l.bitsPerSample);
            minimum = isSigned ? -span / 2 : 0.0;
            maximum = minimum + span - 1.0;
        }
        for (size_t x = 0; x < l.width; ++x) {
            double& v = samples[x * spp];
            v = maximum + minimum - v;
        }
    }
}

}  // namespace tiff_detail
