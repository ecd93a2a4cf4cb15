// Colour conversion, chroma averaging and the cut into block rows, in one
// pass over pixel rows, in SIMD lanes with run-time dispatch. Every sample
// is exactly the one convert_ycc and convert_grey give for its pixel, and
// every average the one the MCU builders form, 16-bit wrap-around included.
#pragma once

#include <cstddef>
#include <cstdint>

#include "common/image.h"
#include "pixel/colour.h"
#include "pixel/mcu_layout.h"

namespace zr {

// The pixel rows of one call: mcus whole MCUs wide (R, G, B bytes). upper is
// the row at height dy within the MCU; lower, for the 2x2 layout only, the
// row below it (dy even).
struct McuPixelRows {
    const uint8_t* upper = nullptr;
    const uint8_t* lower = nullptr;
    std::size_t mcus = 0;
    int dy = 0;  // 0..MCU height - 1
};

// Converts the rows and puts their samples into the rows of the blocks of
// MCUs out[0 ..] (blocks per MCU of the layout, in McuBuffer order) that
// they cover: luminance at row dy % 8 (and dy % 8 + 1) of its block, chroma
// at row dy of its block, or dy / 2 of it when averaged over 2x2 groups.
// Nothing else of the blocks is written.
void lay_out_mcu_rows(McuLayout layout, const McuPixelRows& rows, const ColourWeights& weights, Block* out);

}  // namespace zr
