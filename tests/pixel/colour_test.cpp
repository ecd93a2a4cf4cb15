// Colour conversion: weights, and through the plain per-pixel rules (which
// the layout kernel is held against) worked conversions, neutral greys,
// ranges.
#include "pixel/colour.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>

#include "reference/plain_colour.h"

namespace zr {
namespace {

// Checks fixed-point colour arithmetic at three depths: the weights and the rounding multiply
// alone, selected colours with known results, and sweeps over whole input ranges. The fixture
// builds one weight set, which its tests pass to the reference converters or multiply with
// directly. Expected values are exact integers, so a change to a weight or a rounding rule shows
// up here.
class ColourTest : public ::testing::Test {
protected:
    const ColourWeights w = make_colour_weights();
};

TEST_F(ColourTest, WeightsAndSampleScale) {
    EXPECT_EQ(w.r, 9798);
    EXPECT_EQ(w.g, 19235);
    EXPECT_EQ(w.b, 3736);
    EXPECT_EQ(w.cb, 18492);
    EXPECT_EQ(w.cr, 23372);
    // The counter is an int because a uint8_t would wrap from 255 to 0 and never end the loop.
    for (int v = 0; v < 256; ++v) EXPECT_EQ(reference::to_sample(static_cast<uint8_t>(v)), 16 * v);
}

TEST_F(ColourTest, WorkedConversions) {
    struct Case {
        uint8_t r, g, b;
        int16_t y, cb, cr;
    };
    // Grey 2 is sample 32: its terms 9.57, 18.78 and 3.65 round to 10, 19 and 4, total 33, so y is
    // 33 - 2048 = -2015. That total is one above the sample, which leaves both chroma values at
    // -1. Grey 3 totals 47 against 48 and gives +1.
    const Case cases[] = {
        {0, 0, 0, -2048, 0, 0},          {255, 255, 255, 2032, 0, 0},
        {128, 128, 128, 0, 0, 0},        {1, 1, 1, -2032, 0, 0},
        {255, 0, 0, -828, -688, 2040},   {0, 255, 0, 347, -1352, -1708},
        {0, 0, 255, -1583, 2040, -332},  {100, 150, 200, 204, 535, -465},
        {2, 2, 2, -2015, -1, -1},        {3, 3, 3, -2001, 1, 1},
    };
    for (const Case& c : cases) {
        // The int casts print numbers; a uint8_t would stream as a character.
        SCOPED_TRACE(testing::Message() << int{c.r} << "," << int{c.g} << "," << int{c.b});
        const reference::Ycc out = reference::convert_ycc(c.r, c.g, c.b, w);
        EXPECT_EQ(out.y, c.y);
        EXPECT_EQ(out.cb, c.cb);
        EXPECT_EQ(out.cr, c.cr);
        EXPECT_EQ(reference::convert_grey(c.r, c.g, c.b, w), c.y);
    }
}

TEST_F(ColourTest, LuminanceTermsAreRoundedSeparately) {
    // The blue term of mid grey is exactly 233.5 and rounds up, so the three
    // terms still add up to 2048.
    EXPECT_EQ(fix_mul15(2048, w.b), 234);
    // The terms are 612.375, 1202.1875 and 233.5, giving 612 + 1202 + 234.
    EXPECT_EQ(fix_mul15(2048, w.r) + fix_mul15(2048, w.g) + fix_mul15(2048, w.b),
              2048);
}

TEST_F(ColourTest, NeutralGreysCarryAtMostOneUnitOfChroma) {
    int off_zero = 0;
    for (int v = 0; v < 256; ++v) {
        const auto g = static_cast<uint8_t>(v);
        const reference::Ycc out = reference::convert_ycc(g, g, g, w);
        EXPECT_LE(std::abs(out.cb), 1) << v;
        EXPECT_LE(std::abs(out.cr), 1) << v;
        if (out.cb != 0 || out.cr != 0) ++off_zero;
    }
    // Pins how many greys miss zero, since the bound above would still pass if more of them
    // drifted by one.
    EXPECT_EQ(off_zero, 48);
}

TEST_F(ColourTest, RangesOverAllInputsAndGreyMatchesColourLuminance) {
    int16_t y_min = 0, y_max = 0, c_min = 0, c_max = 0;
    int grey_mismatches = 0;
    for (int r = 0; r < 256; ++r) {
        for (int g = 0; g < 256; ++g) {
            for (int b = 0; b < 256; ++b) {
                const auto rb = static_cast<uint8_t>(r), gb = static_cast<uint8_t>(g),
                           bb = static_cast<uint8_t>(b);
                const reference::Ycc out = reference::convert_ycc(rb, gb, bb, w);
                y_min = std::min(y_min, out.y);
                y_max = std::max(y_max, out.y);
                c_min = std::min({c_min, out.cb, out.cr});
                c_max = std::max({c_max, out.cb, out.cr});
                // Mismatches are counted, not asserted per colour, so a fault gives one failure
                // instead of up to 16.7 million.
                if (reference::convert_grey(rb, gb, bb, w) != out.y) ++grey_mismatches;
            }
        }
    }
    EXPECT_EQ(y_min, -2048);
    EXPECT_EQ(y_max, 2032);
    EXPECT_EQ(c_min, -2040);
    EXPECT_EQ(c_max, 2040);
    EXPECT_EQ(grey_mismatches, 0);
}

TEST(FixMul15, RoundsHalvesAwayFromZero) {
    for (int16_t b : {int16_t{-32768}, int16_t{-1}, int16_t{0}, int16_t{1}, int16_t{32767}}) {
        EXPECT_EQ(fix_mul15(0, b), 0);
    }
    // The product is exactly -0.5, which rounding halves upward would turn into 0.
    EXPECT_EQ(fix_mul15(-1, 16384), -1);
    EXPECT_EQ(fix_mul15(1, 16384), 1);
    EXPECT_EQ(fix_mul15(3, 16384), 2);    // 1.5
    EXPECT_EQ(fix_mul15(-3, 16384), -2);  // -1.5
    EXPECT_EQ(fix_mul15(1, 16383), 0);    // just below a half
}

}  // namespace
}  // namespace zr
