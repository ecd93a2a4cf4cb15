// Fixed-point 8x8 forward DCT, in place on the blocks of the current MCU.
// Coefficients come out at the scale of the samples (1/16 of a level).
#pragma once

#include <cstdint>

#include "common/image.h"

namespace zr {

// Cosines and sines of the butterfly, fractions scaled by 32768.
inline int16_t dct_cos1 = 0;
inline int16_t dct_cos2 = 0;
inline int16_t dct_cos3 = 0;
inline int16_t dct_cos4 = 0;
inline int16_t dct_sin1 = 0;
inline int16_t dct_sin2 = 0;
inline int16_t dct_sin3 = 0;
inline int16_t dct_rsqrt2 = 0;

// The same constants as one read-only record, for the kernels that take
// their constants as a parameter.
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

DctConstants make_dct_constants();

// Computes the constants; once, before the first block.
void init_dct_constants();

// 8-point transform of b[start], b[start + stride], ..., b[start + 7 stride].
void fdct_8(Block& b, int start, int stride);

// Rows first, then columns: the rounding order is part of the output.
void fdct_block(Block& b);

// The same transform as fdct_block, one fdct_8 after another: the plain form
// that the faster one is checked against.
void fdct_block_reference(Block& b);

// Blocks 0 .. mcu.blocks_per_mcu - 1 of the current MCU.
void fdct_mcu();

}  // namespace zr
