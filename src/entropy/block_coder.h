// Baseline Huffman coding of quantized 8x8 blocks: quantization into zigzag
// order, DC differences and AC run-lengths, or, in the counting pass, only
// the symbol counts.
#pragma once

#include <array>
#include <cstdint>

#include "common/fixed_point.h"
#include "common/image.h"
#include "entropy/bit_sink.h"

namespace zr {

// x / q rounded to nearest, halves away from zero; q is a scaled quantizer.
inline int16_t quantize(int16_t x, int16_t q) {
    const int16_t half = i16(q / 2);
    // Most coefficients quantize to zero: |x| < q / 2 (q is even) needs no division.
    if (x < half && x > -half) return 0;
    return i16((x > 0 ? i16(x + half) : i16(x - half)) / q);
}

// A scaled table prepared for quantizing without a division: per zigzag
// position, q / 2 and floor(2^32 / q) + 1. For every 16-bit dividend and
// every q the tables hold (16..4080), the high half of the product is the
// quotient exactly.
struct QuantDivisors {
    std::array<int16_t, 64> half{};
    std::array<uint32_t, 64> reciprocal{};
};

QuantDivisors quant_divisors(const QuantTable& scaled);

// quantize(x, q) with q's divisors: x is moved half a step away from zero
// (wrapping in 16 bits as quantize does), then its magnitude is divided.
// Values inside the zero zone come out 0 without the early return.
inline int16_t quantize_by(int16_t x, int16_t half, uint32_t reciprocal) {
    const int16_t y = x > 0 ? i16(x + half) : i16(x - half);
    const auto magnitude = static_cast<uint32_t>(y < 0 ? -int32_t{y} : int32_t{y});
    const auto quotient = static_cast<int32_t>((uint64_t{magnitude} * reciprocal) >> 32);
    return i16(y < 0 ? -quotient : quotient);
}

// The coefficients of one block (natural order) quantized with the scaled
// table (zigzag order), in zigzag order.
void quantize_block(const Block& natural, const QuantTable& scaled, Block& zigzag);

// The same with the table's divisors.
void quantize_block(const Block& natural, const QuantDivisors& divisors, Block& zigzag);

// Category (number of significant bits of |v|) and the additional bits of a
// nonzero value: the low size bits of v, or of v - 1 when v is negative.
struct Magnitude {
    int size;
    uint16_t bits;
};

Magnitude magnitude_category(int16_t v);

// The code of every symbol of one table, looked up as the table's
// positions give them (a symbol the table lacks gets position 0's code).
struct SymbolCodes {
    std::array<uint16_t, 256> code{};
    std::array<uint8_t, 256> size{};
};

SymbolCodes symbol_codes(const HuffTable& table);

// Codes one quantized block (zigzag order) against the DC predictor of its
// component, which then holds the block's DC.
void code_block(const Block& zigzag, int16_t& predictor, const SymbolCodes& dc, const SymbolCodes& ac,
                BitSink& out);

// Counts the symbols code_block would code.
void count_block(const Block& zigzag, int16_t& predictor, SymbolCounts& dc, SymbolCounts& ac);

}  // namespace zr
