// Block quantization, magnitude categories and each table's symbol codes.
#include "entropy/block_coder.h"

#include <bit>
#include <cstddef>

namespace zr {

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
        const uint8_t size = table.code_size[p];
        codes.size[s] = size;
        codes.code[s] = static_cast<uint16_t>(table.code[p] & ((1u << size) - 1));
        const auto category = static_cast<uint32_t>(s & 15);
        codes.code_above_bits[s] = uint32_t{codes.code[s]} << category;
        codes.size_with_bits[s] = static_cast<uint8_t>(size + category);
    }
    return codes;
}

}  // namespace zr
