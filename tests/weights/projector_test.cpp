// Grayscale projectors: the selection from GrayscaleProjector with its messages, and the gray
// value of each projector for every RGB type against its formula.
#include <gtest/gtest.h>
#include <gmock/gmock.h>

#include <cmath>
#include <string>

#include "weights/grayscale_accessor.h"
#include "weights_fixture.h"

namespace {

// The three weights count only where kind is 5; the zeros in the other rows are fillers that the
// test does not compare.
struct Selection {
    const char* setting;
    int kind;
    double red, green, blue;
};

template <class Pixel>
struct ProjectorTypes : WeightsTest {};

// Goes through the global setting just as a run does: it stores the name, then builds a fresh
// accessor and projects one pixel. The setting keeps its new value after the return, so an
// accessor built later in the same test sees it too.
template <class Result, class C>
Result projectAs(const char* setting, C r, C g, C b) {
    // Has to come before the accessor, whose constructor reads and validates the setting.
    GrayscaleProjector = setting;
    const GrayscaleAccessor<vigra::RGBValue<C>> a;
    return a.template project<Result>(vigra::RGBValue<C>(r, g, b));
}

// Builds a whole message line, because the exit tests compare the complete error output and not a
// part of it.
std::string line(const std::string& text) { return CommandName + text + "\n"; }

// The integer luminance's rounding: to nearest, halves away from zero.
double halvesAwayFromZero(double x) { return x >= 0.0 ? std::floor(x + 0.5) : std::ceil(x - 0.5); }

}  // namespace

TEST_F(WeightsTest, ProjectorSelection) {
    // Names match in any case, and an empty setting selects the same kind as "average". Runs of
    // the separators ':', ';' and '/' count as one, and text after the third number is ignored.
    // The weights are divided by their sum: 1:1:2 has the sum 4 and gives 0.25, 0.25, 0.5. The
    // sums are spelled (red + green) + blue because the comparison is exact and another order of
    // addition could change the last bit.
    const Selection cases[] = {
        {"", 0, 0, 0, 0},
        {"AVERAGE", 0, 0, 0, 0},
        {"Value", 3, 0, 0, 0},
        {"L-Star", 1, 0, 0, 0},
        {"lightness", 2, 0, 0, 0},
        {"luminance", 4, 0, 0, 0},
        {"channel-mixer:0.30:0.59:0.11", 5, 0.30 / ((0.30 + 0.59) + 0.11), 0.59 / ((0.30 + 0.59) + 0.11),
         0.11 / ((0.30 + 0.59) + 0.11)},
        {"channel-mixer;3/3:3", 5, 1.0 / 3, 1.0 / 3, 1.0 / 3},
        {"Channel-Mixer:1:1:2", 5, 0.25, 0.25, 0.5},
        {"channel-mixer::1//1;:;2", 5, 0.25, 0.25, 0.5},
        {"channel-mixer:1:1:2abc", 5, 0.25, 0.25, 0.5},
        {"channel-mixer:0:1: 3", 5, 0.0, 0.25, 0.75},
    };
    for (const Selection& c : cases) {
        GrayscaleProjector = c.setting;
        const GrayscaleAccessor<vigra::RGBValue<vigra::UInt8>> a;
        EXPECT_EQ(a.projectorKind(), c.kind) << c.setting;
        if (c.kind == 5) {
            EXPECT_EQ(a.redChannelWeight(), c.red) << c.setting;
            EXPECT_EQ(a.greenChannelWeight(), c.green) << c.setting;
            EXPECT_EQ(a.blueChannelWeight(), c.blue) << c.setting;
        }
    }
    EXPECT_EQ(defaultGrayProjectorName(), "average");
}

