// Quantization of whole blocks by reciprocal multiplication, in SIMD lanes
// with run-time dispatch: every value is x / q rounded to nearest, halves
// away from zero (the plain division, y / q with y = x + q/2 toward x's
// sign in 16 bits, truncated), and the blocks come out in zigzag order,
// ready for the coder.
#pragma once

#include <array>
#include <cstdint>
#include <span>

#include "common/image.h"

namespace zr {

// One scaled quantization table prepared for the kernel, in natural order.
// Dividing by q: y = x + q/2 (toward x's sign, wrapped to 16 bits, as the
// plain division adds it), then |y| / q = (|y| / 2) / (q / 2) by two high
// products: by a multiplier and by the power of two that shifts right.
struct QuantReciprocals {
    std::array<int16_t, 64> half{};        // q / 2
    std::array<uint16_t, 64> multiplier{};  // ceil(2^(15 + l) / (q / 2)), 2^(l-1) < q / 2 <= 2^l
    std::array<uint16_t, 64> shift{};       // 2^(17 - l)
};

// The table's quantizers are in zigzag order, scaled (16 x the table values)
// and even, 6..32766; the scaled tables hold 16..4080.
QuantReciprocals make_quant_reciprocals(const QuantTable& scaled);

// zigzag[n] = natural[n] quantized with tables[n % tables.size()], in zigzag
// order: the blocks of a band of MCUs with the tables of one MCU's blocks.
// The spans have the same length; tables is not empty.
void quantize_blocks(std::span<const Block> natural, std::span<const QuantReciprocals* const> tables,
                     std::span<Block> zigzag);

}  // namespace zr
