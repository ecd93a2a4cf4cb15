// Band layout: the MCUs the image covers whole go through the MCU layout
// kernel straight from the raster, the one it ends in from a copy with each
// row's last pixel repeated; rows below the last one given repeat it.
#include "pixel/band_blocks.h"

#include <algorithm>
#include <cstring>

#include "pixel/colour_kernels.h"

namespace zr {

void build_band_blocks(const BandPixels& band, McuLayout layout, const ColourWeights& weights,
                       BandScratch& scratch, std::span<Block> out) {
    const McuShape shape = mcu_shape(layout);
    const auto mcu_width = static_cast<std::size_t>(shape.width);
    const auto height = static_cast<std::size_t>(shape.height);
    const auto width = static_cast<std::size_t>(band.width);
    const std::size_t whole = width / mcu_width;
    const std::size_t edge_pixels = width - whole * mcu_width;

    McuPixelRows pixels;
    pixels.mcus = whole;
    for (std::size_t dy = 0; dy < height; ++dy) {
        const auto row = std::min<std::size_t>(dy, static_cast<std::size_t>(band.rows - 1));
        pixels.rows[dy] = band.first_row + row * band.row_stride;
    }
    lay_out_mcus(layout, pixels, weights, out.data());
    if (edge_pixels == 0) return;

    McuPixelRows edge;
    edge.mcus = 1;
    for (std::size_t dy = 0; dy < height; ++dy) {
        const uint8_t* from = pixels.rows[dy] + 3 * whole * mcu_width;
        uint8_t* to = scratch.edge[dy].data();
        std::memcpy(to, from, 3 * edge_pixels);
        for (std::size_t x = edge_pixels; x < mcu_width; ++x) std::memcpy(to + 3 * x, from + 3 * (edge_pixels - 1), 3);
        edge.rows[dy] = to;
    }
    lay_out_mcus(layout, edge, weights, out.data() + whole * static_cast<std::size_t>(shape.blocks));
}

}  // namespace zr
