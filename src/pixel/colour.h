// Colour conversion's weights: input bytes become level-shifted Y, Cb, Cr
// samples in 16-bit fixed point (1/16 of a level), each term of the
// luminance rounded on its own and the chroma taken from the unshifted
// luminance (pixel/colour_kernels.h converts).
#pragma once

#include <cstdint>

namespace zr {

// The conversion's fractions scaled by 32768. The three luminance weights
// add up to 32769.
struct ColourWeights {
    int16_t r;
    int16_t g;
    int16_t b;
    int16_t cb;
    int16_t cr;
};

// Computed once per run, before the first pixel.
ColourWeights make_colour_weights();

}  // namespace zr
