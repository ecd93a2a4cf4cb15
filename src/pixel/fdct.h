// Fixed-point 8x8 forward DCT, in place. Coefficients come out at the scale
// of the samples (1/16 of a level).
#pragma once

#include <cstdint>

#include "common/image.h"

namespace zr {

// Cosines and sines of the butterfly, fractions scaled by 32768.
struct DctConstants {
    int16_t cos1;
    int16_t cos2;
    int16_t cos3;
    int16_t cos4;
    int16_t sin1;
    int16_t sin2;
    int16_t sin3;
    int16_t rsqrt2;
};

// Computed once per run, before the first block.
DctConstants make_dct_constants();

// 8-point transform of b[start], b[start + stride], ..., b[start + 7 stride].
void fdct_8(Block& b, int start, int stride, const DctConstants& c);

// Rows first, then columns: the rounding order is part of the output.
void fdct_block(Block& b, const DctConstants& c);

// The same transform as fdct_block, one fdct_8 after another: the plain form
// that the faster one is checked against.
void fdct_block_reference(Block& b, const DctConstants& c);

}  // namespace zr
