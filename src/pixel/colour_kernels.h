// Colour conversion, chroma averaging and the cut into blocks, in one pass
// over the pixels of whole MCUs, in SIMD lanes with run-time dispatch. Every
// sample is exactly the one the plain per-pixel conversion gives for its
// pixel, and every average the one pixel/chroma_average.h forms, 16-bit
// wrap-around included (the plain forms are in tests/reference).
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

#include "common/image.h"
#include "pixel/colour.h"
#include "pixel/fdct.h"
#include "pixel/mcu_layout.h"

namespace zr {

// The pixels of a run of MCUs: rows[dy] is pixel row dy of the MCUs, for dy
// below the MCU's height, each mcus MCUs wide (R, G, B bytes).
struct McuPixelRows {
    std::array<const uint8_t*, 16> rows{};
    std::size_t mcus = 0;
};

// Converts the pixels and writes the blocks of the MCUs to out[0 ..], blocks
// per MCU of the layout, in McuBuffer order, MCU after MCU.
void lay_out_mcus(McuLayout layout, const McuPixelRows& pixels, const ColourWeights& weights, Block* out);

// The range the samples of the layout lie in under these weights, each end
// reached by some pixel where the luminance weights are not negative (the
// whole 16-bit range where they are, or where chroma sums may wrap).
SampleRange layout_sample_range(McuLayout layout, const ColourWeights& weights);

}  // namespace zr
