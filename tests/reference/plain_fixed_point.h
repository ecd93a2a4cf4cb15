// The fixed-point product written plainly, with a branch for the sign: the
// form the encoder's branch-free one is held against.
#pragma once

#include <cstdint>

namespace zr::reference {

// a * b / 2^shift, rounded to nearest with halves away from zero, the
// negative products mirrored.
constexpr int16_t fix_mul_shift_plain(int16_t a, int16_t b, int shift) {
    const int32_t p = int32_t{a} * int32_t{b};
    const int32_t half = int32_t{1} << (shift - 1);
    const int32_t r = p >= 0 ? (p + half) >> shift : -((-p + half) >> shift);
    return static_cast<int16_t>(r);
}

}  // namespace zr::reference
