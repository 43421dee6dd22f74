/*
 * Blends several inputs on one canvas: a weight per pixel is computed for each input, its
 * Laplacian pyramid is multiplied by a Gaussian pyramid of that weight, and the products are
 * summed and collapsed. fuse checks the band count and picks a run struct, which fixes level type,
 * fixed-point scales and rounding; fuseRun drives the steps, while reduce and expand do the
 * pyramid work through LevelArith. Weights of all inputs must exist before any blending, because
 * normalising needs their sum. Order matters for exact results: tap order affects floating-point
 * sums, input order breaks ties, and pixel order decides which random draw a sample gets.
 */
#include "reference_fusion.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>
#include <random>
#include <stdexcept>

namespace reference {

namespace {

// One channel of an image, row-major.
template <class T>
struct Plane {
    int w = 0;
    int h = 0;
    std::vector<T> v;
    Plane() {}
    // Widening to size_t before multiplying keeps the element count out of int arithmetic; at()
    // does the same for its index.
    Plane(int width, int height, T init = T()) : w(width), h(height), v(static_cast<size_t>(width) * height, init) {}
    T& at(int x, int y) { return v[static_cast<size_t>(y) * w + x]; }
    const T& at(int x, int y) const { return v[static_cast<size_t>(y) * w + x]; }
};
// 0 means the pixel is absent; anything else means present, written here as 255.
typedef Plane<unsigned char> Mask;

// An image of one or three channels; RGB channels never mix in the pyramid steps, so each is
// processed as an image of its own.
template <class T>
using Channels = std::vector<Plane<T>>;

// Indexed as [level][channel], with level 0 the finest.
template <class T>
using Pyramid = std::vector<Channels<T>>;

template <class Int>
Int clampedRound(double x) {
    const double lo = static_cast<double>(std::numeric_limits<Int>::min());
    const double hi = static_cast<double>(std::numeric_limits<Int>::max());
    if (x < lo) return std::numeric_limits<Int>::min();
    if (x > hi) return std::numeric_limits<Int>::max();
    return static_cast<Int>(std::nearbyint(x));
}

// Arithmetic of the level types: what sums are held in, how a mean or a quotient is stored and
// how an expansion is combined with the destination.
template <class T>
struct LevelArith;

// Levels of 16 bits with sums in 32: the reduction weights add up to at most 256, and 256 * 32768
// fits easily. The integer quotient truncates toward zero, so -7 / 2 gives -3.
template <>
struct LevelArith<int16_t> {
    typedef int32_t Sum;
    static Sum quotient(Sum total, int divisor) { return total / divisor; }
    // Saturates, unlike subtract and accumulate, which wrap. During collapse a sum of 33000
    // therefore stays at 32767 instead of turning negative.
    static int16_t add(int16_t d, Sum e) {
        const Sum s = d + e;
        return static_cast<int16_t>(std::max<Sum>(-32768, std::min<Sum>(32767, s)));
    }
    // Only the low 16 bits of the difference are kept.
    static int16_t subtract(int16_t d, Sum e) { return static_cast<int16_t>(static_cast<uint16_t>(d - e)); }
    static int16_t scale(int16_t v, double q) { return clampedRound<int16_t>(v * q); }
    static int16_t accumulate(int16_t added, int16_t result) {
        return static_cast<int16_t>(static_cast<uint16_t>(added + result));
    }
};

template <>
struct LevelArith<int32_t> {
    // Sums have no wider type here, so the level range must leave room for the total weight of
    // 256. The largest sample level, 65535 * 128 = 8388480, gives 2147450880, just under the limit
    // of 2147483647; a larger scale would overflow in reduce.
    typedef int32_t Sum;
    static Sum quotient(Sum total, int divisor) { return total / divisor; }
    // Keeps the low 32 bits; callers compute in 64 bits first, so the sum or difference itself
    // cannot overflow.
    static int32_t wrap(int64_t v) { return static_cast<int32_t>(static_cast<uint32_t>(v)); }
    static int32_t add(int32_t d, Sum e) { return wrap(static_cast<int64_t>(d) + e); }
    static int32_t subtract(int32_t d, Sum e) { return wrap(static_cast<int64_t>(d) - e); }
    static int32_t scale(int32_t v, double q) { return clampedRound<int32_t>(v * q); }
    static int32_t accumulate(int32_t added, int32_t result) { return wrap(static_cast<int64_t>(added) + result); }
};

template <>
struct LevelArith<double> {
    // Floating-point sums depend on the order of the terms, so reordering the taps in reduce or
    // expand can change the last bits of a result.
    typedef double Sum;
    static Sum quotient(Sum total, int divisor) { return total / static_cast<double>(divisor); }
    static double add(double d, Sum e) { return d + e; }
    static double subtract(double d, Sum e) { return d - e; }
    static double scale(double v, double q) { return v * q; }
    static double accumulate(double added, double result) { return added + result; }
};

// The taps add up to 16 in one direction and 256 over the full window.
const int kernel[5] = {1, 4, 6, 4, 1};

// Masked 5 x 5 binomial reduction: the mean of the present pixels of each window, taps added
// from the upper left to the lower right; a window without a present pixel gives 0 and alpha 0.
template <class T>
void reduce(const Plane<T>& src, const Mask& srcAlpha, Plane<T>& dst, Mask& dstAlpha) {
    typedef typename LevelArith<T>::Sum Sum;
    const int w = src.w;
    const int h = src.h;
    const int dw = (w + 1) >> 1;
    const int dh = (h + 1) >> 1;
    // The horizontal pass keeps sum and weight apart and leaves the division to the vertical pass,
    // so integer levels are truncated once rather than twice.
    Plane<Sum> rowSum(dw, h, Sum());
    Plane<int> rowWeight(dw, h, 0);
    for (int y = 0; y < h; ++y) {
        for (int c = 0; c < dw; ++c) {
            Sum s = Sum();
            int n = 0;
            for (int a = -2; a <= 2; ++a) {
                // Output column c is centred on source column 2c. For c = 0 the two left taps fall
                // outside, leaving weights 6 + 4 + 1 = 11 when the pixels are present.
                const int x = 2 * c + a;
                if (x < 0 || x >= w || srcAlpha.at(x, y) == 0) continue;
                s = s + static_cast<Sum>(kernel[a + 2]) * static_cast<Sum>(src.at(x, y));
                n += kernel[a + 2];
            }
            rowSum.at(c, y) = s;
            rowWeight.at(c, y) = n;
        }
    }
    // Sizes round up, so a width of 5 becomes 3.
    dst = Plane<T>(dw, dh, T());
    dstAlpha = Mask(dw, dh, 0);
    for (int r = 0; r < dh; ++r) {
        for (int c = 0; c < dw; ++c) {
            Sum s = Sum();
            int n = 0;
            for (int b = -2; b <= 2; ++b) {
                const int y = 2 * r + b;
                if (y < 0 || y >= h) continue;
                s = s + static_cast<Sum>(kernel[b + 2]) * rowSum.at(c, y);
                // Only the row bounds need testing in this pass, because rowWeight already leaves
                // out absent pixels. A fully present corner window gets 11 * 11 = 121.
                n += kernel[b + 2] * rowWeight.at(c, y);
            }
            if (n > 0) {
                // A mean of level values stays in the level type's range.
                dst.at(c, r) = static_cast<T>(LevelArith<T>::quotient(s, n));
                // One present pixel in the window is enough, so the covered area tends to spread
                // outwards from level to level.
                dstAlpha.at(c, r) = 255;
            }
        }
    }
}

// Five-tap expansion of src to the size of dst, combined with dst (added or subtracted); taps
// outside the source are dropped and each pixel is divided by the weight of the taps it got.
template <class T>
void expand(const Plane<T>& src, Plane<T>& dst, bool adding) {
    typedef typename LevelArith<T>::Sum Sum;
    const int w = src.w;
    const int h = src.h;
    // Each source row is expanded in both column phases first. Even target columns take taps 1, 6,
    // 1 around source column i; odd ones take 4, 4 from columns i and i + 1.
    Plane<Sum> even(w, h, Sum());
    Plane<Sum> odd(w, h, Sum());
    for (int r = 0; r < h; ++r) {
        for (int i = 0; i < w; ++i) {
            Sum e = 6 * static_cast<Sum>(src.at(i, r));
            if (i > 0) e = static_cast<Sum>(src.at(i - 1, r)) + e;
            if (i < w - 1) e = e + static_cast<Sum>(src.at(i + 1, r));
            Sum o = 4 * static_cast<Sum>(src.at(i, r));
            if (i < w - 1) o = o + 4 * static_cast<Sum>(src.at(i + 1, r));
            even.at(i, r) = e;
            odd.at(i, r) = o;
        }
    }
    for (int y = 0; y < dst.h; ++y) {
        const int j = y >> 1;
        for (int x = 0; x < dst.w; ++x) {
            const int i = x >> 1;
            const Plane<Sum>& rows = (x & 1) ? odd : even;
            // Must mirror the taps dropped in the loops above. An even column has weight 8 inside
            // and 7 at an edge with one neighbour; an odd column has 8, or 4 when there is no
            // source column to its right.
            const int columnWeight = (x & 1) ? 4 + (i < w - 1 ? 4 : 0) : (i > 0 ? 1 : 0) + 6 + (i < w - 1 ? 1 : 0);
            Sum total;
            int rowWeight;
            if ((y & 1) == 0) {
                total = 6 * rows.at(i, j);
                rowWeight = 6;
                if (j > 0) {
                    total = rows.at(i, j - 1) + total;
                    rowWeight += 1;
                }
                if (j < h - 1) {
                    total = total + rows.at(i, j + 1);
                    rowWeight += 1;
                }
            } else {
                total = 4 * rows.at(i, j);
                rowWeight = 4;
                if (j < h - 1) {
                    total = total + 4 * rows.at(i, j + 1);
                    rowWeight += 4;
                }
            }
            // A single division by the product of both weights, 64 in the interior, keeps
            // truncation to one step. Subtracting and adding use this same quotient, so an
            // unweighted integer pyramid collapses back to its level 0 exactly, as long as nothing
            // wraps or saturates.
            const Sum q = LevelArith<T>::quotient(total, columnWeight * rowWeight);
            T& d = dst.at(x, y);
            d = adding ? LevelArith<T>::add(d, q) : LevelArith<T>::subtract(d, q);
        }
    }
}

template <class T>
Pyramid<T> gaussianPyramid(const Channels<T>& level0, const Mask& mask, int levels) {
    // Level 0 is the input unchanged, including values at masked-out pixels; the mask takes effect
    // from level 1 on.
    Pyramid<T> pyramid(1, level0);
    Mask alpha = mask;
    for (int l = 1; l < levels; ++l) {
        Channels<T> next(level0.size());
        Mask nextAlpha;
        // The mask is the same for all channels, so each call rebuilds an identical nextAlpha.
        // alpha may only be replaced after the last channel has been reduced.
        for (size_t c = 0; c < level0.size(); ++c) reduce(pyramid.back()[c], alpha, next[c], nextAlpha);
        pyramid.push_back(next);
        alpha = nextAlpha;
    }
    return pyramid;
}

template <class T>
Pyramid<T> laplacianPyramid(const Channels<T>& level0, const Mask& mask, int levels) {
    Pyramid<T> pyramid = gaussianPyramid(level0, mask, levels);
    // Must run from fine to coarse: level m + 1 still has to be Gaussian when it is expanded into
    // level m. The coarsest level stays Gaussian and carries the base for collapse.
    for (int m = 0; m + 1 < levels; ++m)
        for (size_t c = 0; c < level0.size(); ++c) expand(pyramid[m + 1][c], pyramid[m][c], false);
    return pyramid;
}

template <class T>
void collapse(Pyramid<T>& pyramid) {
    // Runs from coarse to fine, since each level must be complete before it is expanded into the
    // next finer one; the image ends up in level 0. The cast to int lets a one-level pyramid start
    // at -1 and skip the loop.
    for (int i = static_cast<int>(pyramid.size()) - 2; i >= 0; --i)
        for (size_t c = 0; c < pyramid[i].size(); ++c) expand(pyramid[i + 1][c], pyramid[i][c], true);
}

// Gives 0, 4, 12, 28, 60 for 1 to 5 levels.
int filterHalfWidth(int levels) { return levels == 1 ? 0 : (1 << (levels + 1)) - 4; }

// A positive option asks for that many levels; zero or less is an offset from the automatic count.
// For a shorter side of 100 the automatic count is 5, the first with 2 * 60 > 100, so option -2
// asks for 3.
int levelCount(int width, int height, int option) {
    const int shorter = std::min(width, height);
    int requested = option;
    if (option <= 0) {
        int automatic = 1;
        while (!(2 * filterHalfWidth(automatic) > shorter)) ++automatic;
        requested = std::max(1, option + automatic);
    }
    int l = shorter;
    int n = 1;
    // Caps the request by halving, rounding up, while the side is above 8: 100, 50, 25, 13, 7
    // allows 5 levels, so even an option of 10 yields 5 there.
    while (n < requested && l > 8) {
        l = (l + 1) >> 1;
        ++n;
    }
    return n;
}

// Fixed point with 7 fraction bits back to a sample: the middle half of the fractions rounds
// up with a chance that grows with the fraction, drawn from the low six bits of the generator.
template <class Int>
double ditherFixedPoint(int32_t c, std::mt19937& random) {
    // The shift rounds down and the mask gives the matching non-negative fraction: -1 splits into
    // -1 and 127, which rounds up to 0.
    const int32_t q = c >> 7;
    const int32_t f = c & 127;
    int64_t r = q;
    if (f >= 96) {
        r = q + 1;
    } else if (f >= 32) {
        // The generator advances only for fractions 32 to 95, so the draw a sample gets depends on
        // all samples converted before it. The threshold lies in 32..95: for c = 704, q is 5 and f
        // is 64, and 33 of the 64 thresholds give 6.
        const uint32_t draw = random();
        const int32_t t = 32 + static_cast<int32_t>(draw & 63);
        if (f >= t) r = q + 1;
    }
    // Blending can overshoot the sample range at strong edges, hence the clamp.
    r = std::max<int64_t>(std::numeric_limits<Int>::min(), std::min<int64_t>(std::numeric_limits<Int>::max(), r));
    return static_cast<double>(r);
}

// What differs between the working types.
struct UInt8Run {
    // 255 * 128 = 32640 is the top level and just fits 16 bits. Gaussian levels stay within
    // 0..32640, so Laplacian differences stay within that distance of zero and do not wrap.
    typedef int16_t Level;
    typedef int16_t WeightLevel;
    static constexpr double maxSample = 255.0;
    static constexpr double weightScale = 128.0;
    // A full normalised weight of 255 times weightScale, so dividing a weight level by it gives a
    // factor of 0 to 1. The three constants must change together with the 255 used in fuseRun.
    static constexpr double maxWeight = 32640.0;
    static Level toLevel(double v) { return static_cast<Level>(static_cast<int32_t>(v) * 128); }
    static double grayOf(double average) { return clampedRound<uint8_t>(average); }
    static double fromLevel(Level c, std::mt19937& random) { return ditherFixedPoint<uint8_t>(c, random); }
    // The alpha threshold: from half the maximum, truncated in the working type, to the maximum.
    static bool opaque(double a) { return a >= 127.0 && a <= 255.0; }
};

struct UInt16Run {
    typedef int32_t Level;
    typedef int32_t WeightLevel;
    static constexpr double maxSample = 65535.0;
    static constexpr double weightScale = 32768.0;
    static constexpr double maxWeight = 8355840.0;
    static Level toLevel(double v) { return static_cast<Level>(static_cast<int32_t>(v) * 128); }
    static double grayOf(double average) { return clampedRound<uint16_t>(average); }
    static double fromLevel(Level c, std::mt19937& random) { return ditherFixedPoint<uint16_t>(c, random); }
    static bool opaque(double a) { return a >= 32767.0 && a <= 65535.0; }
};

struct FloatRun {
    // Float samples are blended as logarithms and come back through exp, so the result is positive
    // and can exceed 1.0; nothing clamps it.
    typedef double Level;
    typedef int32_t WeightLevel;
    static constexpr double maxSample = 1.0;
    static constexpr double weightScale = 32768.0;
    static constexpr double maxWeight = 8355840.0;
    static Level toLevel(double v) {
        // Zero and negative samples have no logarithm and take the level of 0.00001, about -11.5.
        // Positive samples below that are not raised to it and give still lower levels.
        return v > 0.0 ? static_cast<double>(static_cast<float>(std::log(v))) : std::log(0.00001);
    }
    static double grayOf(double average) { return static_cast<float>(average); }
    // No dithering here; the generator parameter only keeps the signature common to the three
    // runs.
    static double fromLevel(Level c, std::mt19937&) { return static_cast<float>(std::exp(c)); }
    static bool opaque(double a) { return a >= 0.5 && a <= 1.0; }
};

// Exposure weight plus weighted saturation with the default settings.
template <class Run>
float rawWeight(const Channels<double>& image, int x, int y) {
    const double mu = 0.5;
    const double sigma = 0.2;
    const double M = Run::maxSample;
    double gray;
    if (image.size() == 3) {
        const double r = image[0].at(x, y), g = image[1].at(x, y), b = image[2].at(x, y);
        gray = Run::grayOf((r + g + b) / 3.0);
    } else {
        gray = image[0].at(x, y);
    }
    const double d = gray - mu * M;
    const double t = d / (sigma * M);
    float weight = static_cast<float>(1.0 * std::exp(-0.5 * (t * t)));
    if (image.size() == 3) {
        const double r = image[0].at(x, y), g = image[1].at(x, y), b = image[2].at(x, y);
        const double hi = std::max(r, std::max(g, b));
        const double lo = std::min(r, std::min(g, b));
        float saturation = 0.0f;
        if (hi != lo) {
            const double l = hi + lo;
            // Saturation as in the HSL model. With samples in range and hi != lo, neither divisor
            // can be 0. For 8-bit 200, 100, 50: l is 250, s is 150 / 250 = 0.6 and adds 0.12; the
            // gray of 117 gives about 0.979, so the weight is about 1.099.
            const double s = l <= M ? (hi - lo) / l : (hi - lo) / (2.0 * M - l);
            saturation = static_cast<float>(0.2 * s);
        }
        weight = weight + saturation;
    }
    return weight;
}

template <class Run>
Result fuseRun(const std::vector<Input>& inputs, int width, int height, const Settings& settings) {
    typedef typename Run::Level Level;
    typedef typename Run::WeightLevel WeightLevel;
    const int bands = settings.bands;
    const int n = static_cast<int>(inputs.size());

    // Phase 1: every input in the canvas, its alpha, its raw weight; the union and the sum.
    std::vector<Channels<double>> images;
    std::vector<Mask> alphas;
    std::vector<Plane<float>> weights;
    Mask unionMask(width, height, 0);
    Plane<float> normImage(width, height, 0.0f);
    for (const Input& in : inputs) {
        Channels<double> image(bands, Plane<double>(width, height, 0.0));
        Mask alpha(width, height, 0);
        for (int y = 0; y < in.height; ++y) {
            for (int x = 0; x < in.width; ++x) {
                const size_t p = static_cast<size_t>(y) * in.width + x;
                for (int b = 0; b < bands; ++b) image[b].at(in.x + x, in.y + y) = in.samples[p * bands + b];
                // An input without alpha is opaque over its whole rectangle. Partial alpha is
                // reduced to present or absent and does not scale the weight.
                alpha.at(in.x + x, in.y + y) = in.alpha.empty() || Run::opaque(in.alpha[p]) ? 255 : 0;
            }
        }
        Plane<float> weight(width, height, 0.0f);
        for (int y = 0; y < height; ++y)
            for (int x = 0; x < width; ++x)
                if (alpha.at(x, y) != 0) weight.at(x, y) = rawWeight<Run>(image, x, y);
        for (size_t p = 0; p < unionMask.v.size(); ++p) {
            if (alpha.v[p] != 0) unionMask.v[p] = alpha.v[p];
            // Summed in single precision in input order; the normalisation in phase 2 divides by
            // this value.
            normImage.v[p] = weight.v[p] + normImage.v[p];
        }
        images.push_back(image);
        alphas.push_back(alpha);
        weights.push_back(weight);
    }

    // Hard masks: all of a pixel to the first input of the greatest weight above zero.
    if (settings.hardMask) {
        // Floating-point division, so two inputs share 127.5 each; the soft-mask fallback further
        // down divides integers and gives 127.
        const float share = static_cast<float>(255.0 / n);
        for (size_t p = 0; p < normImage.v.size(); ++p) {
            float best = 0.0f;
            int winner = 0;
            for (int i = 0; i < n; ++i) {
                // The strict comparison leaves ties with the earlier input. If best stays 0, no
                // input has weight at this pixel and all receive the same share.
                if (weights[i].v[p] > best) {
                    best = weights[i].v[p];
                    winner = i;
                }
            }
            for (int i = 0; i < n; ++i) weights[i].v[p] = best == 0.0f ? share : (i == winner ? 255.0f : 0.0f);
        }
    }

    // Taken from the canvas rather than from the inputs, so all pyramids have matching level sizes
    // and can be summed element by element.
    const int levels = levelCount(width, height, settings.levels);

    // Phase 2: each input's Laplacian pyramid under its own alpha, weighted level by level with
    // the Gaussian pyramid of its normalised weight under the union mask, summed.
    Pyramid<Level> result;
    for (int i = 0; i < n; ++i) {
        Channels<Level> level0(bands, Plane<Level>(width, height, Level()));
        for (int b = 0; b < bands; ++b)
            for (size_t p = 0; p < level0[b].v.size(); ++p) level0[b].v[p] = Run::toLevel(images[i][b].v[p]);
        Pyramid<Level> laplacian = laplacianPyramid(level0, alphas[i], levels);

        Plane<float>& weight = weights[i];
        // Hard masks already add up to 255 per pixel, and normImage still holds the sums of the
        // raw weights, so they must not be normalised again.
        if (!settings.hardMask) {
            const float fallback = static_cast<float>(255 / n);
            for (size_t p = 0; p < weight.v.size(); ++p) {
                // Raw weights 0.6 and 0.2 add up to 0.8 and become about 191.25 and 63.75. The
                // product is rounded to float before the division in double; merging the two steps
                // could change the last bit.
                const float product = weight.v[p] * 255.0f;
                const float sum = normImage.v[p];
                weight.v[p] = sum > 0.0f ? static_cast<float>(static_cast<double>(product) / sum) : fallback;
            }
        }
        Channels<WeightLevel> weight0(1, Plane<WeightLevel>(width, height, WeightLevel()));
        for (size_t p = 0; p < weight.v.size(); ++p)
            weight0[0].v[p] = clampedRound<WeightLevel>(static_cast<double>(weight.v[p]) * Run::weightScale);
        // Using the union mask makes a pixel this input lacks but another covers count as weight 0
        // in the mean, so the weight fades towards the seam. Under the input's own alpha such
        // pixels would be left out and the weights would no longer share one divisor.
        const Pyramid<WeightLevel> weightPyramid = gaussianPyramid(weight0, unionMask, levels);

        for (int l = 0; l < levels; ++l) {
            // One weight plane serves all bands. In the 8-bit run 191.25 is stored as 24480, and
            // 24480 / 32640 scales the level values by 0.75.
            const Plane<WeightLevel>& wl = weightPyramid[l][0];
            for (int b = 0; b < bands; ++b) {
                std::vector<Level>& values = laplacian[l][b].v;
                for (size_t p = 0; p < values.size(); ++p)
                    values[p] = LevelArith<Level>::scale(values[p], static_cast<double>(wl.v[p]) / Run::maxWeight);
            }
        }
        // The first input's weighted pyramid becomes the accumulator, which also gives it its
        // shape; later inputs are added to it.
        if (result.empty()) {
            result = laplacian;
        } else {
            for (int l = 0; l < levels; ++l)
                for (int b = 0; b < bands; ++b)
                    for (size_t p = 0; p < result[l][b].v.size(); ++p)
                        result[l][b].v[p] = LevelArith<Level>::accumulate(laplacian[l][b].v[p], result[l][b].v[p]);
        }
    }
    collapse(result);

    // Back to samples where the union mask is set, pixels in row order, blue before green
    // before red, so that the draws of the dithering fall where the program's fall.
    std::mt19937 random(5489u);
    Result out;
    out.width = width;
    out.height = height;
    out.levels = levels;
    // Pixels hold their bands followed by alpha. Those no input covers keep 0 in all of them.
    out.samples.assign(static_cast<size_t>(width) * height * (bands + 1), 0.0);
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            // Skipped pixels take no draw; converting them anyway would shift the dithering of the
            // pixels after them.
            if (unionMask.at(x, y) == 0) continue;
            const size_t p = (static_cast<size_t>(y) * width + x) * (bands + 1);
            for (int b = bands - 1; b >= 0; --b) out.samples[p + b] = Run::fromLevel(result[0][b].at(x, y), random);
            out.samples[p + bands] = Run::maxSample;
        }
    }
    return out;
}

}  // namespace

// Rejects an empty list before fuseRun divides by the number of inputs. The canvas size and input
// positions are not checked here.
Result fuse(const std::vector<Input>& inputs, int canvasWidth, int canvasHeight, const Settings& settings) {
    if (inputs.empty() || (settings.bands != 1 && settings.bands != 3))
        throw std::invalid_argument("reference fusion: needs inputs of one or three bands");
    switch (settings.type) {
        case WorkingType::UInt8: return fuseRun<UInt8Run>(inputs, canvasWidth, canvasHeight, settings);
        case WorkingType::UInt16: return fuseRun<UInt16Run>(inputs, canvasWidth, canvasHeight, settings);
        case WorkingType::Float: return fuseRun<FloatRun>(inputs, canvasWidth, canvasHeight, settings);
    }
    // Reached only with a value that is none of the listed enumerators.
    throw std::invalid_argument("reference fusion: unknown working type");
}

// An unlisted value does not throw here, unlike in fuse.
std::string typeName(WorkingType type) {
    switch (type) {
        case WorkingType::UInt8: return "UINT8";
        case WorkingType::UInt16: return "UINT16";
        case WorkingType::Float: return "FLOAT";
    }
    return "";
}

}  // namespace reference
