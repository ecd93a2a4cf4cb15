// What the coding of quantized 8x8 blocks rests on (entropy/quantize_kernels.h
// quantizes them into zigzag order): the magnitude category of a value and
// each table's symbol codes.
#pragma once

#include <array>
#include <cstdint>

#include "common/fixed_point.h"
#include "common/image.h"

namespace zr {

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
// An AC symbol's low four bits are the category of the value it heads, so
// the code can also be kept shifted up by that many bits with its length
// counting them: the block encoder then puts a value's code and its
// additional bits with one lookup and an OR.
struct SymbolCodes {
    std::array<uint16_t, 256> code{};
    std::array<uint8_t, 256> size{};
    std::array<uint32_t, 256> code_above_bits{};  // code[s] << (s & 15)
    std::array<uint8_t, 256> size_with_bits{};    // size[s] + (s & 15)
};

SymbolCodes symbol_codes(const HuffTable& table);

}  // namespace zr