TEST_F(WeightsTest, ProjectorMessages) {
    struct Case {
        const char* setting;
        std::string message;
    };
    // Two numbers instead of three, or spaces as separators, make the whole setting an unknown
    // name, which is quoted as it was typed. Negative, NaN and infinite weights are refused by
    // channel. Three zeros pass that check one by one but leave nothing to divide by, so the sum
    // has a message of its own.
    const Case cases[] = {
        {"channel-mixer:1:2", line(": unknown grayscale projector \"channel-mixer:1:2\"")},
        {"channel-mixer 1 2 3", line(": unknown grayscale projector \"channel-mixer 1 2 3\"")},
        {"Gray", line(": unknown grayscale projector \"Gray\"")},
        {"channel-mixer:-1:1:1", line(": nonsensical weight of red channel (-1)")},
        {"channel-mixer:1:-0.5:1", line(": nonsensical weight of green channel (-0.5)")},
        {"channel-mixer:1:1:-2", line(": nonsensical weight of blue channel (-2)")},
        {"channel-mixer:nan:1:1", line(": nonsensical weight of red channel (nan)")},
        {"channel-mixer:1:inf:1", line(": nonsensical weight of green channel (inf)")},
        {"channel-mixer:0:0:0", line(": sum of channel weights is zero")},
        {"CHANNEL-MIXER", line(": \"channel-mixer\" is a grayscale projector requiring") +
                              line(":      arguments like e.g. \"channel-mixer:0.30:0.59:0.11\"")},
    };
    for (const Case& c : cases) {
        GrayscaleProjector = c.setting;
        // The constructor ends the process with status 1, so it runs in the child process of an
        // exit test and the loop goes on in the parent. The setting must be stored before this
        // statement for the child to see it.
        EXPECT_EXIT(GrayscaleAccessor<vigra::RGBValue<vigra::UInt8>>(), testing::ExitedWithCode(1),
                    testing::StrEq(c.message))
            << c.setting;
    }
    // The gray runs validate the setting through their default accessor too.
    GrayscaleProjector = "gray";
    EXPECT_EXIT(GrayscaleAccessor<float>(), testing::ExitedWithCode(1),
                testing::StrEq(line(": unknown grayscale projector \"gray\"")));
}

TEST_F(WeightsTest, ProjectorValues) {
    typedef vigra::UInt8 U8;
    // 70 / 3 = 23.33 rounds to 23; lightness is the mean of the largest and smallest channel, (40
    // + 10) / 2 = 25; luminance is 3 + 11.8 + 4.4 = 19.2.
    EXPECT_EQ((projectAs<U8, U8>("average", 10, 20, 40)), 23);
    EXPECT_EQ((projectAs<U8, U8>("lightness", 10, 20, 40)), 25);
    EXPECT_EQ((projectAs<U8, U8>("value", 10, 20, 40)), 40);
    EXPECT_EQ((projectAs<U8, U8>("luminance", 10, 20, 40)), 19);
    // 2.5 becomes 2 and, in the next line, 3.5 becomes 4: lightness rounds ties to even, unlike
    // the integer luminance.
    EXPECT_EQ((projectAs<U8, U8>("lightness", 1, 2, 4)), 2);
    EXPECT_EQ((projectAs<U8, U8>("lightness", 1, 2, 6)), 4);
    EXPECT_EQ((projectAs<U8, U8>("l-star", 255, 255, 255)), 255);
    EXPECT_EQ((projectAs<U8, U8>("l-star", 0, 0, 0)), 0);
    // The cube root of 128 / 255 is about 0.795, so L* is 116 * 0.795 - 16, about 76.2 of 100,
    // which is 194.3 on the scale of 255.
    EXPECT_EQ((projectAs<U8, U8>("l-star", 128, 128, 128)), 194);
    EXPECT_EQ((projectAs<float, float>("l-star", 1.0f, 1.0f, 1.0f)), 1.0f);
    // The two extremes add up to 6442450943, which does not fit 32 bits, so the sum needs a wider
    // type. Its half, 3221225471.5, goes to the even neighbour.
    EXPECT_EQ((projectAs<vigra::UInt32, vigra::UInt32>("lightness", 4294967295u, 2147483648u, 4294967295u)),
              3221225472u);
    EXPECT_EQ((projectAs<vigra::Int8, vigra::Int8>("average", -100, 20, 50)), -10);
    EXPECT_EQ((projectAs<vigra::Int8, vigra::Int8>("value", -100, 20, 50)), 50);
    EXPECT_EQ((projectAs<vigra::Int8, vigra::Int8>("lightness", -100, 20, 50)), -25);
    EXPECT_EQ((projectAs<vigra::Int32, vigra::UInt16>("channel-mixer:1:0:1", 65535, 0, 65534)), 65534);  // 65534.5
    EXPECT_EQ((projectAs<double, double>("luminance", 1.0, 0.5, 0.25)), 0.3 * 1.0 + 0.59 * 0.5 + 0.11 * 0.25);
    // The channels are summed and divided in double precision and narrowed to float once, at the
    // end; adding in float could differ in the last bit.
    EXPECT_EQ((projectAs<float, float>("average", 0.1f, 0.2f, 0.4f)),
              float((double(0.1f) + double(0.2f) + double(0.4f)) / 3.0));
}

// Every projector on every RGB type, for the result types that the measures ask for.
template <class T>
class ProjectorTypedTest : public WeightsTest {};
typedef ::testing::Types<vigra::UInt8, vigra::Int8, vigra::UInt16, vigra::Int16, vigra::UInt32, vigra::Int32, float, double>
    ChannelTypes;
TYPED_TEST_SUITE(ProjectorTypedTest, ChannelTypes);

