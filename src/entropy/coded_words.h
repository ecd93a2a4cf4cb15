// Coded bytes eight at a time: a word's bytes in file order, and the test
// for a 0xFF byte that must be followed by a stuffed 0x00.
#pragma once

#include <bit>
#include <cstdint>

namespace zr {

// The word with its bytes swapped into (or out of) big-endian order.
inline uint64_t big_endian(uint64_t w) {
    if constexpr (std::endian::native == std::endian::little) return __builtin_bswap64(w);
    return w;
}

// Some byte of w is 0xFF: ~w has a zero byte.
inline bool has_ff_byte(uint64_t w) {
    constexpr uint64_t ones = 0x0101010101010101u;
    return ((~w - ones) & w & (ones << 7)) != 0;
}

}  // namespace zr
