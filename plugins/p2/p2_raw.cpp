// P2BM and P2BI blocks: W x H pixels in row order, 1, 2 or 3 bytes each.
// The 15-bit word is laid out G, R, B, then one bit the reader ignores.
#include <vector>

#include "p2/p2_blocks.h"

namespace zr::p2 {

PlugResult decode_raw(ByteStream& in, const Block& block, const Depth& depth, int32_t rows, BlockRows& out) {
    const auto width = static_cast<std::size_t>(block.width);
    const auto bytes = static_cast<std::size_t>(raw_pixel_bytes(depth.bits));
    const bool little = block.kind == BlockKind::raw_little_endian;
    const uint32_t mask = (uint32_t{1} << depth.bits) - 1;
    std::vector<uint8_t> raw(width * bytes);
    std::vector<uint32_t> pixels(width);
    if (!in.seek(block.data_offset())) return data_ran_out(block, 0);
    for (int32_t y = 0; y < rows; ++y) {
        if (!in.read(raw)) return data_ran_out(block, y);
        for (std::size_t x = 0; x < width; ++x) {
            const uint8_t* p = &raw[x * bytes];
            uint32_t v = 0;
            if (bytes == 1) {
                v = p[0];
            } else if (bytes == 2) {
                v = little ? static_cast<uint32_t>(p[1] << 8 | p[0]) : static_cast<uint32_t>(p[0] << 8 | p[1]);
                if (depth.bits == 15) v = pack((v >> 6) & 31, v >> 11, (v >> 1) & 31, depth);
            } else {
                v = static_cast<uint32_t>(p[0] << 16 | p[1] << 8 | p[2]);
            }
            pixels[x] = v & mask;
        }
        if (PlugResult r = out.row(y, pixels); !r.ok()) return r;
    }
    return {};
}

}  // namespace zr::p2
