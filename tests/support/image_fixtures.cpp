/*
 * Writes small image files from sample callbacks, reads TIFFs back as plain doubles, and builds
 * ICC profiles and raw byte strings in memory. TIFF pixels pass through store on the way out and
 * loadSample on the way back, so both sides must agree on sample format, size and band order. PNG
 * and JPEG output goes through VIGRA, and the profiles come from Little CMS. The functions share
 * no state apart from the files they are given, and most failures are reported by throwing.
 */
#include "image_fixtures.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <stdexcept>

#include <lcms2.h>
#include <tiffio.h>
#include <unistd.h>

#include <boost/filesystem.hpp>
#include <vigra/basicimage.hxx>
#include <vigra/impex.hxx>
#include <vigra/impexalpha.hxx>
#include <vigra/rgbvalue.hxx>

// An unset or empty TMPDIR falls back to /tmp, giving for example /tmp/quiven-test-XXXXXX. The
// directory named by TMPDIR must already exist, because mkdtemp creates only the last component.
ScratchDirectory::ScratchDirectory() {
    const char* base = std::getenv("TMPDIR");
    std::string pattern = std::string(base && *base ? base : "/tmp") + "/quiven-test-XXXXXX";
    // mkdtemp replaces the six X characters in place, so it needs a writable buffer that ends in a
    // NUL. The final name is known only after the call, which is why path_ is taken from the
    // buffer and not from pattern.
    std::vector<char> buffer(pattern.begin(), pattern.end());
    buffer.push_back('\0');
    if (!mkdtemp(buffer.data())) throw std::runtime_error("cannot create a scratch directory");
    path_ = buffer.data();
}

ScratchDirectory::~ScratchDirectory() {
    // The error_code overload reports failure without throwing, as an exception must not leave a
    // destructor. A failed removal therefore goes unreported and leaves files behind.
    boost::system::error_code ignored;
    boost::filesystem::remove_all(path_, ignored);
}

