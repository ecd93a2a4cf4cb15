// Band layout: each pixel row is converted whole, its last sample repeated to
// the band's width, chroma averaged over pairs or 2x2 groups, and the rows
// cut into the 8-sample rows of the blocks.
#include "pixel/band_blocks.h"

#include <algorithm>
#include <array>
#include <cstring>

#include "pixel/colour_kernels.h"

namespace zr {
namespace {

void repeat_last(std::vector<int16_t>& row, std::size_t width) {
    std::fill(row.begin() + static_cast<std::ptrdiff_t>(width), row.end(), row[width - 1]);
}

// Copies 8-sample piece k of a row into row r of block b of MCU k / per_mcu;
// with two pieces per MCU the second goes to block b + 1.
struct BlockRows {
    std::span<Block> blocks;
    std::size_t blocks_per_mcu;

    void store(const std::vector<int16_t>& row, std::size_t pieces, std::size_t pieces_per_mcu, std::size_t block,
               std::size_t r) const {
        for (std::size_t k = 0; k < pieces; ++k) {
            Block& target = blocks[(k / pieces_per_mcu) * blocks_per_mcu + block + k % pieces_per_mcu];
            std::memcpy(&target[8 * r], &row[8 * k], 8 * sizeof(int16_t));
        }
    }
};

}  // namespace

void build_band_blocks(const BandPixels& band, McuLayout layout, const ColourWeights& weights,
                       BandScratch& scratch, std::span<Block> out) {
    const McuShape shape = mcu_shape(layout);
    const std::size_t across = mcus_across_band(layout, band.width);
    const std::size_t luma_pieces = across * static_cast<std::size_t>(shape.width) / 8;
    const std::size_t padded = 8 * luma_pieces;
    const auto width = static_cast<std::size_t>(band.width);
    const BlockRows rows{out, static_cast<std::size_t>(shape.blocks)};

    scratch.y.resize(padded);
    for (std::size_t i = 0; i < 2; ++i) {
        scratch.cb[i].resize(padded);
        scratch.cr[i].resize(padded);
    }
    scratch.cb_average.resize(8 * across);
    scratch.cr_average.resize(8 * across);

    for (int dy = 0; dy < shape.height; ++dy) {
        const std::size_t source_row = static_cast<std::size_t>(std::min(dy, band.rows - 1));
        const uint8_t* pixels = band.first_row + source_row * band.row_stride;
        const auto r = static_cast<std::size_t>(dy % 8);
        const auto parity = static_cast<std::size_t>(dy % 2);
        std::vector<int16_t>& cb = scratch.cb[parity];
        std::vector<int16_t>& cr = scratch.cr[parity];

        if (layout == McuLayout::grey) {
            convert_grey_pixels(pixels, width, weights, scratch.y.data());
        } else {
            convert_ycc_pixels(pixels, width, weights, scratch.y.data(), cb.data(), cr.data());
            repeat_last(cb, width);
            repeat_last(cr, width);
        }
        repeat_last(scratch.y, width);

        switch (layout) {
            case McuLayout::grey:
                rows.store(scratch.y, luma_pieces, 1, 0, r);
                break;
            case McuLayout::ycc_1x1:
                rows.store(scratch.y, luma_pieces, 1, 0, r);
                rows.store(cb, across, 1, 1, r);
                rows.store(cr, across, 1, 2, r);
                break;
            case McuLayout::ycc_2x1:
                rows.store(scratch.y, luma_pieces, 2, 0, r);
                average_chroma_pairs(cb.data(), 8 * across, scratch.cb_average.data());
                average_chroma_pairs(cr.data(), 8 * across, scratch.cr_average.data());
                rows.store(scratch.cb_average, across, 1, 2, r);
                rows.store(scratch.cr_average, across, 1, 3, r);
                break;
            case McuLayout::ycc_2x2:
                rows.store(scratch.y, luma_pieces, 2, static_cast<std::size_t>(2 * (dy / 8)), r);
                if (parity == 1) {
                    const auto chroma_row = static_cast<std::size_t>(dy / 2);
                    average_chroma_quads(scratch.cb[0].data(), scratch.cb[1].data(), 8 * across,
                                         scratch.cb_average.data());
                    average_chroma_quads(scratch.cr[0].data(), scratch.cr[1].data(), 8 * across,
                                         scratch.cr_average.data());
                    rows.store(scratch.cb_average, across, 1, 4, chroma_row);
                    rows.store(scratch.cr_average, across, 1, 5, chroma_row);
                }
                break;
        }
    }
}

}  // namespace zr
