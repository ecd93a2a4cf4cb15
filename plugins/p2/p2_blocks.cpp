// The choice of decoder by block kind, and the failure they share.
#include "p2/p2_blocks.h"

#include <string>

namespace zr::p2 {

PlugResult decode_block(ByteStream& in, const Block& block, const Depth& depth, int32_t rows, BlockRows& out) {
    // Both raw kinds leave the switch for decode_raw, which looks at block.kind again to choose
    // the byte order.
    switch (block.kind) {
        case BlockKind::arithmetic: return decode_arithmetic(in, block, depth, rows, out);
        case BlockKind::run_length: return decode_run_length(in, block, depth, rows, out);
        case BlockKind::raw_big_endian:
        case BlockKind::raw_little_endian: break;
    }
    return decode_raw(in, block, depth, rows, out);
}

// The row counts from the block's top; the raw and run-length decoders also pass 0 when seeking to
// the data fails.
PlugResult data_ran_out(const Block& block, int32_t row) {
    return plug_fail(PlugError::truncated, "block at " + std::to_string(block.offset) + ", row " + std::to_string(row));
}

}  // namespace zr::p2
