// What the coding of quantized 8x8 blocks rests on: quantization into
// zigzag order, the magnitude category of a value and each table's symbol
// codes.
#pragma once

#include <array>
#include <cstdint>

#include "common/fixed_point.h"
#include "common/image.h"

namespace zr {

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

// Category (number of significant bits of |v|) and the additional bits of a
// nonzero value: the low size bits of v, or of v - 1 when v is negative.
struct Magnitude {
    int size;
    uint16_t bits;
};

Magnitude magnitude_category(int16_t v);

// The code of every symbol of one table, looked up as the table's
// positions give them (a symbol the table lacks gets position 0's code),
// each code masked to its length. The scalar and the SIMD coder share it.
struct SymbolCodes {
    std::array<uint16_t, 256> code{};
    std::array<uint8_t, 256> size{};
};

SymbolCodes symbol_codes(const HuffTable& table);

}  // namespace zr
