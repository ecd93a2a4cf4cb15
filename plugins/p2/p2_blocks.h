// Decoding of one PIC2 block into rows of packed pixel values, top row
// first; every block starts from a fresh model.
#pragma once

#include <cstdint>
#include <span>

#include "common/byte_input.h"
#include "common/plug_result.h"
#include "p2/p2_layout.h"
#include "p2/p2_pixel.h"

namespace zr::p2 {

class BlockRows {
public:
    virtual ~BlockRows() = default;
    // Row y of the block, block.width packed values.
    virtual PlugResult row(int32_t y, std::span<const uint32_t> pixels) = 0;
};

// Decodes rows 0 to rows - 1 of `block` (rows <= block.height) from `in`.
PlugResult decode_block(ByteStream& in, const Block& block, const Depth& depth, int32_t rows, BlockRows& out);

// The kinds, for decode_block.
PlugResult decode_arithmetic(ByteStream& in, const Block& block, const Depth& depth, int32_t rows, BlockRows& out);
PlugResult decode_run_length(ByteStream& in, const Block& block, const Depth& depth, int32_t rows, BlockRows& out);
PlugResult decode_raw(ByteStream& in, const Block& block, const Depth& depth, int32_t rows, BlockRows& out);

// The failure of a block whose data ran out.
PlugResult data_ran_out(const Block& block, int32_t row);

}  // namespace zr::p2
