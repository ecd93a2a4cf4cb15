// fix_mul15 and fix_mul16 of fixed_point.h on 16-bit SIMD lanes, bit for bit,
// for a vector times a constant. Included once per Highway target.
//
// Why these forms are exact (p = a * b, as a 32-bit product):
// - fix_mul15 is floor((p + 2^14 - [p < 0]) / 2^15). MulFixedPoint15 gives
//   floor((p + 2^14) / 2^15) (pmulhrsw rounds halves up), which differs only
//   when p < 0 and p is a tie, p = 2^15 m + 2^14. With b = 2^k o (o odd,
//   k <= 14), p is a tie exactly when a = 2^(14-k) modulo 2^(15-k), since o is
//   invertible modulo powers of two; then a != 0, so p < 0 exactly when a's
//   sign differs from b's. Both tests are one mask compare on a's bits, and
//   the compare's all-ones lane is the -1 that corrects the result.
// - fix_mul16 with an even b = 2c equals fix_mul15(a, c): both are
//   floor((X - [p < 0] * j) / 2^16) with X = 2ac + 2^15 even and j = 1 or 2,
//   and an even X minus 1 or 2 never straddles a multiple of 2^16.
// - fix_mul16 with any b: MulHigh gives h = floor(p / 2^16), Mul the low half
//   l, and the rounding adds 1 exactly when l + 2^15 - [p < 0] >= 2^16; [p < 0]
//   is h's sign bit, and the unsigned saturating l - [p < 0] keeps l = 0 from
//   wrapping, so the carry is that difference's top bit.
// Results wrap to 16 bits like the plain forms' casts. b = -32768 is left
// out: MulFixedPoint15 of -32768 by -32768 overflows in the portable target.
#if defined(ZR_COMMON_FIXED_POINT_SIMD_INL_H_) == defined(HWY_TARGET_TOGGLE)
#ifdef ZR_COMMON_FIXED_POINT_SIMD_INL_H_
#undef ZR_COMMON_FIXED_POINT_SIMD_INL_H_
#else
#define ZR_COMMON_FIXED_POINT_SIMD_INL_H_
#endif

#include <hwy/highway.h>

#include <bit>
#include <cstdint>

HWY_BEFORE_NAMESPACE();
namespace zr::HWY_NAMESPACE {

namespace hn = hwy::HWY_NAMESPACE;

// fix_mul15 by one constant b (-32767..32767), prepared once per kernel call.
template <class D>
struct Mul15By {
    hn::Vec<D> factor;
    hn::Vec<D> tie_bits;   // the bits of a that decide a negative tie
    hn::Vec<D> tie_value;  // their value when it is one
};

template <class D>
Mul15By<D> mul15_by(D d, int16_t b) {
    uint16_t bits = 0;
    uint16_t value = 1;  // never a tie: b = 0, and b = -32768 makes p a multiple of 2^15
    if (b != 0 && b != INT16_MIN) {
        const int k = std::countr_zero(static_cast<uint16_t>(b));
        const auto low = static_cast<uint16_t>((1u << (15 - k)) - 1);
        const auto half = static_cast<uint16_t>(1u << (14 - k));
        bits = static_cast<uint16_t>(0x8000u | low);
        // p < 0: a negative for a positive b, positive for a negative b.
        value = static_cast<uint16_t>((b > 0 ? 0x8000u : 0u) | half);
    }
    return {hn::Set(d, b), hn::Set(d, static_cast<int16_t>(bits)), hn::Set(d, static_cast<int16_t>(value))};
}

template <class D, class V = hn::Vec<D>>
HWY_INLINE V mul15(D /*d*/, const Mul15By<D>& b, V a) {
    const V rounded_up = hn::MulFixedPoint15(a, b.factor);
    const V negative_tie = hn::VecFromMask(hn::Eq(hn::And(a, b.tie_bits), b.tie_value));
    return hn::Add(rounded_up, negative_tie);
}

// fix_mul16 by any constant b (-32767..32767), through MulHigh and the carry.
template <class D, class V = hn::Vec<D>>
HWY_INLINE V mul16_any(D d, V b, V a) {
    const hn::RebindToUnsigned<D> du;
    const V high = hn::MulHigh(a, b);
    const auto low = hn::BitCast(du, hn::Mul(a, b));
    const auto negative = hn::ShiftRight<15>(hn::BitCast(du, high));
    const auto carry = hn::ShiftRight<15>(hn::SaturatedSub(low, negative));
    return hn::Add(high, hn::BitCast(d, carry));
}

}  // namespace zr::HWY_NAMESPACE
HWY_AFTER_NAMESPACE();

#endif  // include guard per target