namespace {

// Sample format, as the value of the TIFF SampleFormat tag, and sample size in bits. The tags and
// the stored bytes are both derived from this pair, which keeps them consistent within a file.
struct TypeCode {
    uint16_t format;
    uint16_t bits;
};

// Names are matched exactly, case included; any other string throws std::invalid_argument before a
// tag is set.
TypeCode typeCode(const std::string& t) {
    if (t == "UINT8") return {SAMPLEFORMAT_UINT, 8};
    if (t == "INT8") return {SAMPLEFORMAT_INT, 8};
    if (t == "UINT16") return {SAMPLEFORMAT_UINT, 16};
    if (t == "INT16") return {SAMPLEFORMAT_INT, 16};
    if (t == "UINT32") return {SAMPLEFORMAT_UINT, 32};
    if (t == "INT32") return {SAMPLEFORMAT_INT, 32};
    if (t == "FLOAT") return {SAMPLEFORMAT_IEEEFP, 32};
    if (t == "DOUBLE") return {SAMPLEFORMAT_IEEEFP, 64};
    throw std::invalid_argument("fixture: unknown pixel type " + t);
}

// Converts one value to T and copies its bytes in host order. Both branches are compiled for each
// T, so both must stay valid for integers and floats.
template <class T>
void storeAs(double v, unsigned char* dst) {
    T t;
    if (std::is_floating_point<T>::value) {
        t = static_cast<T>(v);
    } else {
        // llrint follows the current rounding mode, by default to nearest with ties to even: 2.5
        // is stored as 2 and 3.5 as 4. There is no clamping, so 300 stored as uint8_t becomes 300
        // - 256 = 44.
        t = static_cast<T>(std::llrint(v));
    }
    // memcpy puts no alignment demand on dst, which points into a byte buffer.
    std::memcpy(dst, &t, sizeof(T));
}

void store(const TypeCode& c, double v, unsigned char* dst) {
    if (c.format == SAMPLEFORMAT_IEEEFP) {
        if (c.bits == 32) storeAs<float>(v, dst);
        else storeAs<double>(v, dst);
    } else if (c.format == SAMPLEFORMAT_INT) {
        if (c.bits == 8) storeAs<int8_t>(v, dst);
        else if (c.bits == 16) storeAs<int16_t>(v, dst);
        else storeAs<int32_t>(v, dst);
    } else {
        if (c.bits == 8) storeAs<uint8_t>(v, dst);
        else if (c.bits == 16) storeAs<uint16_t>(v, dst);
        else storeAs<uint32_t>(v, dst);
    }
}

// The inverse of store for one sample. Integers of up to 32 bits and floats fit in a double
// exactly, so reading adds no rounding of its own. Sizes other than those tested for take the last
// branch of their format, so bits must be one of the sizes typeCode can produce.
double loadSample(int format, int bits, const unsigned char* src) {
    switch (format) {
        case SAMPLEFORMAT_IEEEFP:
            if (bits == 32) {
                float f;
                std::memcpy(&f, src, 4);
                return f;
            } else {
                double d;
                std::memcpy(&d, src, 8);
                return d;
            }
        case SAMPLEFORMAT_INT:
            if (bits == 8) return static_cast<int8_t>(src[0]);
            if (bits == 16) {
                int16_t v;
                std::memcpy(&v, src, 2);
                return v;
            } else {
                int32_t v;
                std::memcpy(&v, src, 4);
                return v;
            }
        // Unsigned integers, and also any format value not handled above.
        default:
            if (bits == 8) return src[0];
            if (bits == 16) {
                uint16_t v;
                std::memcpy(&v, src, 2);
                return v;
            } else {
                uint32_t v;
                std::memcpy(&v, src, 4);
                return v;
            }
    }
}

// Writes one complete TIFF directory: first the tags, then the pixels, then the directory itself.
// The layout tags must be in place before the first tile or scanline, because libtiff sizes and
// encodes the pixel data from them.
void writeDirectory(TIFF* tif, const TiffFixture& f) {
    const TypeCode code = typeCode(f.pixelType);
    const int spp = f.colourBands + f.extraBands;
    const size_t bytes = code.bits / 8;
    TIFFSetField(tif, TIFFTAG_IMAGEWIDTH, static_cast<uint32_t>(f.width));
    TIFFSetField(tif, TIFFTAG_IMAGELENGTH, static_cast<uint32_t>(f.height));
    TIFFSetField(tif, TIFFTAG_SAMPLESPERPIXEL, static_cast<uint16_t>(spp));
    TIFFSetField(tif, TIFFTAG_BITSPERSAMPLE, code.bits);
    TIFFSetField(tif, TIFFTAG_SAMPLEFORMAT, code.format);
    TIFFSetField(tif, TIFFTAG_COMPRESSION, f.compression);
    TIFFSetField(tif, TIFFTAG_PLANARCONFIG, f.separatePlanes ? PLANARCONFIG_SEPARATE : PLANARCONFIG_CONTIG);
    // Three colour bands make an RGB file; any other count is tagged as gray. minIsWhite changes
    // only the tag: the sample values are stored as the callback returns them, not inverted.
    TIFFSetField(tif, TIFFTAG_PHOTOMETRIC,
                 f.colourBands == 3 ? PHOTOMETRIC_RGB : (f.minIsWhite ? PHOTOMETRIC_MINISWHITE : PHOTOMETRIC_MINISBLACK));
    // libtiff checks the number of extra samples against SamplesPerPixel, so that tag has to be
    // set earlier. With declareExtraSamples off, the extra bands are still written and counted in
    // SamplesPerPixel, but nothing in the file says what they are.
    if (f.extraBands > 0 && f.declareExtraSamples) {
        std::vector<uint16_t> kinds(f.extraBands, f.extraSampleKind);
        TIFFSetField(tif, TIFFTAG_EXTRASAMPLES, static_cast<uint16_t>(f.extraBands), kinds.data());
    }
    // One positive value is enough for all three tags to be written, so the other resolution may
    // be stored as 0.
    if (f.xResolution > 0 || f.yResolution > 0) {
        TIFFSetField(tif, TIFFTAG_XRESOLUTION, f.xResolution);
        TIFFSetField(tif, TIFFTAG_YRESOLUTION, f.yResolution);
        TIFFSetField(tif, TIFFTAG_RESOLUTIONUNIT, f.resolutionUnit);
    }
    if (f.writePosition) {
        TIFFSetField(tif, TIFFTAG_XPOSITION, f.xPosition);
        TIFFSetField(tif, TIFFTAG_YPOSITION, f.yPosition);
    }
    if (!f.icc.empty()) {
        TIFFSetField(tif, TIFFTAG_ICCPROFILE, static_cast<uint32_t>(f.icc.size()), f.icc.data());
    }

    // Both layouts share the loops below. RGB with one extra band has spp 4: interleaved, that is
    // 1 plane of 4 samples per pixel; separate, it is 4 planes of 1 sample each.
    const int planes = f.separatePlanes ? spp : 1;
    const int perPlane = f.separatePlanes ? 1 : spp;
    if (f.tiled) {
        // TIFF requires tile sides that are multiples of 16, so tileSize must be one.
        TIFFSetField(tif, TIFFTAG_TILEWIDTH, static_cast<uint32_t>(f.tileSize));
        TIFFSetField(tif, TIFFTAG_TILELENGTH, static_cast<uint32_t>(f.tileSize));
        std::vector<unsigned char> tile(static_cast<size_t>(f.tileSize) * f.tileSize * perPlane * bytes);
        for (int p = 0; p < planes; ++p) {
            for (int ty = 0; ty < f.height; ty += f.tileSize) {
                for (int tx = 0; tx < f.width; tx += f.tileSize) {
                    // Tiles at the right and bottom edges are stored at full size. Clearing the
                    // buffer makes their padding zero instead of samples from the previous tile:
                    // with width 20 and tileSize 16, the second tile has 4 image columns and 12 of
                    // padding.
                    std::fill(tile.begin(), tile.end(), 0);
                    for (int y = 0; y < f.tileSize && ty + y < f.height; ++y) {
                        for (int x = 0; x < f.tileSize && tx + x < f.width; ++x) {
                            for (int b = 0; b < perPlane; ++b) {
                                const int band = f.separatePlanes ? p : b;
                                // The callback gets image coordinates, while the byte offset is
                                // relative to the tile. For x 2, y 1, b 1 with tileSize 16, 3
                                // samples per pixel and 2 bytes per sample, the offset is ((16 +
                                // 2) * 3 + 1) * 2 = 110.
                                store(code, f.sample(tx + x, ty + y, band),
                                      &tile[((static_cast<size_t>(y) * f.tileSize + x) * perPlane + b) * bytes]);
                            }
                        }
                    }
                    // Takes the tile's pixel position, not its tile number; the plane argument
                    // matters only for separate planes.
                    if (TIFFWriteTile(tif, tile.data(), tx, ty, 0, static_cast<uint16_t>(p)) < 0) {
                        throw std::runtime_error("fixture: TIFFWriteTile failed");
                    }
                }
            }
        }
    } else {
        TIFFSetField(tif, TIFFTAG_ROWSPERSTRIP, static_cast<uint32_t>(f.rowsPerStrip));
        std::vector<unsigned char> row(static_cast<size_t>(f.width) * perPlane * bytes);
        // Planes are written one after another, each from the top row down. Compressed strips can
        // only be written sequentially, so the two outer loops cannot be swapped.
        for (int p = 0; p < planes; ++p) {
            for (int y = 0; y < f.height; ++y) {
                for (int x = 0; x < f.width; ++x) {
                    for (int b = 0; b < perPlane; ++b) {
                        const int band = f.separatePlanes ? p : b;
                        store(code, f.sample(x, y, band), &row[(static_cast<size_t>(x) * perPlane + b) * bytes]);
                    }
                }
                if (TIFFWriteScanline(tif, row.data(), y, static_cast<uint16_t>(p)) < 0) {
                    throw std::runtime_error("fixture: TIFFWriteScanline failed");
                }
            }
        }
    }
    // Finishes this directory and leaves the handle ready for a new one, which is what lets
    // writeTiff call this function once per layer on the same handle.
    if (!TIFFWriteDirectory(tif)) throw std::runtime_error("fixture: TIFFWriteDirectory failed");
}

}  // namespace

