// The BMP file and bitmap headers, the bit-field masks and the palette, read
// into one record that says how the pixel data is laid out.
#pragma once

#include <array>
#include <cstdint>
#include <vector>

#include "common/byte_input.h"
#include "common/plug_result.h"

namespace zr {

enum class BmpCompression { none, rle8, rle4, bit_fields };

// One colour channel of a 16- or 32-bit pixel: (pixel & mask) >> shift holds
// `bits` bits. A channel with no bits is absent.
struct BmpChannel {
    uint32_t mask = 0;
    int shift = 0;
    int bits = 0;
};

struct BmpHeader {
    uint32_t pixel_offset = 0;  // where the pixel data starts in the file
    uint32_t header_size = 0;   // 12 (OS/2 1.x), 16..64 (OS/2 2.x), 40, 52, 56, 108, 124
    int32_t width = 0;
    int32_t height = 0;         // rows, always positive
    bool top_down = false;      // first stored row is the top one
    int bit_count = 0;          // 1, 4, 8, 16, 24 or 32
    BmpCompression compression = BmpCompression::none;
    std::array<BmpChannel, 4> channels{};  // red, green, blue, alpha (16 and 32 bits)
    std::vector<std::array<uint8_t, 3>> palette;  // R, G, B per entry
};

// Bytes per stored row: rows are padded to a multiple of four bytes.
uint64_t bmp_row_stride(int32_t width, int bit_count);

// Reads everything up to the pixel data and checks it for consistency; the
// size is checked against the .DJP limits too.
PlugResult read_bmp_header(ByteStream& in, BmpHeader& header);

}  // namespace zr
