// The entropy step: the plain path and the cut-offs, checked against the local entropy of a
// copy clamped by hand.
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>

#include "weights/weight_steps.h"
#include "weights_fixture.h"

namespace {

const auto opaque = [](int, int) { return vigra::UInt8(255); };

// The entropy step's result, and localEntropyIf of the source with every sample mapped by
// expectedSample (identity for the plain path).
template <class Pixel>
void checkStep(const std::function<Pixel(int, int)>& pixelAt,
               const std::function<SampleOf<Pixel>(SampleOf<Pixel>)>& expectedSample) {
    // The mask is transparent where x + 2y is a multiple of 5, which leaves holes inside the
    // windows as well as at some centres.
    const int w = 9, h = 7;
    auto src = makeImage<Pixel>(w, h, pixelAt);
    auto mask = makeImage<vigra::UInt8>(w, h, [](int x, int y) { return vigra::UInt8((x + 2 * y) % 5 == 0 ? 0 : 255); });
    const vigra::CachedFileImage<Pixel>& csrc = *src;
    const vigra::CachedFileImage<vigra::UInt8>& cmask = *mask;
    vigra::CachedFileImage<Pixel> entropy(w, h);
    // The cut-offs and the window size are read from global settings, so the caller assigns them
    // before calling checkStep, and expectedSample has to describe the same settings.
    computeEntropy(csrc.upperLeft(), csrc.lowerRight(), csrc.accessor(), cmask.upperLeft(), cmask.accessor(), entropy);

    // The reference applies the mapping to each band of each pixel, masked-out ones included. That
    // does no harm, because localEntropyIf gets the same mask and leaves them out of its counts.
    auto cut = makeImage<Pixel>(w, h, [&](int x, int y) {
        const Pixel p = csrc(x, y);
        return PixelBands<Pixel>::make([&](int c) { return expectedSample(PixelBands<Pixel>::get(p, c)); });
    });
    vigra::CachedFileImage<Pixel> expected(w, h);
    const vigra::CachedFileImage<Pixel>& ccut = *cut;
    localEntropyIf(ccut.upperLeft(), ccut.lowerRight(), ccut.accessor(), cmask.upperLeft(), cmask.accessor(),
                   expected.upperLeft(), expected.accessor(), vigra::Size2D(EntropyWindowSize, EntropyWindowSize));
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            // A failing ASSERT returns from this helper alone; the calling test goes on with its
            // next settings.
            ASSERT_EQ(entropy(x, y), expected(x, y)) << x << "," << y;
            if (cmask(x, y) == 0) {
                ASSERT_EQ(entropy(x, y), Pixel());
            }
        }
}

template <class S>
std::function<S(S)> clampTo(S lower, S upper, S top) {
    // Both limits are inclusive and the lower one is tested first. A NaN fails both comparisons
    // and comes back unchanged.
    return [=](S v) { return v <= lower ? S(0) : (v >= upper ? top : v); };
}

}  // namespace

