// The chroma averages of the subsampled layouts, 16-bit wrap-around
// included: the one rule the layout kernel and its plain form share.
#pragma once

#include <cstdint>

#include "common/fixed_point.h"

namespace zr {

// The chroma of a horizontal pair: the 16-bit sum halved, halves rounded
// upwards (the rounding is taken in int, so it does not wrap again).
constexpr int16_t pair_average(int16_t a, int16_t b) { return i16((i16(a + b) + 1) >> 1); }

// The chroma of a 2x2 group from the 16-bit sums of its upper and lower pairs.
constexpr int16_t group_average(int16_t upper_pair, int16_t lower_pair) {
    return i16((i16(upper_pair + lower_pair) + 2) >> 2);
}

}  // namespace zr
