/*
 * Writes small PNG, VIFF, JPEG, TIFF, BMP and GIF files for tests from fixture structs or from
 * callbacks that give the value at (x, y). BMP is assembled by hand and the others go through a
 * library, in the same order: open the file, set the header fields, send the rows, finish. A file
 * that cannot be opened by the helpers here ends in a runtime_error that starts with "fixture:".
 * exifData writes no file; it returns a block that can serve as the exif field of a JPEG fixture.
 */
#include "foreign_images.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <memory>
#include <stdexcept>

#include <gif_lib.h>
#include <jpeglib.h>
#include <png.h>
#include <tiffio.h>
#include <vigra/codec.hxx>
#include <vigra/imageinfo.hxx>

namespace {

// Lets unique_ptr close the file on every way out of a writer, including an exception after a
// libpng error.
struct FileCloser {
    void operator()(std::FILE* f) const {
        if (f) std::fclose(f);
    }
};

std::unique_ptr<std::FILE, FileCloser> openForWriting(const std::string& path) {
    std::unique_ptr<std::FILE, FileCloser> file(std::fopen(path.c_str(), "wb"));
    if (!file) throw std::runtime_error("fixture: cannot write " + path);
    return file;
}

// TIFFClose also writes pending data and the directory, so a TIFF is complete only once its handle
// is destroyed. The TIFF writers below rely on this and have no close call of their own.
struct TiffCloser {
    void operator()(TIFF* t) const {
        if (t) TIFFClose(t);
    }
};

std::unique_ptr<TIFF, TiffCloser> openTiff(const std::string& path) {
    std::unique_ptr<TIFF, TiffCloser> tif(TIFFOpen(path.c_str(), "w"));
    if (!tif) throw std::runtime_error("fixture: cannot write " + path);
    return tif;
}

// The last argument is the sample plane; 0 fits files whose samples are interleaved.
void writeScanline(TIFF* tif, void* row, int y) {
    if (TIFFWriteScanline(tif, row, static_cast<uint32_t>(y), 0) < 0) throw std::runtime_error("fixture: TIFF write");
}

// Stores the low byte first. The string must already reach past the field, as nothing here extends
// it.
void put16(std::string& s, size_t at, unsigned v) {
    s[at] = static_cast<char>(v & 0xff);
    s[at + 1] = static_cast<char>((v >> 8) & 0xff);
}
void put32(std::string& s, size_t at, unsigned long v) {
    for (int i = 0; i < 4; ++i) s[at + i] = static_cast<char>((v >> (8 * i)) & 0xff);
}

}  // namespace