void writeTiff(const std::string& path, const TiffFixture& layer) { writeTiff(path, std::vector<TiffFixture>{layer}); }

// Each layer becomes one directory, in the order of the vector. An existing file at path is
// overwritten. If a layer fails, the handle is closed and the exception passed on, but the partly
// written file stays on disk.
void writeTiff(const std::string& path, const std::vector<TiffFixture>& layers) {
    TIFF* tif = TIFFOpen(path.c_str(), "w");
    if (!tif) throw std::runtime_error("fixture: cannot create " + path);
    try {
        for (const TiffFixture& f : layers) writeDirectory(tif, f);
    } catch (...) {
        TIFFClose(tif);
        throw;
    }
    TIFFClose(tif);
}

// Stretches band 0 linearly so that its smallest value becomes 0 and its largest 255, in row order
// from the top. Weights 10, 20 and 30 give a scale of 12.75 and the results 0, 128 (from 127.5)
// and 255. The layer needs at least one pixel, since the first is read before the loops.
std::vector<int> maskAsEightBits(const TiffLayerContents& weights) {
    double lo = weights.at(0, 0, 0);
    double hi = lo;
    for (int y = 0; y < weights.height; ++y) {
        for (int x = 0; x < weights.width; ++x) {
            lo = std::min(lo, weights.at(x, y, 0));
            hi = std::max(hi, weights.at(x, y, 0));
        }
    }
    // A constant mask would divide by zero below. With a range of 1 instead, each pixel maps to 0,
    // whatever the constant was.
    if (!(lo < hi)) hi = lo + 1.0;
    const double scale = 255.0 / (hi - lo);
    std::vector<int> mapped;
    for (int y = 0; y < weights.height; ++y) {
        for (int x = 0; x < weights.width; ++x) {
            const double v = scale * (weights.at(x, y, 0) - lo);
            // The clamp absorbs rounding errors in the scaling; adding 0.5 before floor rounds
            // halves up.
            mapped.push_back(static_cast<int>(std::floor(std::min(255.0, std::max(0.0, v)) + 0.5)));
        }
    }
    return mapped;
}

