// Writes the stacks that the demo and the fusion benchmark fuse, and turns results into PNG
// files for viewing.
//
//   make_stacks exposures DIR WIDTHxHEIGHT [COUNT]   bracketed exposures, -2 EV to +2 EV (default 5)
//   make_stacks focus DIR WIDTHxHEIGHT [COUNT]       focus planes, each sharp in its own band (default 4)
//   make_stacks png INPUT OUTPUT.png                 8-bit RGB view of an image file
//
// The scene is a dim room with a bright window: textured walls, a colour chart in deep shadow, a
// sunlit patch on a plank floor and a cloudy sky, about eight stops of linear radiance.  Every
// value comes from a fixed hash of the pixel position, so the output is the same on every run.
// Exposures and focus planes are written as uncompressed 8-bit RGB TIFF through an sRGB curve.
#include <tiffio.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include <vigra/impex.hxx>
#include <vigra/impexalpha.hxx>
#include <vigra/stdimage.hxx>

namespace {

struct Rgb {
    float r, g, b;
};

// These operators give componentwise arithmetic on linear values with no clamping, so results
// above 1 are kept until toSrgb8 clips them.
Rgb operator*(Rgb a, float k) { return {a.r * k, a.g * k, a.b * k}; }
Rgb operator+(Rgb a, Rgb b) { return {a.r + b.r, a.g + b.g, a.b + b.b}; }
Rgb mix(Rgb a, Rgb b, float t) { return a * (1.0f - t) + b * t; }

float clamp01(float v) { return std::min(1.0f, std::max(0.0f, v)); }
float smoothstep(float e0, float e1, float v) {
    const float t = clamp01((v - e0) / (e1 - e0));
    return t * t * (3.0f - 2.0f * t);
}

constexpr std::uint32_t Seed = 0x5eed1234u;

// Unsigned arithmetic wraps modulo 2^32, so negative coordinates and overflowing products are well
// defined. The multiplications by odd constants and the xor-shifts are each reversible, so the
// mixing itself never merges two different inputs of the final stage.
std::uint32_t hash(std::int32_t x, std::int32_t y, std::uint32_t salt) {
    std::uint32_t h = static_cast<std::uint32_t>(x) * 0x8da6b343u ^ static_cast<std::uint32_t>(y) * 0xd8163841u ^
                      (salt + Seed) * 0xcb1ab31fu;
    h ^= h >> 16;
    h *= 0x7feb352du;
    h ^= h >> 15;
    h *= 0x846ca68bu;
    h ^= h >> 16;
    return h;
}

// Dropping the low 8 bits leaves 24, which a float holds exactly. The largest result is 16777215 /
// 16777216, so it stays below 1; converting all 32 bits could round up to 1.
float hash01(std::int32_t x, std::int32_t y, std::uint32_t salt) { return (hash(x, y, salt) >> 8) * (1.0f / 16777216.0f); }

// Value noise on the integer lattice, smoothly interpolated; values in [0, 1).
float valueNoise(float x, float y, std::uint32_t salt) {
    // Floor, unlike a plain cast, keeps the cells even below zero: x = -0.3 lies in cell -1 with
    // fraction 0.7.
    const float fx = std::floor(x), fy = std::floor(y);
    const auto ix = static_cast<std::int32_t>(fx), iy = static_cast<std::int32_t>(fy);
    // The eased fractions have zero slope at both ends, so neighbouring cells meet without a
    // visible crease along the lattice lines.
    const float tx = smoothstep(0.0f, 1.0f, x - fx), ty = smoothstep(0.0f, 1.0f, y - fy);
    const float a = hash01(ix, iy, salt), b = hash01(ix + 1, iy, salt);
    const float c = hash01(ix, iy + 1, salt), d = hash01(ix + 1, iy + 1, salt);
    return (a + (b - a) * tx) + ((c + (d - c) * tx) - (a + (b - a) * tx)) * ty;
}

// Adds octaves of finer and weaker noise and divides by the summed amplitudes, which keeps the
// result in the range of a single octave. Three octaves weigh 0.5, 0.25 and 0.125, a total of
// 0.875. At least one octave is needed, or the division is 0 / 0.
float fbm(float x, float y, int octaves, std::uint32_t salt) {
    float sum = 0.0f, amplitude = 0.5f, total = 0.0f;
    for (int o = 0; o < octaves; ++o) {
        sum += amplitude * valueNoise(x, y, salt + static_cast<std::uint32_t>(o));
        total += amplitude;
        // With a factor of exactly 2, every lattice line of one octave would also be a lattice
        // line of the next, and the grid would show.
        x *= 2.03f;
        y *= 2.03f;
        amplitude *= 0.5f;
    }
    return sum / total;
}

// The scene in coordinates of the image height: s from 0 to the aspect ratio, t from 0 (top) to 1.
class Scene {
public:
    Scene(int width, int height) : aspect_(float(width) / float(height)) {}