void writePalettePng(const std::string& path, const PalettePng& p) {
    auto file = openForWriting(path);
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png_create_info_struct(png);
    // libpng reports an error by jumping back here with a nonzero result. The branch frees both
    // structs, and the exception then closes the file.
    if (setjmp(png_jmpbuf(png))) {
        png_destroy_write_struct(&png, &info);
        throw std::runtime_error("fixture: PNG write");
    }
    png_init_io(png, file.get());
    png_set_IHDR(png, info, static_cast<png_uint_32>(p.width), static_cast<png_uint_32>(p.height), p.bitDepth,
                 PNG_COLOR_TYPE_PALETTE, p.interlaced ? PNG_INTERLACE_ADAM7 : PNG_INTERLACE_NONE,
                 PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    std::vector<png_color> colours;
    for (const auto& e : p.palette) colours.push_back(png_color{e[0], e[1], e[2]});
    png_set_PLTE(png, info, colours.data(), static_cast<int>(colours.size()));
    // The list may be shorter than the palette; PNG treats the entries without an alpha as opaque.
    if (!p.alphas.empty()) {
        std::vector<png_byte> alphas(p.alphas.begin(), p.alphas.end());
        png_set_tRNS(png, info, alphas.data(), static_cast<int>(alphas.size()), nullptr);
    }
    if (p.pixelsPerMetre > 0) {
        png_set_pHYs(png, info, static_cast<png_uint_32>(p.pixelsPerMetre), static_cast<png_uint_32>(p.pixelsPerMetre),
                     PNG_RESOLUTION_METER);
    }
    png_write_info(png, info);
    // The rows below hold one index per byte, and this makes libpng pack them to the bit depth,
    // for example four indices to a byte at depth 2.
    png_set_packing(png);
    std::vector<std::vector<png_byte>> rows(static_cast<size_t>(p.height), std::vector<png_byte>(p.width));
    std::vector<png_bytep> pointers;
    for (int y = 0; y < p.height; ++y) {
        for (int x = 0; x < p.width; ++x) rows[y][x] = static_cast<png_byte>(p.index(x, y));
        pointers.push_back(rows[y].data());
    }
    // Takes the whole image at once because Adam7 interlacing visits the rows in several passes,
    // which libpng runs itself.
    png_write_image(png, pointers.data());
    png_write_end(png, nullptr);
    png_destroy_write_struct(&png, &info);
}

void writePng(const std::string& path, const PngFixture& p) {
    auto file = openForWriting(path);
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png_create_info_struct(png);
    // Colour types 0, 4 and 2 have 1, 2 and 3 channels, and anything else counts as 4. Palette
    // type 3 therefore does not belong here; writePalettePng handles it.
    const int channels = p.colourType == 0 ? 1 : p.colourType == 4 ? 2 : p.colourType == 2 ? 3 : 4;
    const int bytesPerSample = p.bitDepth == 16 ? 2 : 1;
    // Samples wrap to the bit depth: at depth 4 the mask is 15, and a callback value of 18 is
    // stored as 2.
    const int mask = (1 << p.bitDepth) - 1;
    // Two bytes per sample is enough for every depth; at lower depths libpng reads only the front
    // of each row.
    std::vector<std::vector<png_byte>> rows(static_cast<size_t>(p.height),
                                            std::vector<png_byte>(static_cast<size_t>(p.width) * channels * 2));
    for (int y = 0; y < p.height; ++y) {
        for (int x = 0; x < p.width; ++x) {
            for (int c = 0; c < channels; ++c) {
                const int v = p.sample(x, y, c) & mask;
                const size_t i = static_cast<size_t>(x) * channels + c;
                if (bytesPerSample == 2) {
                    // PNG stores 16-bit samples with the high byte first.
                    rows[y][2 * i] = static_cast<png_byte>(v >> 8);
                    rows[y][2 * i + 1] = static_cast<png_byte>(v & 0xff);
                } else if (p.bitDepth == 8) {
                    rows[y][i] = static_cast<png_byte>(v);
                } else {
                    // Packed from the high bits, as PNG stores them.
                    const size_t bit = i * p.bitDepth;
                    // At depth 2, sample 5 starts at bit 10, so it goes into byte 1 shifted left
                    // by 8 - 2 - 2 = 4. Depths 1, 2 and 4 divide 8, so a sample never crosses into
                    // the next byte.
                    rows[y][bit / 8] = static_cast<png_byte>(rows[y][bit / 8] | (v << (8 - p.bitDepth - bit % 8)));
                }
            }
        }
    }
    std::vector<png_bytep> pointers;
    for (auto& r : rows) pointers.push_back(r.data());
    png_color_16 key = {};
    // The row buffers, the pointers and the key exist before this point, so a jump back from a
    // libpng error leaves them intact.
    if (setjmp(png_jmpbuf(png))) {
        png_destroy_write_struct(&png, &info);
        throw std::runtime_error("fixture: PNG write");
    }
    png_init_io(png, file.get());
    png_set_IHDR(png, info, static_cast<png_uint_32>(p.width), static_cast<png_uint_32>(p.height), p.bitDepth,
                 p.colourType, p.interlaced ? PNG_INTERLACE_ADAM7 : PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT,
                 PNG_FILTER_TYPE_DEFAULT);
    // One entry is a gray key and three are red, green and blue. libpng uses the fields that suit
    // the colour type, so the gray value also set for a three-entry key does no harm.
    if (!p.key.empty()) {
        key.gray = static_cast<png_uint_16>(p.key[0]);
        if (p.key.size() == 3) {
            key.red = static_cast<png_uint_16>(p.key[0]);
            key.green = static_cast<png_uint_16>(p.key[1]);
            key.blue = static_cast<png_uint_16>(p.key[2]);
        }
        png_set_tRNS(png, info, nullptr, 0, &key);
    }
    // One nonzero axis is enough to write the chunk, so a resolution with a zero on the other axis
    // can be stored too.
    if (p.xPixelsPerUnit != 0 || p.yPixelsPerUnit != 0) {
        png_set_pHYs(png, info, static_cast<png_uint_32>(p.xPixelsPerUnit), static_cast<png_uint_32>(p.yPixelsPerUnit),
                     p.resolutionUnit);
    }
    if (p.writeOffset) png_set_oFFs(png, info, p.xOffset, p.yOffset, p.offsetUnit);
    if (!p.icc.empty()) {
        png_set_iCCP(png, info, "icc", PNG_COMPRESSION_TYPE_BASE, p.icc.data(), static_cast<png_uint_32>(p.icc.size()));
    }
    // Writes the chunks set above; resolution, offset, profile and key all have to be set before
    // this call to come ahead of the image data.
    png_write_info(png, info);
    png_write_image(png, pointers.data());
    png_write_end(png, nullptr);
    png_destroy_write_struct(&png, &info);
}

void writeViff(const std::string& path, int width, int height, int bands,
               const std::function<int(int x, int y, int band)>& sample) {
    vigra::ImageExportInfo where(path.c_str());
    where.setFileType("VIFF");
    std::unique_ptr<vigra::Encoder> encoder = vigra::encoder(where);
    encoder->setWidth(static_cast<unsigned>(width));
    encoder->setHeight(static_cast<unsigned>(height));
    encoder->setNumBands(static_cast<unsigned>(bands));
    encoder->setPixelType("UINT8");
    // Fixes size, bands and type. The offset and the scanline pointers used below are valid only
    // after it.
    encoder->finalizeSettings();
    // The distance between neighbouring pixels of one band, in samples: 1 when bands are stored
    // apart, the band count when they are interleaved. Stepping by it fills either layout.
    const unsigned offset = encoder->getOffset();
    for (int y = 0; y < height; ++y) {
        for (int b = 0; b < bands; ++b) {
            vigra::UInt8* row = static_cast<vigra::UInt8*>(encoder->currentScanlineOfBand(static_cast<unsigned>(b)));
            for (int x = 0; x < width; ++x) row[static_cast<size_t>(x) * offset] = static_cast<vigra::UInt8>(sample(x, y, b));
        }
        encoder->nextScanline();
    }
    encoder->close();
}

void writeJpeg(const std::string& path, const JpegFixture& j) {
    auto file = openForWriting(path);
    jpeg_compress_struct cinfo;
    jpeg_error_mgr error;
    // The standard handler prints a message and ends the process on a fatal error, so libjpeg
    // failures do not arrive as exceptions.
    cinfo.err = jpeg_std_error(&error);
    jpeg_create_compress(&cinfo);
    jpeg_stdio_dest(&cinfo, file.get());
    cinfo.image_width = static_cast<JDIMENSION>(j.width);
    cinfo.image_height = static_cast<JDIMENSION>(j.height);
    J_COLOR_SPACE stored = JCS_RGB;
    if (j.colourSpace == "GRAY") {
        cinfo.input_components = 1;
        cinfo.in_color_space = JCS_GRAYSCALE;
        stored = JCS_GRAYSCALE;
    } else if (j.colourSpace == "RGB") {
        cinfo.input_components = 3;
        cinfo.in_color_space = JCS_RGB;
        stored = JCS_YCbCr;
    } else {
        cinfo.input_components = 4;
        cinfo.in_color_space = JCS_CMYK;
        // Any name other than GRAY and RGB means four input components taken as CMYK. YCCK has the
        // library convert them; otherwise they are stored as they are.
        stored = j.colourSpace == "YCCK" ? JCS_YCCK : JCS_CMYK;
    }
    // Derives its defaults from the input colour space, so that must be set first. It also resets
    // the stored colour space, JFIF flag and densities, so the fixture's values have to follow it.
    jpeg_set_defaults(&cinfo);
    jpeg_set_colorspace(&cinfo, stored);
    // Even at 100 the result is not lossless: the transform rounds, and RGB input goes through
    // YCbCr with chroma at reduced resolution.
    jpeg_set_quality(&cinfo, 100, TRUE);
    // JFIF covers only gray and YCbCr, so four-component files never get the marker. The densities
    // are stored inside it and vanish along with it.
    cinfo.write_JFIF_header = j.writeJfif && cinfo.input_components != 4 ? TRUE : FALSE;
    cinfo.density_unit = static_cast<UINT8>(j.densityUnit);
    cinfo.X_density = static_cast<UINT16>(j.xDensity);
    cinfo.Y_density = static_cast<UINT16>(j.yDensity);
    jpeg_start_compress(&cinfo, TRUE);
    // Markers must come after jpeg_start_compress and before the first scanline. The payload has
    // to fit one marker segment, at most 65533 bytes.
    if (!j.exif.empty()) {
        jpeg_write_marker(&cinfo, JPEG_APP0 + 1, j.exif.data(), static_cast<unsigned>(j.exif.size()));
    }
    std::vector<JSAMPLE> row(static_cast<size_t>(j.width) * cinfo.input_components);
    for (int y = 0; y < j.height; ++y) {
        for (int x = 0; x < j.width; ++x)
            for (int c = 0; c < cinfo.input_components; ++c)
                row[static_cast<size_t>(x) * cinfo.input_components + c] = static_cast<JSAMPLE>(j.sample(x, y, c));
        JSAMPROW pointer = row.data();
        jpeg_write_scanlines(&cinfo, &pointer, 1);
    }
    jpeg_finish_compress(&cinfo);
    jpeg_destroy_compress(&cinfo);
}

std::vector<unsigned char> exifData(const ExifResolution& e) {
    std::vector<unsigned char> d = {'E', 'x', 'i', 'f', 0, 0};
    // Appends the lowest bytes of value in the chosen order: 42 in two bytes becomes 00 2A in
    // big-endian and 2A 00 in little-endian.
    const auto put = [&](uint32_t value, int bytes) {
        for (int i = 0; i < bytes; ++i) {
            const int shift = 8 * (e.bigEndian ? bytes - 1 - i : i);
            d.push_back(static_cast<unsigned char>(value >> shift));
        }
    };
    d.push_back(e.bigEndian ? 'M' : 'I');
    d.push_back(e.bigEndian ? 'M' : 'I');
    put(42, 2);
    put(8, 4);  // IFD0 right after the header
    // An unrelated tag first (Orientation), as cameras write it.
    const uint32_t entries = e.unit != 0 ? 4 : 3;
    // Offsets count from the byte order mark, not from the "Exif" prefix. With a unit the
    // rationals begin at 8 + 2 + 48 + 4 = 62, without one at 50.
    const uint32_t rationals = 8 + 2 + 12 * entries + 4;
    put(entries, 2);
    // Each entry is tag, type, count and a 4-byte value field. A SHORT fills only the first two
    // bytes, so two zero bytes follow. Entries must be in ascending tag order.
    put(0x0112, 2), put(3, 2), put(1, 4), put(1, 2), put(0, 2);
    // A rational takes 8 bytes and does not fit the value field, which therefore holds its offset;
    // the second one lies 8 bytes further on.
    put(0x011A, 2), put(5, 2), put(1, 4), put(rationals, 4);
    put(0x011B, 2), put(5, 2), put(1, 4), put(rationals + 8, 4);
    // Must be written under the same condition that raises entries to 4, or the count and the
    // offsets would no longer match.
    if (e.unit != 0) put(0x0128, 2), put(3, 2), put(1, 4), put(static_cast<uint32_t>(e.unit), 2), put(0, 2);
    put(0, 4);  // no further directory
    // X before Y, as the two offsets above promise. The numbers go in as given, neither reduced
    // nor checked for a zero denominator.
    put(e.xNumerator, 4), put(e.xDenominator, 4);
    put(e.yNumerator, 4), put(e.yDenominator, 4);
    return d;
}

void writeBilevelTiff(const std::string& path, int width, int height, bool minIsWhite, bool tiled,
                      const std::function<bool(int x, int y)>& bit) {
    auto tif = openTiff(path);
    TIFF* t = tif.get();
    TIFFSetField(t, TIFFTAG_IMAGEWIDTH, static_cast<uint32_t>(width));
    TIFFSetField(t, TIFFTAG_IMAGELENGTH, static_cast<uint32_t>(height));
    TIFFSetField(t, TIFFTAG_SAMPLESPERPIXEL, static_cast<uint16_t>(1));
    TIFFSetField(t, TIFFTAG_BITSPERSAMPLE, static_cast<uint16_t>(1));
    TIFFSetField(t, TIFFTAG_PHOTOMETRIC, minIsWhite ? PHOTOMETRIC_MINISWHITE : PHOTOMETRIC_MINISBLACK);
    TIFFSetField(t, TIFFTAG_PLANARCONFIG, PLANARCONFIG_CONTIG);
    // Fax4 is used for the white-is-zero files and PackBits for the others, so minIsWhite selects
    // the codec as well as the meaning of the bits.
    TIFFSetField(t, TIFFTAG_COMPRESSION, minIsWhite ? COMPRESSION_CCITTFAX4 : COMPRESSION_PACKBITS);
    // Packs n pixels from (x0, y), the leftmost in the high bit: i = 9 sets 0x40 in byte 1.
    // Buffers are reused and bits are only ORed in, so the bytes are cleared first. Pixels outside
    // the image stay 0, which pads the tiles at the right and bottom edges.
    const auto packed = [&](int x0, int y, int n, unsigned char* dst) {
        std::memset(dst, 0, static_cast<size_t>(n + 7) / 8);
        for (int i = 0; i < n; ++i)
            if (x0 + i < width && y < height && bit(x0 + i, y)) {
                dst[i / 8] |= static_cast<unsigned char>(0x80 >> (i % 8));
            }
    };
    if (!tiled) {
        TIFFSetField(t, TIFFTAG_ROWSPERSTRIP, static_cast<uint32_t>(2));
        std::vector<unsigned char> row(static_cast<size_t>(width + 7) / 8);
        for (int y = 0; y < height; ++y) {
            packed(0, y, width, row.data());
            writeScanline(t, row.data(), y);
        }
        return;
    }
    // TIFF requires tile sides to be multiples of 16, so 16 is the smallest possible.
    const int tile = 16;
    TIFFSetField(t, TIFFTAG_TILEWIDTH, static_cast<uint32_t>(tile));
    TIFFSetField(t, TIFFTAG_TILELENGTH, static_cast<uint32_t>(tile));
    std::vector<unsigned char> block(static_cast<size_t>(tile / 8) * tile);
    for (int ty = 0; ty < height; ty += tile) {
        for (int tx = 0; tx < width; tx += tile) {
            // A tile row is 2 bytes, so row 3 of the tile starts at byte 6 of the block.
            for (int r = 0; r < tile; ++r) packed(tx, ty + r, tile, block.data() + r * (tile / 8));
            TIFFWriteTile(t, block.data(), static_cast<uint32_t>(tx), static_cast<uint32_t>(ty), 0, 0);
        }
    }
}

void writeLogLuvTiff(const std::string& path, int width, int height, bool luminanceOnly,
                     const std::function<std::array<float, 3>(int x, int y)>& xyz) {
    auto tif = openTiff(path);
    TIFF* t = tif.get();
    const int samples = luminanceOnly ? 1 : 3;
    TIFFSetField(t, TIFFTAG_IMAGEWIDTH, static_cast<uint32_t>(width));
    TIFFSetField(t, TIFFTAG_IMAGELENGTH, static_cast<uint32_t>(height));
    TIFFSetField(t, TIFFTAG_SAMPLESPERPIXEL, static_cast<uint16_t>(samples));
    TIFFSetField(t, TIFFTAG_PLANARCONFIG, PLANARCONFIG_CONTIG);
    // Has to come before the data format tag below, which libtiff knows only once this codec is
    // selected.
    TIFFSetField(t, TIFFTAG_COMPRESSION, COMPRESSION_SGILOG);
    TIFFSetField(t, TIFFTAG_PHOTOMETRIC, luminanceOnly ? PHOTOMETRIC_LOGL : PHOTOMETRIC_LOGLUV);
    // Lets the rows be handed over as floats, which libtiff encodes to its logarithmic form;
    // values read back are therefore approximate.
    TIFFSetField(t, TIFFTAG_SGILOGDATAFMT, SGILOGDATAFMT_FLOAT);
    TIFFSetField(t, TIFFTAG_BITSPERSAMPLE, static_cast<uint16_t>(32));
    TIFFSetField(t, TIFFTAG_SAMPLEFORMAT, SAMPLEFORMAT_IEEEFP);
    TIFFSetField(t, TIFFTAG_ROWSPERSTRIP, static_cast<uint32_t>(1));
    std::vector<float> row(static_cast<size_t>(width) * samples);
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            const std::array<float, 3> v = xyz(x, y);
            // Element 1 of the callback's result is Y, the only part that a luminance file keeps.
            if (luminanceOnly) row[x] = v[1];
            else std::memcpy(&row[static_cast<size_t>(x) * 3], v.data(), sizeof(float) * 3);
        }
        writeScanline(t, row.data(), y);
    }
}

