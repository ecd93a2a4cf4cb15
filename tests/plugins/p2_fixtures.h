// PIC2 files written for the tests: the header and block list around raw
// (P2BM, P2BI) pixel data or any data given, and a P2SS coder with chains
// and caches, so that decoding can be checked against the picture it coded.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "support.h"

namespace zr::test {

// Field offsets, for tests that break one: in the file header, then in a
// block's header from its start (the first block starts at 124 when the
// file has no comment).
inline constexpr std::size_t p2_first_block_at = 106;
inline constexpr std::size_t p2_depth_at = 110;
inline constexpr std::size_t p2_width_at = 116;
inline constexpr std::size_t p2_height_at = 118;
inline constexpr std::size_t p2_header_bytes = 124;
inline constexpr std::size_t p2_block_size_at = 4;
inline constexpr std::size_t p2_block_width_at = 10;
inline constexpr std::size_t p2_block_height_at = 12;
inline constexpr std::size_t p2_block_x_at = 14;
inline constexpr std::size_t p2_block_y_at = 16;

struct P2Block {
    std::string id = "P2BM";
    int32_t width = 0;
    int32_t height = 0;
    int32_t x = 0;
    int32_t y = 0;
    bool transparent = false;
    uint32_t key = 0;  // packed R, G, B
    Bytes data;        // after the 26-byte block header
};

// A file of `depth` bits whose header declares width x height, with the
// blocks in order and the end marker.
Bytes make_p2(int depth, int32_t width, int32_t height, const std::vector<P2Block>& blocks);

// Raw pixel data of packed values (R << 2cb | G << cb | B), in the layout
// of P2BM (big-endian words) or P2BI (little-endian).
Bytes p2_raw_data(int depth, const std::vector<uint32_t>& packed, bool little_endian);

// A P2SS block's data (probability table and arithmetic-coded stream) for
// the picture of packed values, width x height, row by row.
Bytes p2_arithmetic_data(int depth, int32_t width, int32_t height, const std::vector<uint32_t>& packed);

// Packed values from 8-bit RGB, each sample cut to its top cb bits; and the
// 8-bit RGB the converter makes of them.
std::vector<uint32_t> p2_pack(int depth, const Bytes& rgb);
Bytes p2_widened(int depth, const std::vector<uint32_t>& packed);

void put_be16(Bytes& bytes, std::size_t at, uint32_t value);
void put_be32(Bytes& bytes, std::size_t at, uint32_t value);

}  // namespace zr::test
