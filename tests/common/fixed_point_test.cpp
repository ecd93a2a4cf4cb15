// The branch-free products equal the plainly written rounding for every
// operand pair that occurs, and for a wide sample of the rest.
#include "common/fixed_point.h"

#include <gtest/gtest.h>

#include "reference/plain_fixed_point.h"

namespace zr {
namespace {

TEST(FixMul, BranchFreeFormEqualsThePlainRounding) {
    const auto check = [](int16_t a, int16_t b) {
        ASSERT_EQ(fix_mul15(a, b), reference::fix_mul_shift_plain(a, b, 15)) << a << " * " << b;
        ASSERT_EQ(fix_mul16(a, b), reference::fix_mul_shift_plain(a, b, 16)) << a << " * " << b;
    };
    // Every operand against the constants the program multiplies by.
    for (const int c : {9798, 19235, 3736, 18492, 23372, 32138, 30274, 27246, 23170, 6393, 12540, 18205,
                            16384, 1, -1, 32767, -32768}) {
        for (int a = -32768; a <= 32767; ++a) check(static_cast<int16_t>(a), static_cast<int16_t>(c));
    }
    uint32_t state = 99;
    for (int n = 0; n < 5'000'000; ++n) {
        state = state * 1664525u + 1013904223u;
        check(static_cast<int16_t>(state >> 16), static_cast<int16_t>(state));
    }
}

TEST(RoundNearest, HalvesAwayFromZero) {
    EXPECT_EQ(round_nearest(10.5), 11.0);
    EXPECT_EQ(round_nearest(-10.5), -11.0);
    EXPECT_EQ(round_nearest(4.5), 5.0);
    EXPECT_EQ(round_nearest(2.4999), 2.0);
    EXPECT_EQ(round_nearest(-0.4), 0.0);
}

}  // namespace
}  // namespace zr