// Writes an all-zero image in whatever sample layout the fixture asks for, so it is the header
// fields that vary, not the pixels.
void writeRawTiff(const std::string& path, const RawTiff& r) {
    auto tif = openTiff(path);
    TIFF* t = tif.get();
    TIFFSetField(t, TIFFTAG_IMAGEWIDTH, static_cast<uint32_t>(r.width));
    TIFFSetField(t, TIFFTAG_IMAGELENGTH, static_cast<uint32_t>(r.height));
    TIFFSetField(t, TIFFTAG_SAMPLESPERPIXEL, static_cast<uint16_t>(r.samplesPerPixel));
    TIFFSetField(t, TIFFTAG_BITSPERSAMPLE, static_cast<uint16_t>(r.bitsPerSample));
    TIFFSetField(t, TIFFTAG_SAMPLEFORMAT, static_cast<uint16_t>(r.sampleFormat));
    TIFFSetField(t, TIFFTAG_PHOTOMETRIC, static_cast<uint16_t>(r.photometric));
    TIFFSetField(t, TIFFTAG_PLANARCONFIG, static_cast<uint16_t>(r.planarConfig));
    TIFFSetField(t, TIFFTAG_COMPRESSION, static_cast<uint16_t>(r.compression));
    TIFFSetField(t, TIFFTAG_ROWSPERSTRIP, static_cast<uint32_t>(r.height));
    // A colour map needs 1 << bitsPerSample entries for each primary, 256 at 8 bits. The cap at 16
    // bits bounds the size for wider samples.
    std::vector<uint16_t> map(static_cast<size_t>(1) << (r.bitsPerSample > 16 ? 16 : r.bitsPerSample), 0);
    if (r.photometric == PHOTOMETRIC_PALETTE) TIFFSetField(t, TIFFTAG_COLORMAP, map.data(), map.data(), map.data());
    // TIFF assumes 2 x 2 chroma subsampling when the tag is absent; 1, 1 gives each pixel its own
    // chroma samples.
    if (r.photometric == PHOTOMETRIC_YCBCR) TIFFSetField(t, TIFFTAG_YCBCRSUBSAMPLING, 1, 1);
    // Depends on the fields above, so it is asked for last. Five pixels of three 8-bit samples
    // give 15 bytes interleaved, but 5 in separate planes. A size that is not positive still gets
    // a one-byte row.
    const tmsize_t size = TIFFScanlineSize(t);
    std::vector<unsigned char> row(static_cast<size_t>(size > 0 ? size : 1), 0);
    // Separate planes are written one whole plane after another; interleaved files have a single
    // pass.
    const int planes = r.planarConfig == PLANARCONFIG_SEPARATE ? r.samplesPerPixel : 1;
    for (int p = 0; p < planes; ++p)
        for (int y = 0; y < r.height; ++y)
            if (TIFFWriteScanline(t, row.data(), static_cast<uint32_t>(y), static_cast<uint16_t>(p)) < 0)
                throw std::runtime_error("fixture: TIFF write");
}

