// Colour conversion and chroma averaging over whole rows, in SIMD lanes with
// run-time dispatch. Every sample is exactly the one convert_ycc and
// convert_grey give for its pixel, and every average the one the MCU
// builders form, 16-bit wrap-around included.
#pragma once

#include <cstddef>
#include <cstdint>

#include "pixel/colour.h"

namespace zr {

// count pixels of R, G, B bytes into count Y, Cb and Cr samples.
void convert_ycc_pixels(const uint8_t* rgb, std::size_t count, const ColourWeights& weights, int16_t* y,
                        int16_t* cb, int16_t* cr);

// count pixels of R, G, B bytes into count luminance samples for grey output.
void convert_grey_pixels(const uint8_t* rgb, std::size_t count, const ColourWeights& weights, int16_t* y);

// out[j] = the average of in[2j] and in[2j + 1] as build_2x1_mcu rounds it,
// for j < count.
void average_chroma_pairs(const int16_t* in, std::size_t count, int16_t* out);

// out[j] = the average of the group upper[2j], upper[2j + 1], lower[2j],
// lower[2j + 1] as build_2x2_mcu rounds it, for j < count.
void average_chroma_quads(const int16_t* upper, const int16_t* lower, std::size_t count, int16_t* out);

}  // namespace zr