// Collects the tags and samples of each directory in file order. Samples always end up interleaved
// by pixel, however the file stores them, so callers can compare layers without regard to tiles,
// strips or planes.
TiffContents readTiffBack(const std::string& path) {
    TIFF* tif = TIFFOpen(path.c_str(), "r");
    if (!tif) throw std::runtime_error("fixture: cannot open " + path);
    TiffContents contents;
    // TIFFOpen has already loaded the first directory, so the body runs before TIFFReadDirectory
    // moves on to the next.
    do {
        TiffLayerContents l;
        uint32_t w = 0, h = 0;
        // Tags fetched with plain TIFFGetField leave these initial values alone when absent; the
        // Defaulted calls supply the default that TIFF defines.
        uint16_t spp = 1, bps = 1, fmt = SAMPLEFORMAT_UINT, comp = 1, planar = 1, photo = 0, unit = 2;
        TIFFGetField(tif, TIFFTAG_IMAGEWIDTH, &w);
        TIFFGetField(tif, TIFFTAG_IMAGELENGTH, &h);
        TIFFGetFieldDefaulted(tif, TIFFTAG_SAMPLESPERPIXEL, &spp);
        TIFFGetFieldDefaulted(tif, TIFFTAG_BITSPERSAMPLE, &bps);
        TIFFGetFieldDefaulted(tif, TIFFTAG_SAMPLEFORMAT, &fmt);
        TIFFGetFieldDefaulted(tif, TIFFTAG_COMPRESSION, &comp);
        TIFFGetFieldDefaulted(tif, TIFFTAG_PLANARCONFIG, &planar);
        TIFFGetField(tif, TIFFTAG_PHOTOMETRIC, &photo);
        l.width = static_cast<int>(w);
        l.height = static_cast<int>(h);
        l.samplesPerPixel = spp;
        l.bitsPerSample = bps;
        l.sampleFormat = fmt;
        l.compression = comp;
        l.photometric = photo;
        uint16_t count = 0;
        uint16_t* kinds = nullptr;
        // The array belongs to libtiff and lasts only as long as the current directory, so it is
        // copied, as is the ICC data below.
        if (TIFFGetField(tif, TIFFTAG_EXTRASAMPLES, &count, &kinds)) l.extraSampleKinds.assign(kinds, kinds + count);
        // Presence is judged by the X tag alone; the same goes for the position below.
        l.hasResolution = TIFFGetField(tif, TIFFTAG_XRESOLUTION, &l.xResolution) != 0;
        TIFFGetField(tif, TIFFTAG_YRESOLUTION, &l.yResolution);
        TIFFGetFieldDefaulted(tif, TIFFTAG_RESOLUTIONUNIT, &unit);
        l.resolutionUnit = unit;
        l.hasPosition = TIFFGetField(tif, TIFFTAG_XPOSITION, &l.xPosition) != 0;
        TIFFGetField(tif, TIFFTAG_YPOSITION, &l.yPosition);
        uint32_t iccLength = 0;
        void* iccData = nullptr;
        if (TIFFGetField(tif, TIFFTAG_ICCPROFILE, &iccLength, &iccData)) {
            const unsigned char* b = static_cast<const unsigned char*>(iccData);
            l.icc.assign(b, b + iccLength);
        }
        // Offsets are counted in whole bytes, so the sample size has to be a multiple of 8 bits.
        const size_t bytes = bps / 8;
        l.samples.assign(static_cast<size_t>(w) * h * spp, 0.0);
        const int planes = planar == PLANARCONFIG_SEPARATE ? spp : 1;
        const int perPlane = planar == PLANARCONFIG_SEPARATE ? 1 : spp;
        if (TIFFIsTiled(tif)) {
            uint32_t tw = 0, tl = 0;
            TIFFGetField(tif, TIFFTAG_TILEWIDTH, &tw);
            TIFFGetField(tif, TIFFTAG_TILELENGTH, &tl);
            // For separate planes libtiff gives the size of a single plane's tile, which matches
            // perPlane being 1; TIFFScanlineSize does the same for rows.
            std::vector<unsigned char> tile(TIFFTileSize(tif));
            for (int p = 0; p < planes; ++p)
                for (uint32_t ty = 0; ty < h; ty += tl)
                    for (uint32_t tx = 0; tx < w; tx += tw) {
                        if (TIFFReadTile(tif, tile.data(), tx, ty, 0, static_cast<uint16_t>(p)) < 0)
                            throw std::runtime_error("fixture: TIFFReadTile failed");
                        // Stops at the image edge so that the padding of edge tiles is not copied
                        // into samples.
                        for (uint32_t y = 0; y < tl && ty + y < h; ++y)
                            for (uint32_t x = 0; x < tw && tx + x < w; ++x)
                                for (int b = 0; b < perPlane; ++b) {
                                    const int band = planes > 1 ? p : b;
                                    // The target index is the same for both layouts. Band 3 of
                                    // pixel (2, 1) in an image 5 wide with 4 samples per pixel
                                    // goes to (1 * 5 + 2) * 4 + 3 = 31.
                                    l.samples[((static_cast<size_t>(ty + y) * w + tx + x) * spp) + band] =
                                        loadSample(fmt, bps, &tile[((static_cast<size_t>(y) * tw + x) * perPlane + b) * bytes]);
                                }
                    }
        } else {
            std::vector<unsigned char> row(TIFFScanlineSize(tif));
            for (int p = 0; p < planes; ++p)
                for (uint32_t y = 0; y < h; ++y) {
                    if (TIFFReadScanline(tif, row.data(), y, static_cast<uint16_t>(p)) < 0)
                        throw std::runtime_error("fixture: TIFFReadScanline failed");
                    for (uint32_t x = 0; x < w; ++x)
                        for (int b = 0; b < perPlane; ++b) {
                            const int band = planes > 1 ? p : b;
                            l.samples[(static_cast<size_t>(y) * w + x) * spp + band] =
                                loadSample(fmt, bps, &row[(static_cast<size_t>(x) * perPlane + b) * bytes]);
                        }
                }
        }
        contents.layers.push_back(l);
    } while (TIFFReadDirectory(tif));
    TIFFClose(tif);
    return contents;
}

