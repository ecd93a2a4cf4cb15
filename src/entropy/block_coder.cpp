// Block quantization, magnitude categories and each table's symbol codes.
#include "entropy/block_coder.h"

#include <bit>
#include <cstddef>

namespace zr {

// Turns values and Huffman tables into the bits the coder puts. A value of -5 has size 3 and bits
// -6 & 7 = 2; zero has size 0 and no bits.
Magnitude magnitude_category(int16_t v) {
    const auto magnitude = static_cast<uint16_t>(v < 0 ? -v : v);
    const int size = static_cast<int>(std::bit_width(magnitude));
    const auto bits = static_cast<uint16_t>((v < 0 ? v - 1 : v) & ((1 << size) - 1));
    return {size, bits};
}

SymbolCodes symbol_codes(const HuffTable& table) {
    SymbolCodes codes;
    for (std::size_t s = 0; s < 256; ++s) {
        const uint8_t p = table.symbol_index[s];
        // Size 0 makes the mask below 0, so the code is 0 too.
        const uint8_t size = table.code_size[p];
        codes.size[s] = size;
        codes.code[s] = static_cast<uint16_t>(table.code[p] & ((1u << size) - 1));
    }
    for (uint32_t category = 0; category < 16; ++category) {
        for (uint32_t run = 0; run < 16; ++run) {
            const std::size_t s = run * 16 + category;
            const uint32_t above = uint32_t{codes.code[s]} << category;
            const auto size = static_cast<uint8_t>(codes.size[s] + category);
            for (const bool negative : {false, true}) {
                const std::size_t i = value_index(category, run, negative);
                // With code 101, category 3 and value -5, the entry is 0xFFFFFFD0; XOR with -6
                // clears the high ones and leaves 101010, the code followed by bits 010.
                codes.value_code[i] = negative ? above ^ (~0u << category) : above;
                codes.value_size[i] = size;
            }
        }
    }
    return codes;
}

}  // namespace zr
