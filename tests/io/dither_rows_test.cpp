// The vector rows of the dithered conversion against the value-by-value conversion: the same
// samples, the same untouched pixels and the same draws, on every vector path.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <random>
#include <vector>

#include <vigra/basicimage.hxx>
#include <vigra/rgbvalue.hxx>

#include "cli/settings.h"
#include "io/dither_rows.h"
#include "io/from_pyramid.h"
#include "support/vector_paths.h"

namespace {

// Converts random images twice from the same generator state, once pixel by pixel through
// FromPyramidFunctor and once through convertFromPyramidIf, and demands equal pixels and an equal
// generator state afterwards. The images, masks and numbers of skipped draws come from a separate
// generator with a fixed seed, so that preparing them leaves the global RandomGenerator alone.
// expectSameAsValueByValue repeats this for each vector path, width and mask kind; the tests at
// the end only choose the level and sample types.
typedef vigra::BasicImage<vigra::UInt8> Mask;

// Fixed-point values over the whole range of the level type (for 32-bit levels somewhat beyond
// the 16-bit range on both sides), a quarter of them with fractions at the edges of the band.
template <class Fixed>
Fixed randomFixed(std::mt19937& random) {
    const long long lo = sizeof(Fixed) == 2 ? -32768 : -(1 << 20);
    const long long hi = sizeof(Fixed) == 2 ? 32767 : (1 << 24);
    long long v = lo + static_cast<long long>(random() % static_cast<unsigned long long>(hi - lo + 1));
    if (random() % 4 == 0) {
        // The low seven bits are replaced by an edge value. Clearing them rounds down for negative
        // values too (-1 becomes -128), and both lower bounds are multiples of 128, so only hi can
        // be passed: 16777216 with edge 31 gives 16777247, which the next line brings back to
        // 16777119.
        static const int edges[] = {0, 31, 32, 33, 63, 64, 95, 96, 127};
        v = (v & ~127LL) | edges[random() % 9];
        if (v > hi) v -= 128;
    }
    return static_cast<Fixed>(v);
}

template <class Fixed>
void fillRandom(vigra::BasicImage<Fixed>& image, std::mt19937& random) {
    for (auto it = image.begin(); it != image.end(); ++it) *it = randomFixed<Fixed>(random);
}
template <class Fixed>
void fillRandom(vigra::BasicImage<vigra::RGBValue<Fixed>>& image, std::mt19937& random) {
    for (auto it = image.begin(); it != image.end(); ++it) {
        for (int c = 0; c < 3; ++c) (*it)[c] = randomFixed<Fixed>(random);
    }
}

// Opaque, transparent, a single hole, random bytes (other non-zero values too) and runs.
void fillMask(Mask& mask, int kind, std::mt19937& random) {
    // The run state lives outside the loops, so a run can continue into the next row. A drawn
    // length n covers n + 1 pixels, and the first pixel already flips the state, so this kind
    // starts with a hole.
    int run = 0;
    bool on = true;
    for (int y = 0; y < mask.height(); ++y) {
        for (int x = 0; x < mask.width(); ++x) {
            vigra::UInt8 v = 255;
            switch (kind) {
                case 1: v = 0; break;
                // One hole in each row; at width 1 it is the only pixel, so nothing in the image
                // is converted.
                case 2: v = (x == mask.width() / 2) ? 0 : 255; break;
                case 3: v = random() % 2 ? static_cast<vigra::UInt8>(random() % 256) : 0; break;
                case 4:
                    if (run-- <= 0) {
                        run = static_cast<int>(random() % 40);
                        on = !on;
                    }
                    v = on ? 1 : 0;
                    break;
                default: break;
            }
            mask(x, y) = v;
        }
    }
}

template <class Pixel>
Pixel sentinel() {
    // Seven in each channel, a background that shows whether a conversion wrote to a pixel outside
    // the mask.
    return Pixel(vigra::NumericTraits<Pixel>::one()) * 7;
}

// Each masked pixel by the conversion that draws for itself, one value at a time.
template <class Src, class Dest>
void convertValueByValue(const vigra::BasicImage<Src>& src, const Mask& mask, vigra::BasicImage<Dest>& dest) {
    // Fixes the order of draws that the vector rows must reproduce: row by row, left to right,
    // with no conversion for a pixel whose mask is 0.
    const FromPyramidFunctor<Dest> convert;
    for (int y = 0; y < src.height(); ++y) {
        for (int x = 0; x < src.width(); ++x) {
            if (mask(x, y)) dest(x, y) = convert(src(x, y));
        }
    }
}

template <class Src, class Dest>
void expectSameAsValueByValue() {
    typedef vigra::BasicImage<Src> SrcImage;
    typedef vigra::BasicImage<Dest> DestImage;
    // Without this check, types that lack a vector conversion would be compared with a
    // value-by-value result and the test would prove nothing.
    static_assert(HasVectorDithering<typename SrcImage::const_traverser, typename SrcImage::ConstAccessor,
                                     typename Mask::const_traverser, typename Mask::ConstAccessor,
                                     typename DestImage::traverser, typename DestImage::Accessor>::value,
                  "these rows take the vector conversion");
    std::mt19937 random(29);
    forEachVectorPath([&](platform::VectorPath) {
        // Widths around the lane counts and beyond a stretch of 512 pixels.
        for (int width : {1, 3, 4, 7, 8, 9, 17, 511, 512, 513, 1100}) {
            for (int kind = 0; kind < 5; ++kind) {
                const int height = width > 100 ? 3 : 5;
                SrcImage src(width, height);
                fillRandom(src, random);
                Mask mask(width, height);
                fillMask(mask, kind, random);
                DestImage expected(width, height, sentinel<Dest>());
                DestImage got(width, height, sentinel<Dest>());
                // Skips 0 to 699 draws, more than the 624 words of the generator's state, so that
                // the refill of the state falls at varying pixels.
                RandomGenerator.discard(random() % 700);
                const boost::random::mt19937 start = RandomGenerator;
                convertValueByValue(src, mask, expected);
                const boost::random::mt19937 end = RandomGenerator;
                // Rewinds the generator so that the second conversion sees the same draws as the
                // first.
                RandomGenerator = start;
                convertFromPyramidIf(srcImageRange(src), maskImage(mask), destImage(got));
                // Equal pixels alone would miss a conversion that draws too many numbers after its
                // last pixel, which would shift the results of whatever is converted next.
                ASSERT_TRUE(RandomGenerator == end)
                    << "draws differ; width " << width << ", mask " << kind;
                for (int y = 0; y < height; ++y) {
                    for (int x = 0; x < width; ++x) {
                        ASSERT_EQ(got(x, y), expected(x, y))
                            << "width " << width << ", mask " << kind << " at " << x << "," << y;
                    }
                }
            }
        }
    });
}

class DitherRows : public ::testing::Test {
protected:
    void SetUp() override { resetGlobalSettings(); }
    void TearDown() override { resetGlobalSettings(); }
};

TEST_F(DitherRows, GraySixteenBitLevelsIntoEightBitSamples) { expectSameAsValueByValue<vigra::Int16, vigra::UInt8>(); }

TEST_F(DitherRows, RgbSixteenBitLevelsIntoEightBitSamples) {
    expectSameAsValueByValue<vigra::RGBValue<vigra::Int16>, vigra::RGBValue<vigra::UInt8>>();
}

TEST_F(DitherRows, GrayThirtyTwoBitLevelsIntoSixteenBitSamples) {
    expectSameAsValueByValue<vigra::Int32, vigra::UInt16>();
}

TEST_F(DitherRows, RgbThirtyTwoBitLevelsIntoSixteenBitSamples) {
    expectSameAsValueByValue<vigra::RGBValue<vigra::Int32>, vigra::RGBValue<vigra::UInt16>>();
}

}  // namespace
