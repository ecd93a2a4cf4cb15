// Quantization model: the weight curve, the caps, the worked tables and the
// properties every table must have.
#include "quant/quant_model.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>

namespace zr {
namespace {

using NaturalTable = std::array<uint16_t, 64>;

// Entry 8v + u of the natural-order view of a stored (zigzag) table.
NaturalTable natural(const QuantTable& stored) {
    NaturalTable out{};
    // The mapping has to reach each of the 64 positions once. A position it missed would keep the
    // zero from out{} and fail the lower limit of 1 in PropertiesAtEveryQuality.
    for (std::size_t k = 0; k < 64; ++k) out[zigzag_to_natural[k]] = stored[k];
    return out;
}

// Passes the luma cap for both cap arguments and 42 last, the value the corner of the table takes
// at quality 50. The luma tests all build their tables here, so a change to these arguments moves
// their results together.
QuantTable luma_table(int quality) {
    return compute_quant_table(quality, luma_cap(quality), luma_cap(quality), 42);
}

// As luma_table, with the chroma cap and 63, which is 1.5 x 42 and again the corner value at
// quality 50.
QuantTable chroma_table(int quality) {
    return compute_quant_table(quality, chroma_cap(quality), chroma_cap(quality), 63);
}

// u is the column and v the row, both 0..7 and unchecked: (u, v) = (3, 2) reads entry 8 x 2 + 3 =
// 19.
uint16_t at(const NaturalTable& t, int u, int v) { return t[static_cast<std::size_t>(8 * v + u)]; }

// The expected weights follow the radius sqrt(u * u + v * v). (3, 4) and (4, 3) both lie at radius
// 5, the midpoint of the curve, hence exactly one half. The two EXPECT_NEAR values are given to
// five decimals, so their tolerance is half a unit of the last one.
TEST(FrequencyWeight, LogisticCurve) {
    EXPECT_NEAR(frequency_weight(0, 0), 0.00515, 5e-6);
    EXPECT_DOUBLE_EQ(frequency_weight(0, 1), 0.014621593179194635);
    EXPECT_DOUBLE_EQ(frequency_weight(1, 0), frequency_weight(0, 1));
    EXPECT_DOUBLE_EQ(frequency_weight(3, 4), 0.5);
    EXPECT_DOUBLE_EQ(frequency_weight(4, 3), 0.5);
    EXPECT_NEAR(frequency_weight(7, 7), 0.99428, 5e-6);
}

TEST(QuantCaps, LumaAndChroma) {
    // The luma caps agree with 350 / quality cut to a whole number, and the chroma caps with 1.5
    // times the cut luma cap: at quality 75, 350 / 75 = 4.67 gives 4, and 4 x 1.5 gives 6.
    const struct {
        int quality;
        int16_t luma, chroma;
    } cases[] = {{1, 350, 525}, {10, 35, 53}, {50, 7, 11}, {75, 4, 6}, {87, 4, 6}};
    for (const auto& c : cases) {
        EXPECT_EQ(luma_cap(c.quality), c.luma) << c.quality;
        EXPECT_EQ(chroma_cap(c.quality), c.chroma) << c.quality;
    }
    // 3 x 1.5 = 4.5 rounds away from zero.
    for (int quality = 88; quality <= 99; ++quality) {
        // The step from 4 to 3 falls between 87 and 88: 350 / 87 = 4.02, but 350 / 88 = 3.98.
        EXPECT_EQ(luma_cap(quality), 3) << quality;
        EXPECT_EQ(chroma_cap(quality), 5) << quality;
    }
}

// Compares the stored table directly. The tests that go through natural() undo the zigzag with the
// mapping itself, so an error in the order could cancel out there; this literal pins the order
// down.
TEST(QuantTable, Quality50LumaInStoredOrder) {
    const QuantTable expected = {7,  7,  7,  8,  7,  8,  10, 8,  8,  10, 16, 11, 10, 11, 16, 24,
                                 17, 13, 13, 17, 24, 33, 25, 20, 18, 20, 25, 33, 38, 34, 28, 24,
                                 24, 28, 34, 38, 39, 35, 32, 30, 32, 35, 39, 39, 37, 36, 36, 37,
                                 39, 40, 39, 39, 39, 40, 41, 40, 40, 41, 41, 41, 41, 42, 42, 42};
    EXPECT_EQ(luma_table(50), expected);
}

// Each source line holds two rows of eight, so v advances twice per line. The upper left entries
// sit at the cap (7 and 11 at quality 50, 4 and 6 at 75) and the values grow towards the lower
// right corner.
TEST(QuantTable, WorkedTablesInNaturalOrder) {
    const NaturalTable luma50 = {7,  7,  8,  10, 16, 24, 33, 38, 7,  7,  8,  11, 17, 25, 34, 39,
                                 8,  8,  10, 13, 20, 28, 35, 39, 10, 11, 13, 18, 24, 32, 37, 40,
                                 16, 17, 20, 24, 30, 36, 39, 41, 24, 25, 28, 32, 36, 39, 40, 41,
                                 33, 34, 35, 37, 39, 40, 41, 42, 38, 39, 39, 40, 41, 41, 42, 42};
    const NaturalTable chroma50 = {11, 11, 12, 16, 24, 37, 50, 58, 11, 11, 13, 17, 25, 38, 50, 58,
                                   12, 13, 15, 20, 30, 42, 53, 59, 16, 17, 20, 27, 37, 48, 56, 60,
                                   24, 25, 30, 37, 46, 53, 59, 61, 37, 38, 42, 48, 53, 58, 61, 62,
                                   50, 50, 53, 56, 59, 61, 62, 63, 58, 58, 59, 60, 61, 62, 63, 63};
    const NaturalTable luma75 = {4,  4,  4,  5,  6,  9,  11, 13, 4,  4,  4,  5,  7,  9,  11, 13,
                                 4,  4,  5,  6,  7,  10, 12, 13, 5,  5,  6,  7,  9,  11, 12, 13,
                                 6,  7,  7,  9,  10, 12, 13, 13, 9,  9,  10, 11, 12, 13, 13, 13,
                                 11, 11, 12, 12, 13, 13, 13, 14, 13, 13, 13, 13, 13, 13, 14, 14};
    const NaturalTable chroma75 = {6,  6,  7,  8,  11, 15, 20, 23, 6,  6,  7,  8,  11, 16, 20, 23,
                                   7,  7,  8,  9,  13, 17, 21, 24, 8,  8,  9,  12, 15, 19, 22, 24,
                                   11, 11, 13, 15, 19, 22, 23, 24, 15, 16, 17, 19, 22, 23, 24, 25,
                                   20, 20, 21, 22, 23, 24, 25, 25, 23, 23, 24, 24, 24, 25, 25, 25};
    EXPECT_EQ(natural(luma_table(50)), luma50);
    EXPECT_EQ(natural(chroma_table(50)), chroma50);
    EXPECT_EQ(natural(luma_table(75)), luma75);
    EXPECT_EQ(natural(chroma_table(75)), chroma75);
}

// At both ends the table is flat: 1 everywhere at quality 100, and 255 everywhere at quality 1,
// where the caps of 350 and 525 lie above the largest entry allowed.
TEST(QuantTable, ExtremeQualities) {
    QuantTable ones;
    ones.fill(1);
    EXPECT_EQ(luma_table(100), ones);
    EXPECT_EQ(chroma_table(100), ones);

    // m is below the caps only here; everything, DC included, is limited.
    QuantTable top;
    top.fill(255);
    EXPECT_EQ(luma_table(1), top);
    EXPECT_EQ(chroma_table(1), top);
}

TEST(QuantTable, Quality10ReachesTheLimit) {
    const NaturalTable luma = natural(luma_table(10));
    EXPECT_EQ(at(luma, 0, 0), 35);
    EXPECT_EQ(at(luma, 0, 1), 35);
    // A count of one together with the corner check below shows that no other luma entry has
    // reached the limit.
    EXPECT_EQ(std::count(luma.begin(), luma.end(), 255), 1);
    EXPECT_EQ(at(luma, 7, 7), 255);

    const NaturalTable chroma = natural(chroma_table(10));
    EXPECT_EQ(at(chroma, 0, 0), 53);
    for (int v = 0; v < 8; ++v) {
        for (int u = 0; u < 8; ++u) {
            // Comparing two truth values checks both directions: entries at squared radius 50 or
            // more are 255, and those inside are not. (1, 7) and (5, 5), both at 50, are limited;
            // (0, 7), at 49, is not yet.
            EXPECT_EQ(at(chroma, u, v) == 255, u * u + v * v >= 50) << u << "," << v;
        }
    }
}

TEST(QuantTable, Quality50MaximumAtTheCorner) {
    const NaturalTable luma = natural(luma_table(50));
    const NaturalTable chroma = natural(chroma_table(50));
    // The three positions with the largest radii, squared 98 and 85. The next one, (5, 7) at 74,
    // has rounded to 41 for luma and 62 for chroma in the worked tables.
    for (const auto& [u, v] : {std::pair{7, 7}, std::pair{6, 7}, std::pair{7, 6}}) {
        EXPECT_EQ(at(luma, u, v), 42);
        EXPECT_EQ(at(chroma, u, v), 63);
    }
    EXPECT_EQ(*std::max_element(luma.begin(), luma.end()), 42);
    EXPECT_EQ(*std::max_element(chroma.begin(), chroma.end()), 63);
}

// Over every quality: symmetric, never decreasing with radial frequency,
// within 1..255, lowest AC frequencies at the cap, DC equal to them.
TEST(QuantTable, PropertiesAtEveryQuality) {
    for (int quality = 1; quality <= 100; ++quality) {
        for (bool chroma : {false, true}) {
            // Adds the quality and the component to each failure below, which would otherwise show
            // bare numbers out of 200 tables.
            SCOPED_TRACE(testing::Message()
                         << "quality " << quality << (chroma ? " chroma" : " luma"));
            const NaturalTable t = natural(chroma ? chroma_table(quality) : luma_table(quality));
            const int cap = chroma ? chroma_cap(quality) : luma_cap(quality);
            for (int v = 0; v < 8; ++v) {
                for (int u = 0; u < 8; ++u) {
                    EXPECT_EQ(at(t, u, v), at(t, v, u));
                    EXPECT_GE(at(t, u, v), 1);
                    EXPECT_LE(at(t, u, v), 255);
                    // DC stays out of the ordering and is tied to its two AC neighbours after the
                    // loops.
                    if (u == 0 && v == 0) continue;
                    for (int v2 = 0; v2 < 8; ++v2) {
                        for (int u2 = 0; u2 < 8; ++u2) {
                            // Squared radii are whole numbers, so the comparison is exact.
                            // Positions of equal radius, such as (0, 5) and (3, 4), are not
                            // compared with each other here.
                            if (u * u + v * v < u2 * u2 + v2 * v2) {
                                EXPECT_LE(at(t, u, v), at(t, u2, v2));
                            }
                        }
                    }
                }
            }
            EXPECT_EQ(at(t, 0, 0), at(t, 0, 1));
            EXPECT_EQ(at(t, 1, 0), at(t, 0, 1));
            if (quality > 1 && quality < 100) {
                // A cap can exceed 255, so the expected value is limited in the same way as the
                // entry. The two end qualities are covered by ExtremeQualities.
                EXPECT_EQ(at(t, 0, 1), std::min(cap, 255));
            }
        }
    }
}

}  // namespace
}  // namespace zr