void writePng8(const std::string& path, int width, int height, int colourBands, bool alpha,
               const std::function<double(int x, int y, int band)>& sample) {
    vigra::ImageExportInfo info(path.c_str());
    info.setFileType("PNG");
    info.setPixelType("UINT8");
    vigra::BasicImage<vigra::UInt8> mask(width, height);
    // Runs even without alpha, so the callback has to accept the band number colourBands in either
    // case.
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) mask(x, y) = static_cast<vigra::UInt8>(sample(x, y, colourBands));
    if (colourBands == 3) {
        vigra::BasicImage<vigra::RGBValue<vigra::UInt8>> image(width, height);
        for (int y = 0; y < height; ++y)
            for (int x = 0; x < width; ++x)
                image(x, y) = vigra::RGBValue<vigra::UInt8>(static_cast<vigra::UInt8>(sample(x, y, 0)),
                                                            static_cast<vigra::UInt8>(sample(x, y, 1)),
                                                            static_cast<vigra::UInt8>(sample(x, y, 2)));
        if (alpha) vigra::exportImageAlpha(srcImageRange(image), srcImage(mask), info);
        else vigra::exportImage(srcImageRange(image), info);
    } else {
        vigra::BasicImage<vigra::UInt8> image(width, height);
        for (int y = 0; y < height; ++y)
            for (int x = 0; x < width; ++x) image(x, y) = static_cast<vigra::UInt8>(sample(x, y, 0));
        if (alpha) vigra::exportImageAlpha(srcImageRange(image), srcImage(mask), info);
        else vigra::exportImage(srcImageRange(image), info);
    }
}