    // Linear radiance; 1 is the white point of the 0 EV exposure.
    Rgb radiance(float s, float t) const {
        // The window is tested first because its radiance is final: the view outside must not be
        // multiplied by the room's illumination.
        Rgb sky;
        if (throughWindow(s, t, sky)) return sky;
        return reflectance(s, t) * illumination(s, t);
    }

    // Reflectance under the room's light, for the focus planes: the same scene, tone-mapped.
    Rgb toneMapped(float s, float t) const {
        // The curve l / (1 + l) stays below 1 for any radiance, so the sky keeps its detail:
        // radiance 1 becomes 1.6 / 2.6, about 0.62, and 4.2 becomes about 0.87.
        const Rgb l = radiance(s, t) * 1.6f;
        return {l.r / (1.0f + l.r), l.g / (1.0f + l.g), l.b / (1.0f + l.b)};
    }

    // Distance from the camera, 0 (near) to 1 (far): the room is seen at an angle, so the depth
    // grows from left to right.
    float depth(float s, float) const { return clamp01(s / aspect_); }

    float aspect() const { return aspect_; }

private:
    // These are in units of the image height, so an image with an aspect ratio below 1.40 cuts off
    // the window's right side.
    static constexpr float WindowLeft = 0.95f, WindowRight = 1.40f, WindowTop = 0.08f, WindowBottom = 0.55f;
    static constexpr float FloorTop = 0.68f;

    // True on the border of width bar around the opening and on the two bars that cross at its
    // centre. The shade is written only when the result is true.
    bool inWindowFrame(float s, float t, float& frameShade) const {
        const float bar = 0.018f;
        const float midS = 0.5f * (WindowLeft + WindowRight), midT = 0.5f * (WindowTop + WindowBottom);
        if (s < WindowLeft - bar || s > WindowRight + bar || t < WindowTop - bar || t > WindowBottom + bar) return false;
        const bool inside = s > WindowLeft && s < WindowRight && t > WindowTop && t < WindowBottom;
        const bool onBar = std::fabs(s - midS) < bar * 0.5f || std::fabs(t - midT) < bar * 0.5f;
        // This is a glass pane, which throughWindow handles.
        if (inside && !onBar) return false;
        // The noise changes 15 times faster along s than along t, which stretches it into vertical
        // grain. The shade runs from 0.55 to 1.
        frameShade = 0.55f + 0.45f * fbm(s * 300.0f, t * 20.0f, 3, 90);
        return true;
    }

