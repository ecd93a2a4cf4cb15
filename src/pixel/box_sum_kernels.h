// The thumbnail's box filter kernel: each byte of a row divided by the box
// size and added to its column's sum, in SIMD lanes with run-time dispatch.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

namespace zr {

// Division of a byte by the box size d as one high product:
// floor(s / d) = (s * multiplier) >> 16 for every byte s when
// multiplier = ceil(2^16 / d) and 2 <= d <= 255. With m d = 2^16 + e,
// 0 <= e < d, the product overshoots s / d by s e / (2^16 d) < 1/256, less
// than the 1/d that the fraction of s / d stays below the next integer.
// d = 1 keeps the byte; from 256 on every quotient is 0.
struct ByteDivisor {
    enum class Kind : uint8_t { keep, multiply, zero };
    Kind kind = Kind::keep;
    uint16_t multiplier = 0;
};

ByteDivisor make_byte_divisor(int32_t divisor);

// sums[i] += rows[r * stride + i] / divisor for each i below sums.size()
// and each of the `rows` rows, the rows stride bytes apart. The caller
// keeps each sum within 16 bits: d rows of quotients by d add up to at most
// 255.
void add_divided_rows(const uint8_t* rows, std::size_t stride, int32_t row_count, const ByteDivisor& divisor,
                      std::span<uint16_t> sums);

}  // namespace zr