void writeJpeg8(const std::string& path, int width, int height, int colourBands,
                const std::function<double(int x, int y, int band)>& sample) {
    vigra::ImageExportInfo info(path.c_str());
    info.setFileType("JPEG");
    info.setPixelType("UINT8");
    // VIGRA takes a number here as the JPEG quality. Even at 100 the format is lossy, so values
    // read back can differ slightly from the callback's.
    info.setCompression("100");
    if (colourBands == 3) {
        vigra::BasicImage<vigra::RGBValue<vigra::UInt8>> image(width, height);
        for (int y = 0; y < height; ++y)
            for (int x = 0; x < width; ++x)
                image(x, y) = vigra::RGBValue<vigra::UInt8>(static_cast<vigra::UInt8>(sample(x, y, 0)),
                                                            static_cast<vigra::UInt8>(sample(x, y, 1)),
                                                            static_cast<vigra::UInt8>(sample(x, y, 2)));
        vigra::exportImage(srcImageRange(image), info);
    } else {
        vigra::BasicImage<vigra::UInt8> image(width, height);
        for (int y = 0; y < height; ++y)
            for (int x = 0; x < width; ++x) image(x, y) = static_cast<vigra::UInt8>(sample(x, y, 0));
        vigra::exportImage(srcImageRange(image), info);
    }
}