void writeBmp(const std::string& path, int width, int height, int bitsPerPixel) {
    const size_t rowBytes = (static_cast<size_t>(width) * bitsPerPixel + 31) / 32 * 4;
    // Each palette entry takes 4 bytes, so 8 bits per pixel need 4 << 8 = 1024 and the pixels
    // start at 14 + 40 + 1024 = 1078.
    const size_t paletteBytes = bitsPerPixel <= 8 ? (size_t(4) << bitsPerPixel) : 0;
    const size_t offset = 14 + 40 + paletteBytes;
    // Starts out all zero, which leaves the palette and pixels black. It also leaves the count of
    // used colours at 0, which in BMP means the full palette for the bit depth.
    std::string s(offset + rowBytes * height, '\0');
    s[0] = 'B';
    s[1] = 'M';
    put32(s, 2, s.size());
    put32(s, 10, offset);
    put32(s, 14, 40);
    put32(s, 18, static_cast<unsigned long>(width));
    put32(s, 22, static_cast<unsigned long>(height));
    put16(s, 26, 1);
    put16(s, 28, static_cast<unsigned>(bitsPerPixel));
    put32(s, 30, 0);
    put32(s, 34, rowBytes * height);
    put32(s, 38, 2835);
    put32(s, 42, 2835);
    std::ofstream out(path.c_str(), std::ios::binary | std::ios::trunc);
    out.write(s.data(), static_cast<std::streamsize>(s.size()));
    if (!out) throw std::runtime_error("fixture: cannot write " + path);
}