TEST_F(WeightsTest, EntropyCutoffs) {
    typedef vigra::UInt8 U8;
    const auto spread8 = [](int x, int y) { return U8((x * 37 + y * 91) % 256); };
    const auto same = [](U8 v) { return v; };
    // Stays at 3 for the rest of the test, while the cut-offs are reassigned between the checks.
    EntropyWindowSize = 3;
    checkStep<U8>(spread8, same);  // defaults: plain
    EntropyLowerCutoff = PercentValue{0.0, false};
    EntropyUpperCutoff = PercentValue{255.0, false};
    checkStep<U8>(spread8, same);
    // One step below the maximum is enough to leave the plain path: 254 and 255 now fall together
    // on 255, which alters the counts of windows holding both.
    EntropyUpperCutoff = PercentValue{254.0, false};
    checkStep<U8>(spread8, clampTo<U8>(0, 254, 255));
    EntropyLowerCutoff = PercentValue{5.0, true};  // 12.75 -> 12
    EntropyUpperCutoff = PercentValue{100.0, true};
    checkStep<U8>(spread8, clampTo<U8>(12, 255, 255));
    EntropyLowerCutoff = PercentValue{60.0, true};  // 153 and 102: the lower test first
    EntropyUpperCutoff = PercentValue{40.0, true};
    checkStep<U8>(spread8, clampTo<U8>(153, 102, 255));

    typedef vigra::UInt16 U16;
    const auto spread16 = [](int x, int y) { return U16((x * 9001 + y * 300) % 65536); };
    EntropyLowerCutoff = PercentValue{0.0, false};
    EntropyUpperCutoff = PercentValue{100.0, true};
    checkStep<U16>(spread16, [](U16 v) { return v; });
    // An absolute limit is taken in sample units and is not scaled to the type, so here nearly the
    // whole 16-bit range ends up at 65535.
    EntropyUpperCutoff = PercentValue{255.0, false};
    checkStep<U16>(spread16, clampTo<U16>(0, 255, 65535));

    // Signed: negative samples stay on the plain path, and on the cut path everything at or
    // below a negative limit becomes 0.
    typedef vigra::Int16 I16;
    // The samples run from -30000 at (0, 0) to 14662 at (8, 6), so both signs occur.
    const auto signed16 = [](int x, int y) { return I16((x * 5000 + y * 777) % 60000 - 30000); };
    // Limits of 0 % and 100 % mean no cutting. Taken literally, a lower limit of 0 would flatten
    // the negative samples to 0 and change the entropy.
    EntropyLowerCutoff = PercentValue{0.0, true};
    EntropyUpperCutoff = PercentValue{100.0, true};
    checkStep<I16>(signed16, [](I16 v) { return v; });
    EntropyLowerCutoff = PercentValue{-1000.0, false};
    EntropyUpperCutoff = PercentValue{90.0, true};  // 29490.3 -> 29490
    checkStep<I16>(signed16, clampTo<I16>(-1000, 29490, 32767));

    // FLOAT: 1 % gives 0.01 and 1.0; absolute 0 and 1 take the plain path.
    const auto spreadF = [](int x, int y) { return float(((x * 7 + y * 3) % 23) / 20.0); };
    // The samples reach 22 / 20 = 1.1, so the upper limit has work to do: 1.05 and 1.1 both become
    // 1.0. On the plain path further down they stay distinct.
    EntropyLowerCutoff = PercentValue{1.0, true};
    EntropyUpperCutoff = PercentValue{100.0, true};
    checkStep<float>(spreadF, clampTo<float>(float(0.01), 1.0f, 1.0f));
    EntropyLowerCutoff = PercentValue{0.0, false};
    EntropyUpperCutoff = PercentValue{1.0, false};
    checkStep<float>(spreadF, [](float v) { return v; });
    // Infinities and NaNs are not cut into the range: the windows still leave them out.
    const float inf = std::numeric_limits<float>::infinity();
    const auto nonFinite = [&](int x, int y) {
        if (x == 4 && y == 3) return inf;
        if (x == 2 && y == 2) return -inf;
        if (x == 6 && y == 4) return std::numeric_limits<float>::quiet_NaN();
        return spreadF(x, y);
    };
    EntropyLowerCutoff = PercentValue{10.0, true};
    EntropyUpperCutoff = PercentValue{90.0, true};
    const auto cutF = clampTo<float>(float(0.1), float(0.9), 1.0f);
    // Cutting would turn an infinity into 0 or 1, which would then be counted like an ordinary
    // sample. The expectation passes non-finite values through so that localEntropyIf can skip
    // them.
    checkStep<float>(nonFinite, [&](float v) { return std::isfinite(v) ? cutF(v) : v; });

    // RGB: every channel alone, against the same limits.
    typedef vigra::RGBValue<U8> P;
    // The pixel at (1, 1) is (30, 40, 13) and becomes (30, 40, 0): a low blue does not pull the
    // other channels down.
    EntropyLowerCutoff = PercentValue{20.0, false};
    EntropyUpperCutoff = PercentValue{200.0, false};
    checkStep<P>([](int x, int y) { return P(U8(x * 30), U8(y * 40), U8((x * y * 13) % 256)); },
                 clampTo<U8>(20, 200, 255));
}

TEST_F(WeightsTest, EntropyStepTooSmallImage) {
    // A window of 5 does not fit the 4 columns, although it would fit the 6 rows.
    EntropyWindowSize = 5;
    auto src = makeImage<double>(4, 6, [](int x, int) { return x * 0.1; });
    auto mask = makeImage<vigra::UInt8>(4, 6, opaque);
    vigra::CachedFileImage<double> entropy(4, 6);
    // The director lists the live cached images. An equal count after the exception shows that the
    // temporary copy was destroyed during unwinding.
    const std::size_t images = vigra::CachedFileImageDirector::instance().imageList().size();
    EntropyUpperCutoff = PercentValue{50.0, true};  // the cut path: its copy is released on the way out
    try {
        computeEntropy(src->upperLeft(), src->lowerRight(), src->accessor(), mask->upperLeft(), mask->accessor(), entropy);
        FAIL() << "no exception";
    } catch (const vigra::PreconditionViolation& e) {
        EXPECT_EQ(std::string(e.what()), "\nPrecondition violation!\nlocalEntropyIf(): window larger than image\n");
    }
    EXPECT_EQ(vigra::CachedFileImageDirector::instance().imageList().size(), images);
}