    // Sets out only when it returns true. Points exactly on the edge of the opening are rejected
    // here and count as frame in inWindowFrame, so no gap is left between the two.
    bool throughWindow(float s, float t, Rgb& out) const {
        float shade = 0.0f;
        if (s <= WindowLeft || s >= WindowRight || t <= WindowTop || t >= WindowBottom) return false;
        // The crossing bars lie inside the opening but block the view. Returning false sends them
        // on to reflectance, which paints them as wood.
        if (inWindowFrame(s, t, shade)) return false;
        // Hills and trees outside, lit by the sun.
        const float horizon = 0.42f + 0.05f * fbm(s * 6.0f, 0.0f, 4, 70) + 0.03f * fbm(s * 40.0f, 3.0f, 3, 71);
        // Since t grows downwards, this is the ground below the horizon. The horizon lies between
        // 0.42 and 0.50, so a strip of green always remains above the window's lower edge at 0.55.
        if (t > horizon) {
            const float leaves = fbm(s * 160.0f, t * 160.0f, 4, 72);
            out = Rgb{0.20f, 0.42f, 0.12f} * (2.0f + 2.5f * leaves);
            return true;
        }
        // Zero at the top of the window and growing downwards, so the blue pales towards the
        // horizon.
        const float height = (t - WindowTop) / (WindowBottom - WindowTop);
        const Rgb blue = mix(Rgb{0.35f, 0.55f, 1.00f}, Rgb{0.70f, 0.82f, 1.00f}, height) * 3.0f;
        // Noise below 0.45 is clear sky and above 0.75 full cloud, with a soft transition between.
        const float cloud = smoothstep(0.45f, 0.75f, fbm(s * 7.0f, t * 14.0f, 6, 60));
        out = mix(blue, Rgb{1.0f, 0.98f, 0.95f} * 4.2f, cloud);
        return true;
    }

    // Works in stops, so that each added term multiplies the light, and converts to a linear
    // factor at the end. The ramp alone goes from -4.6 stops (about 0.04) at the left edge to -0.2
    // stops (about 0.87) at the right.
    float illumination(float s, float t) const {
        // Dark on the left, brighter towards the window, and a sunlit patch on the floor.
        const float u = s / aspect_;
        float stops = -4.6f + 4.4f * smoothstep(0.0f, 1.0f, u);
        const float ds = s - 0.5f * (WindowLeft + WindowRight), dt = t - 0.5f * (WindowTop + WindowBottom);
        // The glow adds 1.2 stops at the window's centre and falls to about 0.44 stops at a
        // distance of 0.28.
        stops += 1.2f * std::exp(-(ds * ds + dt * dt) / 0.08f);
        if (t > FloorTop) {
            const float depthIn = t - 0.72f;
            // Both edges move right by the same amount as t grows, which slants the patch but
            // keeps its width of 0.47. At t = 0.92 it runs from 0.63 to 1.10.
            const float left = 0.45f + depthIn * 0.9f, right = 0.92f + depthIn * 0.9f;
            const float edge = 0.006f;
            // The product is 1 inside the patch and falls to 0 across soft edges 0.012 wide. At
            // full strength the 3.3 stops make the floor almost ten times brighter.
            const float sun = smoothstep(left - edge, left + edge, s) * (1.0f - smoothstep(right - edge, right + edge, s)) *
                              smoothstep(0.72f - edge, 0.72f + edge, t);
            stops += 3.3f * sun;
        }
        return std::exp2(stops);
    }

    // The order of the tests matters: the frame must be taken before the wall, which would
    // otherwise cover it with bricks, and the chart is cut out of the wall before bricks is
    // reached.
    Rgb reflectance(float s, float t) const {
        float shade = 0.0f;
        if (inWindowFrame(s, t, shade)) return Rgb{0.42f, 0.30f, 0.20f} * shade;
        if (t >= FloorTop) return planks(s, t);
        if (s > 0.12f && s < 0.52f && t > 0.15f && t < 0.45f) return colourChart(s, t);
        return bricks(s, t);
    }

