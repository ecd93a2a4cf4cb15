// Band layout: each pixel row (two at a time for 2x2 groups) goes through the
// row layout kernel once, straight from the raster for the MCUs the image
// covers whole and from a copy with its last pixel repeated for the one it
// ends in.
#include "pixel/band_blocks.h"

#include <algorithm>
#include <cstring>

#include "pixel/colour_kernels.h"

namespace zr {

void build_band_blocks(const BandPixels& band, McuLayout layout, const ColourWeights& weights,
                       BandScratch& scratch, std::span<Block> out) {
    const McuShape shape = mcu_shape(layout);
    const auto mcu_width = static_cast<std::size_t>(shape.width);
    const auto width = static_cast<std::size_t>(band.width);
    const std::size_t whole = width / mcu_width;
    const std::size_t edge_pixels = width - whole * mcu_width;
    Block* const edge_blocks = out.data() + whole * static_cast<std::size_t>(shape.blocks);
    const int rows_per_call = layout == McuLayout::ycc_2x2 ? 2 : 1;

    const auto row_at = [&](int dy) {
        return band.first_row + static_cast<std::size_t>(std::min(dy, band.rows - 1)) * band.row_stride;
    };
    const auto edge_copy = [&](const uint8_t* row, std::array<uint8_t, 3 * 16>& to) {
        const uint8_t* from = row + 3 * whole * mcu_width;
        std::memcpy(to.data(), from, 3 * edge_pixels);
        for (std::size_t x = edge_pixels; x < mcu_width; ++x) std::memcpy(&to[3 * x], from + 3 * (edge_pixels - 1), 3);
        return to.data();
    };

    for (int dy = 0; dy < shape.height; dy += rows_per_call) {
        const uint8_t* upper = row_at(dy);
        const uint8_t* lower = rows_per_call == 2 ? row_at(dy + 1) : nullptr;
        lay_out_mcu_rows(layout, {upper, lower, whole, dy}, weights, out.data());
        if (edge_pixels != 0) {
            const uint8_t* edge_upper = edge_copy(upper, scratch.edge[0]);
            const uint8_t* edge_lower = lower != nullptr ? edge_copy(lower, scratch.edge[1]) : nullptr;
            lay_out_mcu_rows(layout, {edge_upper, edge_lower, 1, dy}, weights, edge_blocks);
        }
    }
}

}  // namespace zr
