// Forward DCT: constants, worked blocks, agreement with the real-valued
// transform, and the form in lanes against the one transform after another
// (the forms the SIMD kernel is held against).
#include "pixel/fdct.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <numbers>

#include "common/fixed_point.h"
#include "reference/plain_fdct.h"

namespace zr {
namespace {

class FdctTest : public ::testing::Test {
protected:
    const DctConstants dct = make_dct_constants();
};

Block filled(int16_t value) {
    Block b;
    b.fill(value);
    return b;
}

TEST_F(FdctTest, Constants) {
    EXPECT_EQ(dct.cos1, 32138);
    EXPECT_EQ(dct.cos2, 30274);
    EXPECT_EQ(dct.cos3, 27246);
    EXPECT_EQ(dct.cos4, 23170);
    EXPECT_EQ(dct.sin1, 6393);
    EXPECT_EQ(dct.sin2, 12540);
    EXPECT_EQ(dct.sin3, 18205);
    EXPECT_EQ(dct.rsqrt2, 23170);
}

TEST_F(FdctTest, FlatBlockHasOnlyDc) {
    const struct {
        int16_t value, dc;
    } cases[] = {{-2048, -16382}, {2032, 16258}, {16, 130}, {0, 0}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.value);
        Block b = filled(c.value);
        reference::fdct_block(b, dct);
        EXPECT_EQ(b[0], c.dc);
        for (std::size_t i = 1; i < 64; ++i) EXPECT_EQ(b[i], 0) << "index " << i;
    }
}

TEST_F(FdctTest, ImpulseShowsRowsThenColumnsRounding) {
    Block b = filled(0);
    b[0] = 2032;
    reference::fdct_block(b, dct);
    const int16_t row0[8] = {254, 352, 332, 298, 254, 199, 138, 70};
    const int16_t column0[8] = {254, 352, 332, 298, 254, 200, 137, 70};
    for (std::size_t k = 0; k < 8; ++k) {
        EXPECT_EQ(b[k], row0[k]) << "u " << k;
        EXPECT_EQ(b[8 * k], column0[k]) << "v " << k;
    }
}

TEST_F(FdctTest, HorizontalRampHasOddRowZeroCoefficientsOnly) {
    const int16_t ramp[8] = {-896, -640, -384, -128, 128, 384, 640, 896};
    Block b;
    for (std::size_t i = 0; i < 64; ++i) b[i] = ramp[i % 8];
    reference::fdct_block(b, dct);
    const int16_t expected[8] = {0, -4664, 0, -490, 0, -144, 0, -34};
    for (std::size_t u = 0; u < 8; ++u) EXPECT_EQ(b[u], expected[u]) << "u " << u;
    for (std::size_t i = 8; i < 64; ++i) EXPECT_EQ(b[i], 0) << "index " << i;
}

// The integer transform must track the T.81 forward DCT closely for every
// coefficient, not only those the worked blocks exercise: rounding alone
// stays within a few units (about 0.6 on average), a wrong sign or constant
// shows up as hundreds.
TEST_F(FdctTest, TracksRealValuedTransform) {
    uint32_t seed = 12345;
    const auto next = [&seed] {
        seed = seed * 1103515245u + 12345u;
        return (seed >> 8) & 0xFFFFu;
    };
    double worst = 0;
    double total = 0;
    for (int trial = 0; trial < 200; ++trial) {
        Block b;
        for (auto& s : b) s = static_cast<int16_t>(static_cast<int>(next() % 4081) - 2048);
        const Block input = b;
        reference::fdct_block(b, dct);
        for (int v = 0; v < 8; ++v) {
            for (int u = 0; u < 8; ++u) {
                double sum = 0;
                for (int y = 0; y < 8; ++y) {
                    for (int x = 0; x < 8; ++x) {
                        sum += input[static_cast<std::size_t>(8 * y + x)] *
                               std::cos((2 * x + 1) * u * std::numbers::pi / 16) *
                               std::cos((2 * y + 1) * v * std::numbers::pi / 16);
                    }
                }
                const double cu = u == 0 ? 1 / std::sqrt(2.0) : 1.0;
                const double cv = v == 0 ? 1 / std::sqrt(2.0) : 1.0;
                const double reference = 0.25 * cu * cv * sum;
                const double error = std::abs(reference - b[static_cast<std::size_t>(8 * v + u)]);
                worst = std::max(worst, error);
                total += error;
            }
        }
    }
    EXPECT_LE(worst, 5.0);
    EXPECT_LE(total / (200 * 64), 0.75);
}

TEST(FixMul16, RoundsHalvesAwayFromZero) {
    for (int16_t b : {int16_t{-32768}, int16_t{-1}, int16_t{0}, int16_t{1}, int16_t{32767}}) {
        EXPECT_EQ(fix_mul16(0, b), 0);
    }
    EXPECT_EQ(fix_mul16(-2, 16384), -1);
    EXPECT_EQ(fix_mul16(2, 16384), 1);
    EXPECT_EQ(fix_mul16(-1, 16384), 0);
    EXPECT_EQ(fix_mul16(1, 16384), 0);
}

}  // namespace
}  // namespace zr

namespace zr {
namespace {

// The lane-parallel transform must agree bit for bit with the plain one,
// including where 16-bit sums wrap.
TEST_F(FdctTest, FastTransformEqualsReference) {
    uint32_t state = 12345;
    const auto next = [&] {
        state = state * 1664525u + 1013904223u;
        return state >> 8;
    };
    for (int n = 0; n < 200000; ++n) {
        Block b;
        const int kind = n % 4;
        for (auto& v : b) {
            if (kind == 0) v = static_cast<int16_t>(static_cast<int>(next() % 4081) - 2048);  // sample range
            if (kind == 1) v = static_cast<int16_t>(static_cast<int>(next() % 65536) - 32768);  // any 16-bit
            if (kind == 2) v = (next() & 1) ? 2040 : -2048;                                    // extremes
            if (kind == 3) v = static_cast<int16_t>(static_cast<int>(next() % 33) - 16);       // near zero
        }
        Block lanes = b;
        Block plain = b;
        reference::fdct_block(lanes, dct);
        reference::fdct_block_plain(plain, dct);
        ASSERT_EQ(lanes, plain) << "block " << n;
    }
}

}  // namespace
}  // namespace zr
