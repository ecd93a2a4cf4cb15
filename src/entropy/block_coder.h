// What the coding of quantized 8x8 blocks rests on (entropy/quantize_kernels.h
// quantizes them into zigzag order): the magnitude category of a value and
// each table's symbol codes.
#pragma once

#include <array>
#include <cstddef>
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
// the code is also kept shifted up by that many bits with its length
// counting them, for the block encoder to put a value's code and its
// additional bits at once. Those are indexed by value_index(): the
// category above the zero run, so that a value's index is worked out
// before its run is known and the run only added, and a negative value's
// entry in a second half, holding ones above the code where the value less
// one, sign-extended, has them: an XOR with that value then leaves the code
// above the additional bits in either half. Index 0 is end-of-block and
// index 15 the run of sixteen zeros. Past both halves lie 64 entries of no
// bits at all, which the encoder puts when a block's values run out in
// the middle of a pair.
inline constexpr std::size_t no_value_index = 512;

struct SymbolCodes {
    std::array<uint16_t, 256> code{};
    std::array<uint8_t, 256> size{};
    std::array<uint32_t, no_value_index + 64> value_code{};  // code[s] << category, ^ (~0u << category) when negative
    std::array<uint8_t, no_value_index + 64> value_size{};   // size[s] + category
};

// The index of the value tables for a value of `category` (0..15) after
// `run` zeros (0..15), negative or not.
constexpr std::size_t value_index(uint32_t category, uint32_t run, bool negative) {
    return (negative ? 256u : 0u) + category * 16 + run;
}

SymbolCodes symbol_codes(const HuffTable& table);

}  // namespace zr