// Builds a one-strip, 8-bit gray TIFF in memory whose directory describes the whole image while
// only the first keptBytes of coded pixels follow. Multi-byte values are copied in host order
// under a little-endian "II" header, so this assumes a little-endian host.
std::string truncatedTiff(uint32_t width, uint32_t height, size_t keptBytes) {
    // The explicit length keeps the NUL that is part of the header; without it the string would
    // end after three characters.
    std::string out("II*\0", 4);
    auto put16 = [&](uint16_t v) { out.append(reinterpret_cast<const char*>(&v), 2); };
    auto put32 = [&](uint32_t v) { out.append(reinterpret_cast<const char*>(&v), 4); };
    put32(8);
    const uint16_t entries = 9;
    // Header 8, entry count 2, nine entries of 12 bytes and a next-directory offset of 4 put the
    // pixels at byte 122. The constant entries must equal the number of entry() calls below, or
    // this offset and the directory are both wrong.
    const uint32_t dataOffset = 8 + 2 + 12 * entries + 4;
    put16(entries);
    // Writes one 12-byte entry with a count of 1. A SHORT (type 3) fills the first two bytes of
    // the value field and is padded with two zeros; a LONG (type 4) fills all four. TIFF wants the
    // entries in ascending tag order.
    auto entry = [&](uint16_t tag, uint16_t type, uint32_t value) {
        put16(tag);
        put16(type);
        put32(1);
        if (type == 3) {
            put16(static_cast<uint16_t>(value));
            put16(0);
        } else {
            put32(value);
        }
    };
    entry(256, 4, width);
    entry(257, 4, height);
    // The pixels (all 0x40) as PackBits literal runs of up to 128 bytes.
    std::string coded;
    // A PackBits header byte of n - 1 announces n literal bytes. 300 pixels become runs of 128,
    // 128 and 44, which is 303 bytes with the three headers. The product is 32-bit, so width *
    // height must fit in that.
    for (uint32_t left = width * height; left > 0;) {
        const uint32_t n = std::min<uint32_t>(left, 128);
        coded += static_cast<char>(n - 1);
        coded.append(n, '\x40');
        left -= n;
    }
    entry(258, 3, 8);
    entry(259, 3, 32773);
    entry(262, 3, 1);
    entry(273, 4, dataOffset);
    entry(277, 3, 1);
    entry(278, 4, height);
    // States the full coded size, not keptBytes; this mismatch is the truncation. With 300 pixels
    // and keptBytes 100, the entry says 303 but the data stops after 100 bytes and the file is 222
    // bytes long.
    entry(279, 4, static_cast<uint32_t>(coded.size()));
    put32(0);
    // substr stops at the end of the string, so a keptBytes of coded.size() or more yields the
    // complete file.
    out += coded.substr(0, keptBytes);
    return out;
}

