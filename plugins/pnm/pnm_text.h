// The text of netpbm files, shared by the headers and the ASCII samples:
// blanks, comments and decimal digits.
#pragma once

#include <algorithm>
#include <cstdint>

#include "common/byte_input.h"

namespace zr {

// Decimal numbers saturate here, far above any valid field.
inline constexpr uint64_t number_ceiling = uint64_t{1} << 40;

constexpr bool is_digit(uint8_t c) { return c >= '0' && c <= '9'; }

// `number` with the decimal digit `c` appended, saturating at number_ceiling.
constexpr uint64_t append_digit(uint64_t number, uint8_t c) {
    return std::min<uint64_t>(number * 10 + (c - '0'), number_ceiling);
}

// Whether the byte separates header fields and text samples.
constexpr bool is_pnm_space(uint8_t c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}

// The next byte, where a comment ('#' to the end of its line) reads as one
// line end; false at the end of the data.
inline bool read_text_char(ByteStream& in, uint8_t& c) {
    if (!in.get(c)) return false;
    if (c != '#') return true;
    do {
        if (!in.get(c)) return false;
    } while (c != '\n' && c != '\r');
    c = '\n';
    return true;
}

}  // namespace zr
