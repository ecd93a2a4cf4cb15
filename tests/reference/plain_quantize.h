// Quantization written plainly, one coefficient at a time with a division:
// the form the reciprocal SIMD kernel (entropy/quantize_kernels.h) is held
// against.
#pragma once

#include <cstdint>

#include "common/fixed_point.h"
#include "common/image.h"

namespace zr::reference {

// x / q rounded to nearest, halves away from zero; q is a scaled quantizer.
inline int16_t quantize(int16_t x, int16_t q) {
    const int16_t half = i16(q / 2);
    // Most coefficients quantize to zero: |x| < q / 2 (q is even) needs no division.
    if (x < half && x > -half) return 0;
    return i16((x > 0 ? i16(x + half) : i16(x - half)) / q);
}

// The coefficients of one block (natural order) quantized with the scaled
// table (zigzag order), in zigzag order.
void quantize_block(const Block& natural, const QuantTable& scaled, Block& zigzag);

}  // namespace zr::reference