void writeBytes(const std::string& path, const std::string& bytes) {
    std::ofstream out(path.c_str(), std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    // A failed open also sets the stream's error state, so this one test covers it as well.
    if (!out) throw std::runtime_error("fixture: cannot write " + path);
}

// Does not throw: a file that cannot be opened gives an empty string, just like an empty file.
std::string readBytes(const std::string& path) {
    std::ifstream in(path.c_str(), std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

namespace {

// Takes over the profile and closes it, so callers must not use or close the handle afterwards.
// The first save, with a null buffer, only reports the size needed.
std::vector<unsigned char> profileBytes(cmsHPROFILE profile) {
    cmsUInt32Number size = 0;
    cmsSaveProfileToMem(profile, nullptr, &size);
    std::vector<unsigned char> bytes(size);
    cmsSaveProfileToMem(profile, bytes.data(), &size);
    cmsCloseProfile(profile);
    // The header's creation time (bytes 24 to 35) is the clock's: without it a profile made twice
    // is the same bytes, also when a second passes between the two.
    if (bytes.size() >= 36) std::fill(bytes.begin() + 24, bytes.begin() + 36, 0);
    return bytes;
}

// cmsWriteTag stores its own copy of the text, so the local object is freed here and the profile
// can outlive it.
void setText(cmsHPROFILE profile, cmsTagSignature tag, const char* text) {
    cmsMLU* mlu = cmsMLUalloc(nullptr, 1);
    cmsMLUsetASCII(mlu, "en", "US", text);
    cmsWriteTag(profile, tag, mlu);
    cmsMLUfree(mlu);
}

}  // namespace

std::vector<unsigned char> smallIccProfile() { return profileBytes(cmsCreate_sRGBProfile()); }

std::vector<unsigned char> grayIccProfile() {
    cmsToneCurve* gamma = cmsBuildGamma(nullptr, 2.2);
    cmsHPROFILE profile = cmsCreateGrayProfile(cmsD50_xyY(), gamma);
    // The profile keeps a copy of the curve, so freeing it before the profile is saved does no
    // harm.
    cmsFreeToneCurve(gamma);
    return profileBytes(profile);
}

// Makes an RGB input profile whose only transform is AToB0, from device values to XYZ. It has no
// BToA table and no matrix or curve tags, so it describes a source and gives nothing to convert
// back to device values with.
std::vector<unsigned char> inputOnlyIccProfile() {
    cmsHPROFILE profile = cmsCreateProfilePlaceholder(nullptr);
    // Little CMS chooses how a tag is stored from the profile version, so the version is set
    // before any tag is written.
    cmsSetProfileVersion(profile, 4.3);
    cmsSetDeviceClass(profile, cmsSigInputClass);
    cmsSetColorSpace(profile, cmsSigRgbData);
    cmsSetPCS(profile, cmsSigXYZData);
    cmsToneCurve* identity = cmsBuildGamma(nullptr, 1.0);
    // One curve serves all three channels. The stage makes copies, so the curve is freed once,
    // while the stage itself belongs to the pipeline and goes with it.
    cmsToneCurve* curves[3] = {identity, identity, identity};
    cmsPipeline* lut = cmsPipelineAlloc(nullptr, 3, 3);
    cmsPipelineInsertStage(lut, cmsAT_BEGIN, cmsStageAllocToneCurves(nullptr, 3, curves));
    cmsWriteTag(profile, cmsSigAToB0Tag, lut);
    cmsPipelineFree(lut);
    cmsFreeToneCurve(identity);
    cmsWriteTag(profile, cmsSigMediaWhitePointTag, cmsD50_XYZ());
    setText(profile, cmsSigProfileDescriptionTag, "input only");
    setText(profile, cmsSigDeviceModelDescTag, "Test");
    return profileBytes(profile);
}

std::vector<unsigned char> linearWideIccProfile() {
    // D65 white, primaries far outside sRGB's, linear curves.
    cmsCIExyY white;
    cmsWhitePointFromTemp(&white, 6504);
    const cmsCIExyYTRIPLE primaries = {{0.7347, 0.2653, 1.0}, {0.1152, 0.8264, 1.0}, {0.1566, 0.0177, 1.0}};
    cmsToneCurve* linear = cmsBuildGamma(nullptr, 1.0);
    cmsToneCurve* curves[3] = {linear, linear, linear};
    cmsHPROFILE profile = cmsCreateRGBProfile(&white, &primaries, curves);
    cmsFreeToneCurve(linear);
    // cmsCreateRGBProfile writes a description of its own; this replaces it and so must come after
    // the call.
    setText(profile, cmsSigProfileDescriptionTag, "linear wide gamut");
    return profileBytes(profile);
}