TYPED_TEST(ProjectorTypedTest, FormulasForEveryType) {
    typedef TypeParam C;
    typedef ContrastValueOf<C> Contrast;
    const double M = sampleMaximum<C>();
    // Shifts the signed integer types down by a third of the maximum so that the channels differ
    // in sign: for Int8, 71, -16 and 27 after truncation.
    const double lo = std::is_signed<C>::value && !std::is_floating_point<C>::value ? -M / 3 : 0.0;
    const double r = lo + M * 0.9, g = lo + M * 0.2, b = lo + M * 0.55;
    const vigra::RGBValue<C> p{C(r), C(g), C(b)};
    // The formulas start from the stored channels and not from r, g and b, because the conversion
    // to an integer type has already cut off the fractions.
    const double R = double(p.red()), G = double(p.green()), B = double(p.blue());
    const struct {
        const char* setting;
        double value;
    } cases[] = {
        {"average", (R + G + B) / 3.0},
        {"lightness", (std::max({R, G, B}) + std::min({R, G, B})) * 0.5},
        {"value", std::max({R, G, B})},
        {"channel-mixer:1:2:1", R * 0.25 + G * 0.5 + B * 0.25},
        {"luminance", std::is_floating_point<C>::value ? 0.3 * R + 0.59 * G + 0.11 * B
                                                       : halvesAwayFromZero(0.3 * R + 0.59 * G + 0.11 * B)},
    };
    for (const auto& c : cases) {
        EXPECT_EQ((projectAs<C, C>(c.setting, p.red(), p.green(), p.blue())), toSample<C>(c.value)) << c.setting;
        // The contrast measure asks for its own result type, which can differ from the channel
        // type, so the same gray value is checked in both.
        EXPECT_EQ((projectAs<Contrast, C>(c.setting, p.red(), p.green(), p.blue())), toSample<Contrast>(c.value))
            << c.setting;
    }
}

// The integer luminance rounds a sum that lies halfway between two integers away from zero
// (where ties to even would go the other way), for every integer channel type; sums at the
// ends of the range stay inside it.
TEST_F(WeightsTest, LuminanceRoundsHalvesAwayFromZero) {
    struct Row {
        double r, g, b;
        double expected;  // the sum in the comment
    };
    // The first argument only carries the channel type, and its value is not used. The rows hold
    // doubles, which represent every value of the 32-bit types exactly.
    const auto check = [](auto channel, std::initializer_list<Row> rows) {
        typedef decltype(channel) C;
        for (const Row& row : rows) {
            EXPECT_EQ(double(projectAs<C, C>("luminance", C(row.r), C(row.g), C(row.b))), row.expected)
                << sampleTypeName<C>() << " " << row.r << "," << row.g << "," << row.b;
            EXPECT_EQ(double(projectAs<ContrastValueOf<C>, C>("luminance", C(row.r), C(row.g), C(row.b))), row.expected)
                << sampleTypeName<C>() << " " << row.r << "," << row.g << "," << row.b;
        }
    };
    check(vigra::UInt8(), {{15, 0, 0, 5},          // 4.5
                           {25, 0, 0, 8},          // 7.5
                           {0, 0, 50, 6},          // 5.5
                           {255, 255, 255, 255}});
    // Here ties to even would give -4, 0 and -2 in the first three rows. The second sum is -30 +
    // 29.5 = -0.5. The rows with three equal extremes check that rounding outwards does not leave
    // the range.
    check(vigra::Int8(), {{-15, 0, 0, -5},        // -4.5
                          {-100, 50, 0, -1},      // -0.5
                          {-45, 0, 100, -3},      // -2.5
                          {15, 0, 0, 5},          // 4.5
                          {-128, -128, -128, -128},
                          {127, 127, 127, 127}});
    check(vigra::UInt16(), {{15, 50000, 0, 29505},  // 29504.5
                            {65535, 65535, 65535, 65535}});
    check(vigra::Int16(), {{-15, -20000, 0, -11805},  // -11804.5
                           {15, 0, 0, 5},
                           {-32768, -32768, -32768, -32768},
                           {32767, 32767, 32767, 32767}});
    // A sum near 590 million with a fraction of one half needs more digits than single precision
    // has, so these rows fail if the sum is formed in float.
    check(vigra::UInt32(), {{15, 1000000000, 0, 590000005},  // 590000004.5
                            {4294967295.0, 4294967295.0, 4294967295.0, 4294967295.0}});
    check(vigra::Int32(), {{-15, -1000000000, 0, -590000005},  // -590000004.5
                           {15, 1000000000, 0, 590000005},
                           {-2147483648.0, -2147483648.0, -2147483648.0, -2147483648.0},
                           {2147483647, 2147483647, 2147483647, 2147483647}});
}
