// The SIMD forms of fix_mul15 and fix_mul16 on every target, for every 16-bit
// a against constants with each number of trailing zero bits, either sign,
// the ends of the range and the encoder's own weights and cosines.
#undef HWY_TARGET_INCLUDE
// foreach_target.h includes this file again for each target compiled in, so the path must name
// this very file as the include directories see it.
#define HWY_TARGET_INCLUDE "common/fixed_point_simd_test.cpp"
#include <hwy/foreach_target.h>  // IWYU pragma: keep

#include <hwy/highway.h>

#include <cstddef>
#include <cstdint>

#include "common/fixed_point_simd-inl.h"

HWY_BEFORE_NAMESPACE();
namespace zr::HWY_NAMESPACE {

// out[i] = the form applied to a[i] and b; count a multiple of the lanes.
void Mul15All(const int16_t* a, std::size_t count, int16_t b, int16_t* out) {
    const hn::ScalableTag<int16_t> d;
    const auto by = mul15_by(d, b);
    // Each step writes a whole vector, so a count that is no multiple of the lanes would run past
    // the end of both arrays. The unaligned forms let callers pass plain vector storage.
    for (std::size_t i = 0; i < count; i += hn::Lanes(d)) hn::StoreU(mul15(d, by, hn::LoadU(d, a + i)), d, out + i);
}

// For even b only: a * b / 65536 equals a * (b / 2) / 32768, so the 15-bit form with half the
// constant gives the 16-bit product. With b = 6 the factor is 3, exactly; b = 7 would also give 3
// and lose the odd bit.
void Mul16EvenAll(const int16_t* a, std::size_t count, int16_t b, int16_t* out) {
    const hn::ScalableTag<int16_t> d;
    const auto by = mul15_by(d, static_cast<int16_t>(b / 2));
    for (std::size_t i = 0; i < count; i += hn::Lanes(d)) hn::StoreU(mul15(d, by, hn::LoadU(d, a + i)), d, out + i);
}

void Mul16AnyAll(const int16_t* a, std::size_t count, int16_t b, int16_t* out) {
    const hn::ScalableTag<int16_t> d;
    const auto by = hn::Set(d, b);
    for (std::size_t i = 0; i < count; i += hn::Lanes(d)) hn::StoreU(mul16_any(d, by, hn::LoadU(d, a + i)), d, out + i);
}

}  // namespace zr::HWY_NAMESPACE
HWY_AFTER_NAMESPACE();

#if HWY_ONCE
#include <gtest/gtest.h>

#include <vector>

#include "common/fixed_point.h"
#include "pixel/colour.h"
#include "pixel/fdct.h"
#include "support/random.h"
#include "support/simd_targets.h"

namespace zr {
namespace {

HWY_EXPORT(Mul15All);
HWY_EXPORT(Mul16EvenAll);
HWY_EXPORT(Mul16AnyAll);

std::vector<int16_t> constants() {
    std::vector<int16_t> b;
    for (int k = 0; k <= 14; ++k) {  // trailing zero bits
        // The last entry is the largest odd number that still fits after the shift: k = 3 gives
        // 4095, and 4095 << 3 is 32760. At k = 14 it is 1, and 3 and 5 are dropped below because 3
        // << 14 is 49152.
        for (const int odd : {1, 3, 5, 0x7FFF >> k | 1}) {
            const int v = odd << k;
            if (v <= 32767) {
                b.push_back(static_cast<int16_t>(v));
                b.push_back(static_cast<int16_t>(-v));
            }
        }
    }
    const ColourWeights w = make_colour_weights();
    const DctConstants c = make_dct_constants();
    for (const int16_t v : {w.r, w.g, w.b, w.cb, w.cr, c.cos1, c.cos2, c.cos3, c.cos4, c.sin1, c.sin2, c.sin3,
                            c.rsqrt2, int16_t{0}, int16_t{32767}, int16_t{-32767}}) {
        b.push_back(v);
    }
    test::Random rng(17);
    // Remainder 0 becomes -32767 and 65534 becomes 32767, so the cast loses nothing.
    for (int i = 0; i < 40; ++i) b.push_back(static_cast<int16_t>(static_cast<int>(rng() % 65535) - 32767));
    return b;
}

class FixedPointSimd : public test::PerSimdTarget {};

TEST_P(FixedPointSimd, EveryFactorTimesEachConstant) {
    std::vector<int16_t> a(65536), out(65536);
    // Index 0 holds -32768 and index 65535 holds 32767, so each 16-bit value occurs exactly once.
    for (int i = 0; i < 65536; ++i) a[static_cast<std::size_t>(i)] = static_cast<int16_t>(i - 32768);
    for (const int16_t b : constants()) {
        HWY_DYNAMIC_DISPATCH(Mul15All)(a.data(), a.size(), b, out.data());
        // ASSERT ends the test at the first mismatch; a broken form could otherwise report 65536
        // failures for one constant.
        for (std::size_t i = 0; i < a.size(); ++i) ASSERT_EQ(out[i], fix_mul15(a[i], b)) << a[i] << " * " << b;
        HWY_DYNAMIC_DISPATCH(Mul16AnyAll)(a.data(), a.size(), b, out.data());
        for (std::size_t i = 0; i < a.size(); ++i) ASSERT_EQ(out[i], fix_mul16(a[i], b)) << a[i] << " * " << b;
        // The halved form is defined for even constants alone. A negative odd b leaves -1, not 1,
        // so the test compares with 0.
        if (b % 2 != 0) continue;
        HWY_DYNAMIC_DISPATCH(Mul16EvenAll)(a.data(), a.size(), b, out.data());
        for (std::size_t i = 0; i < a.size(); ++i) ASSERT_EQ(out[i], fix_mul16(a[i], b)) << a[i] << " * " << b;
    }
}

INSTANTIATE_TEST_SUITE_P(Simd, FixedPointSimd, ::testing::ValuesIn(runnable_simd_targets()),
                         test::simd_target_test_name);

}  // namespace
}  // namespace zr
#endif