    Rgb bricks(float s, float t) const {
        const float rowHeight = 0.04f, length = 0.09f, mortar = 0.0045f;
        const float row = std::floor(t / rowHeight);
        // Odd rows are moved by half a brick, 0.045, which gives the staggered bond.
        const float shifted = s + (static_cast<int>(row) % 2 == 0 ? 0.0f : 0.5f * length);
        const float column = std::floor(shifted / length);
        // Offsets within the brick's cell. Mortar takes the top and left edge of each cell, so
        // adjoining cells share one joint instead of doubling it.
        const float inT = t - row * rowHeight, inS = shifted - column * length;
        const float grain = fbm(s * 500.0f, t * 500.0f, 4, 10);
        if (inT < mortar || inS < mortar) return Rgb{0.55f, 0.53f, 0.50f} * (0.7f + 0.4f * grain);
        const auto ir = static_cast<std::int32_t>(row), ic = static_cast<std::int32_t>(column);
        // Hashing the brick's indices, not the position, gives one tone and one hue over the whole
        // brick. The different salts keep the two independent.
        const float tone = hash01(ic, ir, 11), hue = hash01(ic, ir, 12);
        const Rgb base = mix(Rgb{0.55f, 0.22f, 0.14f}, Rgb{0.62f, 0.38f, 0.22f}, hue);
        const float pits = smoothstep(0.55f, 0.8f, fbm(s * 1400.0f, t * 1400.0f, 2, 13));
        return base * ((0.55f + 0.45f * tone) * (0.75f + 0.5f * grain) * (1.0f - 0.5f * pits));
    }

    Rgb colourChart(float s, float t) const {
        // Six by four patches on a black card, as a colour checker.
        const float u = (s - 0.12f) / 0.40f * 6.0f, v = (t - 0.15f) / 0.30f * 4.0f;
        // Rounding can bring u to 6 or v to 4 just inside the chart's far edges; the limits keep
        // the index within the table.
        const int column = std::min(5, static_cast<int>(u)), row = std::min(3, static_cast<int>(v));
        const float fu = u - column, fv = v - row;
        // The outer 8 percent of every cell shows the card, so neighbouring patches are separated
        // by 16 percent of a cell.
        if (fu < 0.08f || fu > 0.92f || fv < 0.08f || fv > 0.92f) return Rgb{0.04f, 0.04f, 0.04f};
        static const Rgb patches[24] = {
            {0.40f, 0.25f, 0.18f}, {0.77f, 0.55f, 0.47f}, {0.35f, 0.45f, 0.62f}, {0.33f, 0.42f, 0.20f},
            {0.51f, 0.50f, 0.71f}, {0.40f, 0.75f, 0.67f}, {0.85f, 0.47f, 0.13f}, {0.25f, 0.32f, 0.65f},
            {0.76f, 0.32f, 0.38f}, {0.36f, 0.22f, 0.42f}, {0.62f, 0.74f, 0.24f}, {0.89f, 0.63f, 0.12f},
            {0.16f, 0.20f, 0.58f}, {0.28f, 0.58f, 0.27f}, {0.69f, 0.19f, 0.20f}, {0.93f, 0.78f, 0.09f},
            {0.73f, 0.32f, 0.58f}, {0.00f, 0.52f, 0.63f}, {0.90f, 0.90f, 0.88f}, {0.59f, 0.59f, 0.59f},
            {0.36f, 0.36f, 0.36f}, {0.20f, 0.20f, 0.20f}, {0.09f, 0.09f, 0.09f}, {0.03f, 0.03f, 0.03f}};
        // Fine print on every patch, so that focus and shadow detail show.
        const float print = hash01(static_cast<std::int32_t>(s * 260.0f), static_cast<std::int32_t>(t * 260.0f), 20);
        // The print fills a narrow band near the bottom of the patch, where about half of the
        // cells, each 1/260 of the image height, are inked.
        const bool ink = fu > 0.2f && fu < 0.8f && fv > 0.78f && fv < 0.88f && print > 0.5f;
        // The table is stored row by row: row 2, column 3 is entry 15.
        return patches[row * 6 + column] * (ink ? 0.35f : 1.0f);
    }

