// What the coder needs to know of a quantized block in zigzag order: which
// coefficients are not zero, and each one's category and additional bits,
// found for the whole block at once in SIMD lanes (coefficient_scan-inl.h,
// inside each target's kernel).
#pragma once

#include <array>
#include <cstdint>

#include "common/image.h"

namespace zr {

struct BlockScan {
    uint64_t nonzero = 0;            // bit k: coefficient k is not zero
    std::array<uint8_t, 64> size{};  // magnitude_category(coefficient k).size
    std::array<uint16_t, 64> bits{};  // magnitude_category(coefficient k).bits
};

}  // namespace zr
