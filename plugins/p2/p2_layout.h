// The PIC2 file header and the list of picture blocks after it: their
// checks against the file's size, and the canvas the blocks are painted on.
#pragma once

#include <cstdint>
#include <functional>

#include "common/byte_input.h"
#include "common/plug_result.h"
#include "p2/p2_pixel.h"

namespace zr::p2 {

inline constexpr uint64_t file_header_bytes = 124;
inline constexpr uint64_t block_header_bytes = 26;
inline constexpr uint64_t probability_table_bytes = 256;  // 128 big-endian words before P2SS data

enum class BlockKind { arithmetic, run_length, raw_big_endian, raw_little_endian };

struct Block {
    BlockKind kind = BlockKind::raw_big_endian;
    uint64_t offset = 0;  // of the block header in the file
    uint64_t size = 0;    // header included
    bool transparent = false;  // pixels equal to `key` are not painted
    uint32_t key = 0;
    int32_t width = 0;
    int32_t height = 0;
    int32_t x = 0;  // canvas position of the block's top left pixel
    int32_t y = 0;

    uint64_t data_offset() const { return offset + block_header_bytes; }
    uint64_t data_bytes() const { return size - block_header_bytes; }
};

struct Layout {
    Depth depth;
    int32_t width = 0;  // of the canvas, from the header and every block
    int32_t height = 0;
    uint64_t blocks = 0;  // picture blocks; blocks of other kinds are skipped
};

// Bytes a pixel takes in a raw block of `depth` bits.
constexpr uint64_t raw_pixel_bytes(int depth) { return static_cast<uint64_t>(depth + 7) / 8; }

using BlockVisitor = std::function<PlugResult(const Block&)>;

// Reads the header and walks every block, checking each against the file
// (of `file_size` bytes), and passes each picture block to `visit` in file
// order; fills `layout`. Nothing is allocated by the size a file declares.
PlugResult walk_layout(ByteStream& in, uint64_t file_size, Layout& layout, const BlockVisitor& visit);

}  // namespace zr::p2
