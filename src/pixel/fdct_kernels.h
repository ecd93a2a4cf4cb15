// The forward DCT of many blocks, in 16-bit SIMD lanes with run-time
// dispatch, the transform pixel/fdct.h describes: every block comes out
// exactly as the plain form (tests/reference) leaves it.
#pragma once

#include <span>

#include "common/image.h"
#include "entropy/quantize_kernels.h"
#include "pixel/fdct.h"

namespace zr {

// Transforms each block in place, rows first, then columns. The constants
// lie in -32767..32767 (make_dct_constants gives fractions of 32768).
void fdct_blocks(std::span<Block> blocks, const DctConstants& constants);

// fdct_blocks and then quantize_blocks in one pass, the coefficients kept
// in registers between the two: zigzag[n] = the transform of samples[n]
// quantized with tables[n % tables.size()]. The spans have the same length;
// tables is not empty.
// Samples within a narrow range let the row pass skip its products' tie
// corrections where no tie is in reach; any range gives the same blocks.
void fdct_quantize_blocks(std::span<const Block> samples, const DctConstants& constants, SampleRange range,
                          std::span<const QuantReciprocals* const> tables, std::span<Block> zigzag);

}  // namespace zr
