// The forward DCT of many blocks, in 16-bit SIMD lanes with run-time
// dispatch, the transform pixel/fdct.h describes: every block comes out
// exactly as the plain form (tests/reference) leaves it.
#pragma once

#include <span>

#include "common/image.h"
#include "pixel/fdct.h"

namespace zr {

// Transforms each block in place, rows first, then columns. The constants
// lie in -32767..32767 (make_dct_constants gives fractions of 32768).
void fdct_blocks(std::span<Block> blocks, const DctConstants& constants);

}  // namespace zr
