// One band of the raster (one row of MCUs) turned into the 8x8 sample blocks
// of its MCUs, in McuBuffer order, with the MCU layout kernel: the blocks the
// MCU builders make for the same pixels, edges replicated the way the band
// reader replicates them.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>

#include "common/image.h"
#include "pixel/colour.h"
#include "pixel/mcu_layout.h"

namespace zr {

// The pixels of one band: rows of width pixels (R, G, B bytes), row r at
// first_row + r * row_stride. Rows below the last one given and columns
// right of the last repeat it, up to the band's whole MCUs.
struct BandPixels {
    const uint8_t* first_row = nullptr;
    std::size_t row_stride = 0;
    int16_t width = 0;  // 1..32767
    int16_t rows = 0;   // 1..MCU height
};

// The pixels of the band's last MCU when the image ends inside it, each row
// with its last pixel repeated to the MCU's width.
struct BandScratch {
    std::array<std::array<uint8_t, 3 * 16>, 16> edge{};
};

// MCUs across a band of this width.
constexpr std::size_t mcus_across_band(McuLayout layout, int16_t width) {
    const auto w = static_cast<std::size_t>(mcu_shape(layout).width);
    return (static_cast<std::size_t>(width) + w - 1) / w;
}

// Blocks of one band: MCUs across times blocks per MCU.
constexpr std::size_t band_block_count(McuLayout layout, int16_t width) {
    return mcus_across_band(layout, width) * static_cast<std::size_t>(mcu_shape(layout).blocks);
}

// Fills out[0 .. band_block_count) with the band's blocks, MCU by MCU.
void build_band_blocks(const BandPixels& band, McuLayout layout, const ColourWeights& weights,
                       BandScratch& scratch, std::span<Block> out);

}  // namespace zr
