// The constants of the fixed-point 8x8 forward DCT (pixel/fdct_kernels.h
// runs it): an even/odd butterfly with plane rotations, 16-bit arithmetic
// throughout, every product rounded on its own, rows first, then columns.
// Coefficients come out at the scale of the samples (1/16 of a level).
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

// Bounds every sample of a run of blocks lies within: the whole 16-bit
// range unless the layout knows better.
struct SampleRange {
    int16_t lowest = INT16_MIN;
    int16_t highest = INT16_MAX;
};

}  // namespace zr
