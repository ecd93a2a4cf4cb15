// BMP files written byte by byte for the tests, in every header version,
// depth and layout the converter reads.
#pragma once

#include <array>
#include <cstdint>
#include <vector>

#include "support.h"

namespace zr::test {

using Rgb = std::array<uint8_t, 3>;

struct BmpLayout {
    uint32_t header_size = 40;  // 12, 16..64 (OS/2 2.x), 40, 52, 56, 108, 124
    uint16_t bit_count = 24;
    uint32_t compression = 0;   // 0 none, 1 RLE8, 2 RLE4, 3 bit fields, 6 with alpha
    bool top_down = false;
    std::array<uint32_t, 4> masks{};  // red, green, blue, alpha
    std::vector<Rgb> palette;
    uint32_t colours_used = 0;
};

// Field offsets in the file, for tests that break one.
inline constexpr std::size_t bmp_pixel_offset_at = 10;
inline constexpr std::size_t bmp_header_size_at = 14;
inline constexpr std::size_t bmp_width_at = 18;
inline constexpr std::size_t bmp_height_at = 22;
inline constexpr std::size_t bmp_bit_count_at = 28;
inline constexpr std::size_t bmp_compression_at = 30;

// A BMP of the given layout. `pixels` holds one value per pixel, top row
// first: the palette index up to 8 bits, 0xRRGGBB for 24 bits, the stored
// pixel value for 16 and 32 bits. Rows go into the file in stored order.
Bytes make_bmp(const BmpLayout& layout, int32_t width, int32_t height,
               const std::vector<uint32_t>& pixels);

// The same headers around pixel data given as is (run-length streams).
Bytes make_bmp_with_data(const BmpLayout& layout, int32_t width, int32_t height,
                         const Bytes& data);

// Run-length codes for palette indices (top row first), rows bottom-up:
// runs of three or more equal pixels become runs, the rest literal groups
// (a group of one or two as runs), each row ends with end of line and the
// last with end of bitmap.
Bytes rle_encode(const std::vector<uint32_t>& indices, int32_t width, int32_t height, bool rle4);

void put_le32(Bytes& bytes, std::size_t at, uint32_t value);
void put_le16(Bytes& bytes, std::size_t at, uint16_t value);

}  // namespace zr::test