std::vector<std::array<uint8_t, 3>> defaultGifPalette() {
    return {{{10, 20, 30}}, {{40, 50, 60}}, {{70, 80, 90}}, {{200, 210, 220}}};
}

void writeGif(const std::string& path, const GifFixture& g) {
    int error = 0;
    GifFileType* gif = EGifOpenFileName(path.c_str(), false, &error);
    if (gif == nullptr) throw std::runtime_error("fixture: cannot write " + path);
    // For errors while the file is open: the handle is a plain pointer, so it must be closed
    // before throwing.
    const auto fail = [&]() {
        EGifCloseFile(gif, &error);
        throw std::runtime_error("fixture: GIF write");
    };
    std::vector<GifColorType> colours;
    for (const auto& e : g.palette) colours.push_back(GifColorType{e[0], e[1], e[2]});
    ColorMapObject* map = nullptr;
    if (!colours.empty()) {
        // giflib accepts only a power of two as the number of colours and returns null for others,
        // which ends in fail.
        map = GifMakeMapObject(static_cast<int>(colours.size()), colours.data());
        if (map == nullptr) fail();
    }
    // At least 1, because the indices are reduced modulo this number and the palette may be empty.
    const int entries = std::max<int>(1, static_cast<int>(colours.size()));
    // Selects the GIF89a signature. It has to precede the screen descriptor, since the signature
    // is written along with it.
    EGifSetGifVersion(gif, true);
    const int bits = map != nullptr ? map->BitsPerPixel : 1;
    const int ok = EGifPutScreenDesc(gif, g.screenWidth > 0 ? g.screenWidth : g.width,
                                     g.screenHeight > 0 ? g.screenHeight : g.height, bits, 0,
                                     g.localMap ? nullptr : map);
    if (ok == GIF_ERROR) fail();
    // Stored rows of an interlaced frame: every 8th from 0, every 8th from 4, every 4th from 2,
    // every 2nd from 1.
    std::vector<int> order;
    // For a height of 10 the order is 0, 8, 4, 2, 6, 1, 3, 5, 7, 9. giflib writes lines in the
    // order they are sent, so the interlacing has to be done here.
    if (g.interlaced) {
        const int passes[4][2] = {{0, 8}, {4, 8}, {2, 4}, {1, 2}};
        for (const auto& p : passes) {
            for (int y = p[0]; y < g.height; y += p[1]) order.push_back(y);
        }
    } else {
        for (int y = 0; y < g.height; ++y) order.push_back(y);
    }
    std::vector<GifPixelType> row(static_cast<size_t>(g.width));
    for (int k = 0; k < g.frames; ++k) {
        // A negative index leaves the control block out. When present it must come before the
        // image descriptor, as it applies to the next image only; it is therefore repeated for
        // each frame.
        if (g.transparentIndex >= 0) {
            GraphicsControlBlock control;
            control.DisposalMode = DISPOSAL_UNSPECIFIED;
            control.UserInputFlag = false;
            control.DelayTime = 10;
            control.TransparentColor = g.transparentIndex;
            GifByteType extension[4];
            const size_t length = EGifGCBToExtension(&control, extension);
            if (EGifPutExtension(gif, GRAPHICS_EXT_FUNC_CODE, static_cast<int>(length), extension) == GIF_ERROR) fail();
        }
        if (EGifPutImageDesc(gif, g.left, g.top, g.width, g.height, g.interlaced, g.localMap ? map : nullptr) ==
            GIF_ERROR) {
            fail();
        }
        for (int y : order) {
            // Frame k shifts every index by k, so that consecutive frames differ: with 4 entries,
            // index 3 becomes 0 in frame 1.
            for (int x = 0; x < g.width; ++x) row[x] = static_cast<GifPixelType>((g.index(x, y) + k) % entries);
            if (EGifPutLine(gif, row.data(), g.width) == GIF_ERROR) fail();
        }
    }
    GifFreeMapObject(map);
    // Closing writes the trailer, so its result counts as well. The handle is released even on
    // failure, so this throws directly instead of calling fail, which would close it twice.
    if (EGifCloseFile(gif, &error) == GIF_ERROR) throw std::runtime_error("fixture: GIF write");
}
