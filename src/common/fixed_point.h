// Fixed-point helpers shared by the colour converter, the DCT and the quality
// model. Their rounding is part of the output format, so it must stay exact.
#pragma once

#include <cmath>
#include <cstdint>

namespace zr {

// Nearest integer, halves away from zero; the result stays a double so that
// callers convert it to an integer exactly.
inline double round_nearest(double x) {
    return x > 0 ? std::floor(x + 0.5) : std::ceil(x - 0.5);
}

namespace detail {
// The product rounded as the output format requires: halves away from zero,
// mirrored for negative products. Without a branch: for p < 0,
// -floor((half - p) / 2^s) equals floor((p + half - 1) / 2^s), and p >> 31
// supplies the -1. This form lets the compiler run many products side by
// side.
constexpr int16_t fix_mul_shift(int16_t a, int16_t b, int shift) {
    const int32_t p = int32_t{a} * int32_t{b};
    const int32_t half = int32_t{1} << (shift - 1);
    return static_cast<int16_t>((p + half + (p >> 31)) >> shift);
}
}  // namespace detail

// a * b / 2^15, rounded to nearest with halves away from zero.
constexpr int16_t fix_mul15(int16_t a, int16_t b) { return detail::fix_mul_shift(a, b, 15); }

// a * b / 2^16, rounded to nearest with halves away from zero.
constexpr int16_t fix_mul16(int16_t a, int16_t b) { return detail::fix_mul_shift(a, b, 16); }

// Narrowing helper for the encoder's 16-bit arithmetic: the value is
// known to fit (or is meant to wrap exactly as a 16-bit register would).
constexpr int16_t i16(int32_t v) { return static_cast<int16_t>(v); }

}  // namespace zr
