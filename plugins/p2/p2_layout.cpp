// Header fields, the block walk and the canvas size. The header's own size
// may be too small (a saver appending blocks can forget to raise it), so the
// canvas covers every block as well.
#include "p2/p2_layout.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <string>

#include "common/row_sink.h"

namespace zr::p2 {

namespace {

uint32_t be16(const uint8_t* p) { return static_cast<uint32_t>(p[0] << 8 | p[1]); }
// The cast through int16_t brings the sign back: bytes FF FE give 65534 from be16 and -2 here.
int32_t be16s(const uint8_t* p) { return static_cast<int16_t>(be16(p)); }
uint32_t be32(const uint8_t* p) { return be16(p) << 16 | be16(p + 2); }

std::string at(uint64_t offset) { return "block at " + std::to_string(offset); }

// Needs offset < file_size, which the caller's loop ensures. Success with picture left false means
// a block to step over; next is set for it all the same.
PlugResult read_block(ByteStream& in, uint64_t offset, uint64_t file_size, const Depth& depth, Block& block,
                      bool& picture, uint64_t& next) {
    picture = false;
    std::array<uint8_t, block_header_bytes> h{};
    const uint64_t left = file_size - offset;
    // The last block may be shorter than a picture header, so only what is left is read and the
    // rest of h stays zero. With 12 bytes left, have is 12, enough for an id and a size.
    const std::size_t have = static_cast<std::size_t>(std::min<uint64_t>(left, h.size()));
    if (!in.seek(offset) || !in.read(std::span<uint8_t>(h.data(), have))) return plug_fail(PlugError::truncated);
    if (have < 8) return plug_fail(PlugError::truncated, at(offset));
    block.offset = offset;
    block.size = be32(h.data() + 4);
    // The size counts its own 8 bytes of id and length. A size of 0 let through would make next
    // equal offset, and the walk would never end.
    if (block.size < 8) return plug_fail(PlugError::bad_header, at(offset) + ": size " + std::to_string(block.size));
    // Holding size to what is left keeps next within file_size, so the sum below cannot wrap.
    if (block.size > left) {
        return plug_fail(PlugError::truncated, at(offset) + " declares " + std::to_string(block.size) +
                                                   " bytes, the file has " + std::to_string(left) + " from there");
    }
    next = offset + block.size;
    if (std::memcmp(h.data(), "P2SS", 4) == 0) {
        block.kind = BlockKind::arithmetic;
    } else if (std::memcmp(h.data(), "P2SF", 4) == 0) {
        block.kind = BlockKind::run_length;
    } else if (std::memcmp(h.data(), "P2BM", 4) == 0) {
        block.kind = BlockKind::raw_big_endian;
    } else if (std::memcmp(h.data(), "P2BI", 4) == 0) {
        block.kind = BlockKind::raw_little_endian;
    } else {
        return {};  // a kind of block this reader does not know: skipped
    }
    picture = true;
    // Asked of picture kinds only, as others may be shorter. Block::data_bytes() subtracts the
    // header size and would wrap below it.
    if (block.size < block_header_bytes) {
        return plug_fail(PlugError::bad_header, at(offset) + ": size " + std::to_string(block.size));
    }
    block.transparent = (be16(h.data() + 8) & 1u) != 0;
    block.width = be16s(h.data() + 10);
    block.height = be16s(h.data() + 12);
    block.x = be16s(h.data() + 14);
    block.y = be16s(h.data() + 16);
    block.key = be32(h.data() + 18);  // compared whole: a key past the depth matches no pixel
    if (block.width < 1 || block.height < 1) {
        return plug_fail(PlugError::bad_size,
                         at(offset) + ": " + std::to_string(block.width) + " x " + std::to_string(block.height));
    }
    // Raw blocks have a size known in advance: 10 x 4 pixels at depth 15 take 2 bytes each, so 26
    // + 80 = 106 bytes. For the coded kinds this is only a lower bound, and their decoders find
    // out whether the data lasts.
    uint64_t needed = block_header_bytes;
    if (block.kind == BlockKind::arithmetic) needed += probability_table_bytes;
    if (block.kind == BlockKind::raw_big_endian || block.kind == BlockKind::raw_little_endian) {
        needed += static_cast<uint64_t>(block.width) * static_cast<uint64_t>(block.height) *
                  raw_pixel_bytes(depth.bits);
    }
    if (block.size < needed) {
        return plug_fail(PlugError::truncated, at(offset) + " of " + std::to_string(block.width) + " x " +
                                                   std::to_string(block.height) + " needs " +
                                                   std::to_string(needed) + " bytes, it has " +
                                                   std::to_string(block.size));
    }
    return {};
}

}  // namespace

// The canvas size is stored in layout only after the last block, so a visitor that needs it must
// take it from an earlier walk. The visitor may move the stream, since each turn of the loop seeks
// to its own offset.
PlugResult walk_layout(ByteStream& in, uint64_t file_size, Layout& layout, const BlockVisitor& visit) {
    std::array<uint8_t, file_header_bytes> h{};
    // Only the id is read at first, so that a short file of another format is reported as bad
    // magic and not as a truncated header.
    if (!in.seek(0) || !in.read(std::span<uint8_t>(h.data(), 4)) || std::memcmp(h.data(), "P2DT", 4) != 0) {
        return plug_fail(PlugError::bad_magic);
    }
    if (!in.read(std::span<uint8_t>(h.data() + 4, h.size() - 4))) return plug_fail(PlugError::truncated, "header");
    const uint64_t first_block = be32(h.data() + 106);
    const int32_t depth = be16s(h.data() + 110);
    // Tested before the general rule, which would call 8 a bad header because it is no multiple of
    // 3.
    if (depth == 8) return plug_fail(PlugError::unsupported, "8-bit palette image");
    // At most 24 bits means at most 8 a component, so every sample fits the 256 entries of
    // WidenTable.
    if (depth < 3 || depth > 24 || depth % 3 != 0) {
        return plug_fail(PlugError::bad_header, "depth " + std::to_string(depth));
    }
    if (first_block < file_header_bytes) {
        return plug_fail(PlugError::bad_header, "first block at " + std::to_string(first_block));
    }
    layout = Layout{};
    layout.depth = make_depth(depth);
    int64_t width = be16s(h.data() + 116);
    int64_t height = be16s(h.data() + 118);

    // A first block exactly at the file's end passes here; the loop then finds nothing and the
    // file fails for having no picture block.
    if (first_block > file_size) {
        return plug_fail(PlugError::truncated, "the first block is at " + std::to_string(first_block) +
                                                   ", the file has " + std::to_string(file_size) + " bytes");
    }
    uint64_t offset = first_block;
    while (offset < file_size) {
        // The list ends at a block whose first id byte is zero, or with the file.
        uint8_t first = 0;
        if (!in.seek(offset) || !in.get(first)) return plug_fail(PlugError::truncated);
        if (first == 0) break;
        Block block;
        bool picture = false;
        uint64_t next = 0;
        if (PlugResult r = read_block(in, offset, file_size, layout.depth, block, picture, next); !r.ok()) return r;
        // Moved on before the picture test, so that skipped blocks advance the walk too.
        offset = next;
        if (!picture) continue;
        ++layout.blocks;
        // The right edge counts, not the width: a header width of 640 with a 100 wide block at x
        // 600 gives 700, while the same block at x -20 reaches only 80.
        width = std::max<int64_t>(width, int64_t{block.x} + block.width);
        height = std::max<int64_t>(height, int64_t{block.y} + block.height);
        if (visit) {
            if (PlugResult r = visit(block); !r.ok()) return r;
        }
    }
    if (layout.blocks == 0) return plug_fail(PlugError::bad_header, "no picture block");
    // Checked after the loop because any block can still raise the sizes. Each is at most 32767 +
    // 32767, so the casts below lose nothing.
    if (PlugResult r = check_dimensions(width, height); !r.ok()) return r;
    layout.width = static_cast<int32_t>(width);
    layout.height = static_cast<int32_t>(height);
    return {};
}

}  // namespace zr::p2