    Rgb planks(float s, float t) const {
        const float width = 0.035f;
        const float board = std::floor(t / width);
        const float inT = t - board * width;
        const auto ib = static_cast<std::int32_t>(board);
        // A dark gap along the top of each board separates it from the one above.
        if (inT < 0.0025f) return Rgb{0.05f, 0.035f, 0.02f};
        const float warp = 8.0f * fbm(s * 6.0f, t * 40.0f, 3, 30);
        // The warp bends the rings by up to 8 radians, and the hash of the board shifts their
        // phase, so that the pattern does not run on from one board into the next.
        const float rings = 0.5f + 0.5f * std::sin(s * 180.0f + warp + 17.0f * hash01(ib, 0, 31));
        const float grain = fbm(s * 900.0f, t * 120.0f, 3, 32);
        const Rgb base = mix(Rgb{0.30f, 0.17f, 0.08f}, Rgb{0.48f, 0.30f, 0.16f}, 0.6f * rings + 0.4f * grain);
        // One brightness between 0.8 and 1.2 for the whole board.
        return base * (0.8f + 0.4f * hash01(ib, 1, 33));
    }

    float aspect_;
};

// Clips, applies the sRGB curve with its linear part near black, and rounds to the nearest code:
// 0.5 becomes 188. Clipping first keeps the result within 0 to 255, which the cast relies on.
unsigned char toSrgb8(float linear) {
    const float v = clamp01(linear);
    const float encoded = v <= 0.0031308f ? 12.92f * v : 1.055f * std::pow(v, 1.0f / 2.4f) - 0.055f;
    return static_cast<unsigned char>(std::lround(encoded * 255.0f));
}

// Owns one open TIFF handle. Copying is disabled because two owners would close the same handle
// twice.
class TiffWriter {
public:
    TiffWriter(const std::string& path, int width, int height) : tif_(TIFFOpen(path.c_str(), "w")), path_(path) {
        if (tif_ == nullptr) throw std::runtime_error("cannot create " + path);
        TIFFSetField(tif_, TIFFTAG_IMAGEWIDTH, static_cast<std::uint32_t>(width));
        TIFFSetField(tif_, TIFFTAG_IMAGELENGTH, static_cast<std::uint32_t>(height));
        TIFFSetField(tif_, TIFFTAG_SAMPLESPERPIXEL, static_cast<std::uint16_t>(3));
        TIFFSetField(tif_, TIFFTAG_BITSPERSAMPLE, static_cast<std::uint16_t>(8));
        TIFFSetField(tif_, TIFFTAG_PHOTOMETRIC, PHOTOMETRIC_RGB);
        TIFFSetField(tif_, TIFFTAG_PLANARCONFIG, PLANARCONFIG_CONTIG);
        TIFFSetField(tif_, TIFFTAG_COMPRESSION, COMPRESSION_NONE);
        // The library derives its default strip size from the row size, so the width, sample count
        // and bit depth must be set before this call.
        TIFFSetField(tif_, TIFFTAG_ROWSPERSTRIP, TIFFDefaultStripSize(tif_, 0));
        TIFFSetField(tif_, TIFFTAG_RESOLUTIONUNIT, RESUNIT_INCH);
        TIFFSetField(tif_, TIFFTAG_XRESOLUTION, 300.0f);
        TIFFSetField(tif_, TIFFTAG_YRESOLUTION, 300.0f);
    }
    TiffWriter(const TiffWriter&) = delete;
    TiffWriter& operator=(const TiffWriter&) = delete;
    // Closes the file when an exception skips close().
    ~TiffWriter() {
        if (tif_ != nullptr) TIFFClose(tif_);
    }
    // The row must hold width * 3 bytes of interleaved RGB. Callers pass the rows in ascending
    // order.
    void writeRow(std::vector<unsigned char>& row, int y) {
        if (TIFFWriteScanline(tif_, row.data(), static_cast<std::uint32_t>(y), 0) < 0)
            throw std::runtime_error("cannot write " + path_);
    }
    void close() {
        TIFFClose(tif_);
        // The null pointer tells the destructor that the handle is already gone.
        tif_ = nullptr;
    }

private:
    TIFF* tif_;
    std::string path_;
};

// The index counts from 0 but the file names from 1: index 0 of "focus" in "out" gives
// "out/focus-1.tif".
std::string planeName(const std::string& dir, const char* stem, int index) {
    return dir + "/" + stem + "-" + std::to_string(index + 1) + ".tif";
}

// All exposures are written side by side, row by row, so that memory stays small at any size.
void writeExposures(const std::string& dir, int width, int height, int count) {
    const Scene scene(width, height);
    std::vector<float> gains;
    // All files stay open until the last row, so the largest count allowed by main needs 64 open
    // files.
    std::vector<std::unique_ptr<TiffWriter>> files;
    for (int i = 0; i < count; ++i) {
        // The steps are even and include both ends: five exposures give -2, -1, 0, 1 and 2 EV. A
        // single exposure is handled apart, as count - 1 would be a zero divisor.
        const float ev = count == 1 ? 0.0f : -2.0f + 4.0f * float(i) / float(count - 1);
        gains.push_back(std::exp2(ev));
        files.push_back(std::make_unique<TiffWriter>(planeName(dir, "exposure", i), width, height));
        std::printf("%s  %+.2f EV\n", planeName(dir, "exposure", i).c_str(), ev);
    }
    std::vector<std::vector<unsigned char>> rows(count, std::vector<unsigned char>(static_cast<size_t>(width) * 3));
    std::vector<Rgb> radiance(width);
    for (int y = 0; y < height; ++y) {
        // Samples at pixel centres. Dividing both coordinates by the height keeps the scene's
        // proportions. The row is evaluated once and shared by all exposures, since only the gain
        // differs.
        for (int x = 0; x < width; ++x) radiance[x] = scene.radiance((x + 0.5f) / height, (y + 0.5f) / height);
        for (int i = 0; i < count; ++i) {
            for (int x = 0; x < width; ++x) {
                // The gain is applied to linear light, before clipping and the sRGB curve, as a
                // longer exposure would act.
                const Rgb l = radiance[x] * gains[i];
                rows[i][3 * x] = toSrgb8(l.r);
                rows[i][3 * x + 1] = toSrgb8(l.g);
                rows[i][3 * x + 2] = toSrgb8(l.b);
            }
            files[i]->writeRow(rows[i], y);
        }
    }
    for (auto& file : files) file->close();
}

// Separable Gaussian blur of a linear RGB image, the borders repeated.
std::vector<Rgb> blur(const std::vector<Rgb>& image, int width, int height, float sigma) {
    // Three sigma on each side holds nearly all of the weight: sigma 7 gives radius 21 and 43
    // weights. Sigma must be positive, since the weights divide by its square.
    const int radius = static_cast<int>(std::ceil(3.0f * sigma));
    std::vector<float> kernel(2 * radius + 1);
    float sum = 0.0f;
    for (int k = -radius; k <= radius; ++k) sum += kernel[k + radius] = std::exp(-0.5f * k * k / (sigma * sigma));
    // Weights that sum to 1 leave flat areas unchanged in brightness.
    for (float& k : kernel) k /= sum;
    std::vector<Rgb> across(image.size()), result(image.size());
    // Rows are blurred first, then the columns of that result. For 43 weights this takes 86
    // samples per pixel instead of 1849.
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            Rgb acc{0, 0, 0};
            for (int k = -radius; k <= radius; ++k)
                acc = acc + image[static_cast<size_t>(y) * width + std::clamp(x + k, 0, width - 1)] * kernel[k + radius];
            across[static_cast<size_t>(y) * width + x] = acc;
        }
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            Rgb acc{0, 0, 0};
            for (int k = -radius; k <= radius; ++k)
                acc = acc + across[static_cast<size_t>(std::clamp(y + k, 0, height - 1)) * width + x] * kernel[k + radius];
            result[static_cast<size_t>(y) * width + x] = acc;
        }
    return result;
}

