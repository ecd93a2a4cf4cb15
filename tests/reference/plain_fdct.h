// The forward DCT in its plain forms, the ones the SIMD kernel
// (pixel/fdct_kernels.h) is held against: one 8-point transform after
// another, and eight of them side by side in arrays of lanes.
#pragma once

#include "common/image.h"
#include "pixel/fdct.h"

namespace zr::reference {

// 8-point transform of b[start], b[start + stride], ..., b[start + 7 stride].
void fdct_8(Block& b, int start, int stride, const DctConstants& c);

// Rows first, then columns: the rounding order is part of the output. Eight
// rows (then columns) at a time, in arrays the compiler can keep in vector
// registers.
void fdct_block(Block& b, const DctConstants& c);

// The same transform, one fdct_8 after another.
void fdct_block_plain(Block& b, const DctConstants& c);

}  // namespace zr::reference
