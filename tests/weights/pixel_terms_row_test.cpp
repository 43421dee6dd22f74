// The vector rows of the exposure and saturation terms against the functors, pixel by pixel
// and bit for bit, on every vector path the processor supports.
#include <cstdint>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "support/vector_paths.h"
#include "weights/pixel_terms_row.h"
#include "weights_fixture.h"

namespace {

std::uint32_t bits(float f) {
    std::uint32_t b;
    std::memcpy(&b, &f, sizeof b);
    return b;
}

// Which of the two terms a row applies.
struct TermSet {
    bool exposure;
    bool saturation;
    const char* name;
};
const TermSet termSets[] = {{true, true, "exposure+saturation"}, {true, false, "exposure"}, {false, true, "saturation"}};

template <class Channel>
class PixelTermsRowTest : public WeightsTest {
protected:
    typedef vigra::RGBValue<Channel> Pixel;
    static constexpr int lowest = std::numeric_limits<Channel>::min();

    // Runs the row on every supported path and for every term set, over a buffer of exactly
    // `pixels.size()` pixels (so that a read past the row shows under the address sanitizer),
    // and compares each weight with what the functors give.
    void expectRowMatchesFunctors(const std::vector<Pixel>& pixels, const std::vector<vigra::UInt8>& mask) {
        const GrayscaleAccessor<Pixel> gray;
        const ExposureWeightFunctor<Pixel> exposure(gray);
        ASSERT_NE(exposure.weightBySum(), nullptr);
        const SaturationWeightFunctor<Pixel> saturation;
        const int width = static_cast<int>(pixels.size());
        forEachVectorPath([&](platform::VectorPath) {
            for (const TermSet& terms : termSets) {
                SCOPED_TRACE(terms.name);
                std::vector<float> dest(pixels.size());
                for (int x = 0; x < width; ++x) dest[x] = 0.125f * static_cast<float>(x % 11) + 3.0f;
                const std::vector<float> before = dest;
                weight_detail::applyPixelTermsRow(pixels.data(), mask.data(), dest.data(), width,
                                                  terms.exposure ? &exposure : nullptr,
                                                  terms.saturation ? &saturation : nullptr);
                for (int x = 0; x < width; ++x) {
                    float expected = before[x];
                    if (mask[x] != 0) {
                        if (terms.exposure) expected = exposure(pixels[x]);
                        if (terms.saturation) expected = expected + saturation(pixels[x]);
                    }
                    const Pixel& p = pixels[x];
                    ASSERT_EQ(bits(dest[x]), bits(expected))
                        << "x " << x << " of " << width << ", pixel " << int(p.red()) << " " << int(p.green()) << " "
                        << int(p.blue()) << ", mask " << int(mask[x]);
                }
            }
        });
    }

    // Every pair of largest and smallest channel, with the middle channel at either end, so
    // that every channel sum occurs too; the channel order rotates through all six.
    static std::vector<Pixel> everyPairAndSum() {
        std::vector<Pixel> pixels;
        int order = 0;
        for (int max = 0; max < 256; ++max) {
            for (int min = 0; min <= max; ++min) {
                for (int mid : {min, max, (min + max) / 2}) {
                    const int c[3] = {max + lowest, mid + lowest, min + lowest};
                    static const int perm[6][3] = {{0, 1, 2}, {0, 2, 1}, {1, 0, 2}, {1, 2, 0}, {2, 0, 1}, {2, 1, 0}};
                    const int* q = perm[order++ % 6];
                    pixels.push_back(Pixel(Channel(c[q[0]]), Channel(c[q[1]]), Channel(c[q[2]])));
                }
            }
        }
        return pixels;
    }
};

typedef ::testing::Types<vigra::UInt8, vigra::Int8> EightBitChannels;
TYPED_TEST_SUITE(PixelTermsRowTest, EightBitChannels);

// All (max, min) pairs and all sums, inside the mask, under the default factors and under
// others (a factor not a power of two; sigma 0, where the exposure peak is a special case).
TYPED_TEST(PixelTermsRowTest, EveryPairAndSumEqualsTheFunctors) {
    const std::vector<typename TestFixture::Pixel> pixels = TestFixture::everyPairAndSum();
    const std::vector<vigra::UInt8> mask(pixels.size(), 255);
    struct Factors {
        double exposure, saturation, mu, sigma;
    };
    for (const Factors& f : {Factors{1.0, 0.2, 0.5, 0.2}, Factors{0.37, 0.83, 0.3, 0.45}, Factors{1.0, 1.0, 0.5, 0.0}}) {
        SCOPED_TRACE("factors " + std::to_string(f.exposure) + " " + std::to_string(f.saturation) + " " +
                     std::to_string(f.mu) + " " + std::to_string(f.sigma));
        WExposure = f.exposure;
        WSaturation = f.saturation;
        WMu = f.mu;
        WSigma = f.sigma;
        this->expectRowMatchesFunctors(pixels, mask);
    }
}

// Random rows of every width up to a few vector steps, so that every tail length occurs, with
// masks of zero and non-zero values: pixels outside the mask keep their weight.
TYPED_TEST(PixelTermsRowTest, RandomRowsWithMasksEqualTheFunctors) {
    typedef typename TestFixture::Pixel Pixel;
    std::mt19937 random(20240611);
    std::uniform_int_distribution<int> channel(0, 255);
    std::uniform_int_distribution<int> maskValue(0, 3);
    for (int width = 0; width <= 40; ++width) {
        SCOPED_TRACE("width " + std::to_string(width));
        std::vector<Pixel> pixels;
        std::vector<vigra::UInt8> mask;
        for (int x = 0; x < width; ++x) {
            const int c[3] = {channel(random), channel(random), channel(random)};
            // Some gray pixels, and some extremes, among the random ones.
            const int kind = x % 5;
            const int r = c[0];
            const int g = kind == 1 ? r : (kind == 2 ? 255 : c[1]);
            const int b = kind == 1 ? r : (kind == 2 ? 0 : c[2]);
            pixels.push_back(Pixel(TypeParam(r + TestFixture::lowest), TypeParam(g + TestFixture::lowest),
                                   TypeParam(b + TestFixture::lowest)));
            const int m = maskValue(random);
            mask.push_back(vigra::UInt8(m == 0 ? 0 : (m == 1 ? 1 : 255)));
        }
        this->expectRowMatchesFunctors(pixels, mask);
    }
}

}  // namespace