// Plane p is focused at depth (p + 0.5) / count with a depth of field of 1 / count, so every
// point of the scene is sharp in exactly one plane and increasingly blurred in the others.
void writeFocusStack(const std::string& dir, int width, int height, int count) {
    const Scene scene(width, height);
    // The cast comes before the multiplication because width * height can exceed the range of int:
    // 100000 x 100000 is 10^10.
    const size_t pixels = static_cast<size_t>(width) * height;
    std::vector<Rgb> sharp(pixels);
    std::vector<float> depth(pixels);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            const float s = (x + 0.5f) / height, t = (y + 0.5f) / height;
            sharp[static_cast<size_t>(y) * width + x] = scene.toneMapped(s, t);
            depth[static_cast<size_t>(y) * width + x] = scene.depth(s, t);
        }
    // Blur widths are given for a height of 800 and grow with the image, so the defocus looks
    // alike at every size. At height 1600 the largest sigma is 14.
    const float scale = float(height) / 800.0f;
    const std::vector<float> sigmas = {0.0f, 1.0f * scale, 2.0f * scale, 4.0f * scale, 7.0f * scale};
    // Level 0 is the unblurred image, which blur cannot produce from sigma 0. Each later level is
    // blurred from the sharp image, not from the level before, so its sigma is exactly the listed
    // one.
    std::vector<std::vector<Rgb>> levels = {sharp};
    for (size_t l = 1; l < sigmas.size(); ++l) levels.push_back(blur(sharp, width, height, sigmas[l]));
    const float halfDepthOfField = 0.5f / count;
    std::vector<unsigned char> row(static_cast<size_t>(width) * 3);
    for (int p = 0; p < count; ++p) {
        const float focus = (p + 0.5f) / count;
        TiffWriter file(planeName(dir, "focus", p), width, height);
        for (int y = 0; y < height; ++y) {
            for (int x = 0; x < width; ++x) {
                const size_t i = static_cast<size_t>(y) * width + x;
                // Zero within the depth of field; beyond it, the distance to the nearer limit.
                const float defocus = std::max(0.0f, std::fabs(depth[i] - focus) - halfDepthOfField);
                // Blur reaches its maximum at a defocus of 0.8 / count. With four planes at height
                // 800, a defocus of 0.1 gives sigma 3.5, and 0.2 or more gives 7.
                const float sigma = std::min(sigmas.back(), defocus * 2.5f * count * sigmas.back() / 2.0f);
                // Finds the two levels whose sigmas enclose the wanted one and blends them, which
                // avoids a separate kernel for every pixel. Sigma 3.5 among 0, 1, 2, 4, 7 stops at
                // l = 2 with t = 0.75. The loop bound keeps l + 1 a valid level.
                size_t l = 0;
                while (l + 2 < sigmas.size() && sigma > sigmas[l + 1]) ++l;
                const float t = clamp01((sigma - sigmas[l]) / (sigmas[l + 1] - sigmas[l]));
                const Rgb v = mix(levels[l][i], levels[l + 1][i], t);
                row[3 * x] = toSrgb8(v.r);
                row[3 * x + 1] = toSrgb8(v.g);
                row[3 * x + 2] = toSrgb8(v.b);
            }
            file.writeRow(row, y);
        }
        file.close();
        std::printf("%s  sharp at depth %.2f to %.2f (left 0, right 1)\n", planeName(dir, "focus", p).c_str(),
                    focus - halfDepthOfField, focus + halfDepthOfField);
    }
}

