// Loading and export over cached images, for all sixteen pixel types, under a cache budget so
// small that blocks are evicted to swap files while files are read and written.
#include <cstring>
#include <memory>
#include <string>

#include <gtest/gtest.h>
#include <vigra/rgbvalue.hxx>

#include "cache/cached_file_image.h"
#include "cache/cached_file_image_director.h"
#include "cli/settings.h"
#include "io/export_result.h"
#include "io/from_pyramid.h"
#include "io/load_image.h"
#include "io/pyramid_format.h"
#include "support/image_fixtures.h"

namespace {

// Changes process-wide settings of the cache director for the length of a scope. Each test
// declares it before its images, so it is destroyed after them and the old values return only once
// those images are gone.
class SmallCache {
public:
    SmallCache() {
        vigra::CachedFileImageDirector& d = vigra::CachedFileImageDirector::instance();
        savedBlock_ = d.blockSize();
        savedAllocation_ = d.allocation();
        d.setBlockSize(4096);
        // The budget is four blocks, 16384 in all, while a 70 x 55 image of RGBValue<double> needs
        // 92400 bytes. The widest row, 70 x 24 = 1680 bytes, still fits in one block.
        d.setAllocation(4 * 4096);
    }
    ~SmallCache() {
        vigra::CachedFileImageDirector& d = vigra::CachedFileImageDirector::instance();
        d.setBlockSize(savedBlock_);
        d.setAllocation(savedAllocation_);
    }

private:
    std::int32_t savedBlock_;
    std::int64_t savedAllocation_;
};

// A value inside the range of the sample type, different per pixel and band.
double patternValue(const std::string& type, int x, int y, int b) {
    // v runs from 0 to 96, and steps of 3, 5 and 7 make neighbours in x, y and band differ, so a
    // shifted row or swapped band shows. Example: x = 10, y = 20, b = 1 gives 137 % 97 = 40.
    const int v = (x * 3 + y * 5 + b * 7) % 97;
    // Dividing by a power of two keeps the values, 0 to 0.75, exact in float as well as double,
    // which the equality checks below rely on.
    if (type == "FLOAT" || type == "DOUBLE") return v / 128.0;
    // -48 to 48 fits even INT8 and covers negative samples.
    if (type == "INT8" || type == "INT16" || type == "INT32") return v - 48;
    // These values lie above the signed 32-bit maximum and are too large for float to hold
    // exactly, so a detour through either type would change them. A double holds them exactly.
    if (type == "UINT32") return 4000000000.0 + v;
    return v;
}

// Global settings are reset before and after each test, so no test inherits state from another.
// The base class depends on the type parameter, which is why tests must write this->dir.
template <class Pixel>
class CachedIoTest : public ::testing::Test {
protected:
    void SetUp() override {
        resetGlobalSettings();
        // Set after the reset, so that the reset cannot overwrite it.
        Verbose = 0;
    }
    void TearDown() override { resetGlobalSettings(); }
    ScratchDirectory dir;
};

// The list needs a name of its own, because the commas between its types would split the macro
// argument below.
typedef ::testing::Types<vigra::UInt8, vigra::Int8, vigra::UInt16, vigra::Int16, vigra::UInt32, vigra::Int32, float,
                         double, vigra::RGBValue<vigra::UInt8>, vigra::RGBValue<vigra::Int8>,
                         vigra::RGBValue<vigra::UInt16>, vigra::RGBValue<vigra::Int16>,
                         vigra::RGBValue<vigra::UInt32>, vigra::RGBValue<vigra::Int32>, vigra::RGBValue<float>,
                         vigra::RGBValue<double>>
    PixelTypes;
TYPED_TEST_SUITE(CachedIoTest, PixelTypes);

// A file of the run's own type, placed inside a larger box, comes back unchanged with its alpha.
TYPED_TEST(CachedIoTest, LoadAndExportRoundTrip) {
    typedef TypeParam Pixel;
    typedef typename PixelBands<Pixel>::Sample Sample;
    const std::string type = sampleTypeName<Sample>();
    const int colour = PixelBands<Pixel>::count;
    SmallCache cache;

    TiffFixture f;
    f.pixelType = type;
    f.colourBands = colour;
    f.extraBands = 1;
    f.width = 61;
    f.height = 47;
    f.tiled = true;
    f.xResolution = f.yResolution = 100.0f;
    f.writePosition = true;
    f.xPosition = 0.05f;  // 5 pixels
    f.yPosition = 0.03f;  // 3 pixels
    // The lambda holds references to type and colour, so both must outlive the fixture's use of
    // it.
    f.sample = [&](int x, int y, int b) {
        // Band index colour is the alpha band, after the colour bands 0 to colour - 1. Every third
        // diagonal is transparent: (0,0) and (1,2) get 0, (1,0) gets the type's maximum.
        if (b == colour) return (x + y) % 3 ? sampleTypeRange(type).second : 0.0;
        return patternValue(type, x, y, b);
    };
    writeTiff(this->dir.file("in.tif"), f);

    ImageInfo info(this->dir.file("in.tif"));
    std::list<ImageInfo*> list{&info};
    const vigra::Rect2D box(0, 0, 70, 55);
    vigra::Rect2D bounds;
    auto loaded = assembleNextImage<vigra::CachedFileImage<Pixel>, vigra::CachedFileImage<vigra::UInt8>>(list, box, bounds);
    // The loader hands back raw pointers; the unique_ptrs take ownership of both images.
    std::unique_ptr<vigra::CachedFileImage<Pixel>> image(loaded.first);
    std::unique_ptr<vigra::CachedFileImage<vigra::UInt8>> alpha(loaded.second);
    // The right and lower edges are exclusive: 5 + 61 = 66 and 3 + 47 = 50.
    EXPECT_EQ(bounds, vigra::Rect2D(5, 3, 66, 50));

    vigra::ImageExportInfo out(this->dir.file("out.tif").c_str());
    out.setPixelType(type.c_str());
    // Cleared first, so that the true expected below can only come from the export.
    OutputIsValid = false;
    narrowAndExportResult(out, std::make_pair(image.get(), alpha.get()));
    EXPECT_TRUE(OutputIsValid);

    const TiffLayerContents back = readTiffBack(this->dir.file("out.tif")).layers[0];
    // The exported width is that of the whole box, not the 61 pixels of the input.
    ASSERT_EQ(back.width, 70);
    ASSERT_EQ(back.samplesPerPixel, colour + 1);
    for (int y = 0; y < 55; ++y)
        for (int x = 0; x < 70; ++x) {
            const bool inside = x >= 5 && x < 66 && y >= 3 && y < 50;
            // Subtracting the offset returns to file coordinates: box pixel (5,3) is file pixel
            // (0,0) and transparent, (6,3) is (1,0) and opaque.
            const bool opaque = inside && (x - 5 + y - 3) % 3 != 0;
            for (int b = 0; b < colour; ++b) {
                // Colour is checked under transparent pixels too: they must keep the file's
                // values, and only pixels outside the file read 0.
                const double expected = inside ? patternValue(type, x - 5, y - 3, b) : 0.0;
                ASSERT_EQ(back.at(x, y, b), static_cast<double>(static_cast<Sample>(expected)))
                    << type << " " << x << "," << y << " band " << b;
            }
            ASSERT_EQ(back.at(x, y, colour), opaque ? alphaMaximum(type) : 0.0) << type << " " << x << "," << y;
        }
}

// Loads without an alpha band into block memory that earlier images left full of other bytes:
// a file covering the whole box (read straight into the rows, the blocks not zeroed first) and
// one placed inside a larger box (the rest of the box must read 0), with one row per strip and
// with several, uncompressed and compressed.
TYPED_TEST(CachedIoTest, LoadOverUsedBlockMemory) {
    typedef TypeParam Pixel;
    typedef typename PixelBands<Pixel>::Sample Sample;
    const std::string type = sampleTypeName<Sample>();
    const int colour = PixelBands<Pixel>::count;
    SmallCache cache;
    struct Case {
        int rowsPerStrip;
        uint16_t compression;
        bool wholeBox;
    };
    // Compression 1 is the uncompressed case, 8 the compressed one.
    const Case cases[] = {{1, 1, true}, {4, 1, true}, {1, 8, true}, {1, 1, false}, {4, 8, false}};
    for (const Case& c : cases) {
        {
            // Blocks that go back to the pool full of 0xA5 bytes.
            vigra::CachedFileImage<Pixel> used(70, 55);
            vigra::CachedFileImage<vigra::UInt8> usedAlpha(70, 55);
            for (int y = 0; y < 55; ++y) {
                // The byte 0xA5 reads as 165 unsigned or -91 signed, outside the pattern's 8-bit
                // values, so leftovers cannot pass for loaded samples. Each row pointer is used
                // before the next fetch, which may evict its block.
                std::memset(static_cast<void*>(used.fetchLineForWriting(y)), 0xA5, 70 * sizeof(Pixel));
                std::memset(usedAlpha.fetchLineForWriting(y), 0xA5, 70);
            }
        }
        // The scope above has closed, so both filled images are destroyed before the load
        // allocates its own.
        TiffFixture f;
        f.pixelType = type;
        f.colourBands = colour;
        f.width = c.wholeBox ? 70 : 61;
        f.height = c.wholeBox ? 55 : 47;
        // With 4 rows per strip neither height divides evenly: 55 rows leave a last strip of 3,
        // and so do 47.
        f.rowsPerStrip = c.rowsPerStrip;
        f.compression = c.compression;
        f.xResolution = f.yResolution = 100.0f;
        f.writePosition = !c.wholeBox;
        f.xPosition = 0.05f;  // 5 pixels
        f.yPosition = 0.03f;  // 3 pixels
        f.sample = [&](int x, int y, int b) { return patternValue(type, x, y, b); };
        writeTiff(this->dir.file("in.tif"), f);

        ImageInfo info(this->dir.file("in.tif"));
        std::list<ImageInfo*> list{&info};
        vigra::Rect2D bounds;
        auto loaded = assembleNextImage<vigra::CachedFileImage<Pixel>, vigra::CachedFileImage<vigra::UInt8>>(
            list, vigra::Rect2D(0, 0, 70, 55), bounds);
        // The pointee is const, so the reads below go through the const pixel access.
        std::unique_ptr<const vigra::CachedFileImage<Pixel>> image(loaded.first);
        std::unique_ptr<const vigra::CachedFileImage<vigra::UInt8>> alpha(loaded.second);
        const int left = c.wholeBox ? 0 : 5, top = c.wholeBox ? 0 : 3;
        for (int y = 0; y < 55; ++y)
            for (int x = 0; x < 70; ++x) {
                const bool inside = x >= left && x < left + f.width && y >= top && y < top + f.height;
                // The file has no alpha band, so the loader must supply the mask itself: 255 over
                // the file's area, 0 elsewhere.
                ASSERT_EQ((*alpha)(x, y), inside ? 255 : 0) << type << " " << x << "," << y;
                const Pixel pixel = (*image)(x, y);
                for (int b = 0; b < colour; ++b) {
                    const double expected = inside ? patternValue(type, x - left, y - top, b) : 0.0;
                    ASSERT_EQ(static_cast<double>(PixelBands<Pixel>::get(pixel, b)),
                              static_cast<double>(static_cast<Sample>(expected)))
                        << type << " strip rows " << c.rowsPerStrip << " compression " << c.compression << " at "
                        << x << "," << y << " band " << b;
                }
            }
    }
}

// Into the pyramid and back: integer types come back exactly, without any draw.
TYPED_TEST(CachedIoTest, PyramidRoundTrip) {
    typedef TypeParam Pixel;
    typedef typename PixelBands<Pixel>::Sample Sample;
    typedef typename PyramidPixel<Pixel>::type Level;
    const std::string type = sampleTypeName<Sample>();
    SmallCache cache;
    vigra::CachedFileImage<Pixel> image(vigra::Diff2D(50, 40));
    // Floating samples get 0.01 added, so they run from 0.01 to 0.76 and none is 0, where the
    // relative tolerance below would shrink to nothing.
    for (int y = 0; y < 40; ++y)
        for (int x = 0; x < 50; ++x)
            image(x, y) = PixelBands<Pixel>::make(
                [&](int b) { return static_cast<Sample>(patternValue(type, x, y, b) + (type == "FLOAT" || type == "DOUBLE" ? 0.01 : 0.0)); });
    vigra::CachedFileImage<Level> level(vigra::Diff2D(50, 40));
    convertToPyramid(srcImageRange(image), destImage(level));
    // A mask of 255 everywhere has every pixel converted back, so the comparison can cover the
    // whole image.
    vigra::CachedFileImage<vigra::UInt8> mask(vigra::Diff2D(50, 40), vigra::UInt8(255));
    vigra::CachedFileImage<Pixel> back(vigra::Diff2D(50, 40));
    // A copy of the generator's full state; a single draw during the conversion would make the
    // comparison below fail.
    const boost::random::mt19937 before = RandomGenerator;
    convertFromPyramidIf(srcImageRange(level), maskImage(mask), destImage(back));
    EXPECT_TRUE(RandomGenerator == before);
    for (int y = 0; y < 40; ++y)
        for (int x = 0; x < 50; ++x)
            for (int b = 0; b < PixelBands<Pixel>::count; ++b) {
                const double a = static_cast<double>(PixelBands<Pixel>::get(image(x, y), b));
                const double c = static_cast<double>(PixelBands<Pixel>::get(back(x, y), b));
                // Floating types may lose a millionth of the value, about 5e-7 at 0.51. Integer
                // samples of up to 32 bits are exact in double, so they are compared for equality.
                if (std::is_floating_point<Sample>::value) ASSERT_NEAR(c, a, 1e-6 * a) << type;
                else ASSERT_EQ(c, a) << type << " " << x << "," << y;
            }
}

}  // namespace