// An 8-bit RGB PNG of any image the image library reads: integer samples scaled from their
// range, floating-point samples from 0..1; an alpha band is dropped (transparent shows black).
void writePng(const std::string& input, const std::string& output) {
    const vigra::ImageImportInfo info(input.c_str());
    const int w = info.width(), h = info.height();
    vigra::FRGBImage rgb(w, h);
    // Starts fully opaque, so images without an alpha band pass the mask test below unchanged.
    vigra::BImage alpha(w, h, 255);
    vigra::FImage gray(w, h);
    // The band count includes alpha: RGBA has 4 - 1 = 3 colour bands, grey with alpha 2 - 1 = 1.
    const bool color = info.numBands() - info.numExtraBands() >= 3;
    if (color && info.numExtraBands() > 0)
        vigra::importImageAlpha(info, vigra::destImage(rgb), vigra::destImage(alpha));
    else if (color)
        vigra::importImage(info, vigra::destImage(rgb));
    else {
        if (info.numExtraBands() > 0)
            vigra::importImageAlpha(info, vigra::destImage(gray), vigra::destImage(alpha));
        else
            vigra::importImage(info, vigra::destImage(gray));
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x) rgb(x, y) = vigra::FRGBImage::value_type(gray(x, y));
    }
    const std::string type = info.getPixelType();
    float scale = 1.0f;
    // 65535 / 257 is exactly 255, so the full 16-bit range maps onto the full 8-bit range.
    if (type == "UINT16") scale = 1.0f / 257.0f;
    else if (type == "UINT32") scale = 255.0f / 4294967295.0f;
    else if (type == "FLOAT" || type == "DOUBLE") scale = 255.0f;
    else if (type != "UINT8") throw std::runtime_error("unsupported pixel type " + type);
    vigra::BRGBImage out(w, h);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            for (int c = 0; c < 3; ++c) {
                // Alpha acts only as a mask: zero gives black, and partly transparent pixels keep
                // their full colour.
                const float v = alpha(x, y) == 0 ? 0.0f : rgb(x, y)[c] * scale;
                // Limits before the cast, since floating-point input may lie outside 0 to 1: a
                // sample of 1.2 scales to 306 and is stored as 255.
                out(x, y)[c] = static_cast<unsigned char>(std::lround(std::min(255.0f, std::max(0.0f, v))));
            }
    vigra::exportImage(vigra::srcImageRange(out), vigra::ImageExportInfo(output.c_str()));
}

// The trailing %c detects leftover text: "640x480" converts two items, "640x480a" three, and only
// exactly two are accepted. The outputs may be overwritten even when the result is false.
bool parseSize(const std::string& text, int& width, int& height) {
    char extra = 0;
    return std::sscanf(text.c_str(), "%dx%d%c", &width, &height, &extra) == 2 && width >= 8 && height >= 8 &&
           width <= 100000 && height <= 100000;
}

int usage() {
    std::fprintf(stderr,
                 "usage: make_stacks exposures DIR WIDTHxHEIGHT [COUNT]\n"
                 "       make_stacks focus DIR WIDTHxHEIGHT [COUNT]\n"
                 "       make_stacks png INPUT OUTPUT.png\n");
    // Exit status 2 marks wrong arguments, as opposed to 1 for a failure while working.
    return 2;
}

}  // namespace

int main(int argc, char** argv) {
    try {
        const std::string mode = argc > 1 ? argv[1] : "";
        if (mode == "png" && argc == 4) {
            writePng(argv[2], argv[3]);
            return 0;
        }
        // A png call with the wrong number of arguments also ends here, because its mode is
        // neither of the two.
        if ((mode != "exposures" && mode != "focus") || argc < 4 || argc > 5) return usage();
        int width = 0, height = 0;
        if (!parseSize(argv[3], width, height)) return usage();
        // atoi returns 0 for text that does not start with a number, which the range check then
        // rejects.
        const int count = argc == 5 ? std::atoi(argv[4]) : (mode == "exposures" ? 5 : 4);
        if (count < 1 || count > 64) return usage();
        if (mode == "exposures")
            writeExposures(argv[2], width, height, count);
        else
            writeFocusStack(argv[2], width, height, count);
        return 0;
    } catch (const std::exception& e) {
        std::fprintf(stderr, "make_stacks: %s\n", e.what());
        return 1;
    }
}
