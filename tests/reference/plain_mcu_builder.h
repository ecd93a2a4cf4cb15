// MCU assembly written plainly, the form the SIMD layout kernel
// (pixel/colour_kernels.h) is held against: fetches the pixels one MCU
// covers, converts them and lays the samples out as 8x8 blocks, averaging
// chroma over pairs or quads.
//
// The layouts are templates over the pixel source: one with a row8 member
// that hands out 8 pixels of a row at once (a band of the raster), or any
// callable Pixel(int16_t x, int16_t y), so that they can be driven without a
// file. Each writes the blocks of one MCU, in scan order, to out[0 ..].
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

#include "common/fixed_point.h"
#include "common/image.h"
#include "pixel/chroma_average.h"
#include "pixel/colour.h"
#include "pixel/mcu_layout.h"
#include "reference/plain_colour.h"

namespace zr::reference {

namespace detail {

// One row of 8 pixels of an area. A source that can hand out a whole row
// (row8) is asked once; any other is asked pixel by pixel, left to right.
template <class Source>
void fetch_area_row(Source& source, int16_t x, int16_t y, std::array<Pixel, 8>& row) {
    if constexpr (requires { source.row8(x, y, row); }) {
        source.row8(x, y, row);
    } else {
        for (std::size_t k = 0; k < row.size(); ++k) row[k] = source(i16(x + static_cast<int>(k)), y);
    }
}

// One 8x8 area in raster order, a row of 8 pixels at a time:
// visit(local_y, pixels) for local_y = 0..7.
template <class Source, class Visit>
void for_each_row_of_area(Source& source, int16_t area_x, int16_t area_y, Visit&& visit) {
    std::array<Pixel, 8> row;
    for (int16_t dy = 0; dy < 8; ++dy) {
        fetch_area_row(source, area_x, i16(area_y + dy), row);
        visit(static_cast<std::size_t>(dy), row);
    }
}

inline void store_row(Block& block, std::size_t dy, const std::array<int16_t, 8>& values) {
    for (std::size_t k = 0; k < 8; ++k) block[8 * dy + k] = values[k];
}

}  // namespace detail

// 8x8 pixels at (8 column, 8 row): block 0 is Y.
template <class Source>
void build_grey_mcu(Source&& source, const ColourWeights& w, Block* out, int16_t column, int16_t row) {
    std::array<int16_t, 8> y;
    detail::for_each_row_of_area(source, i16(8 * column), i16(8 * row),
                                 [&](std::size_t dy, const std::array<Pixel, 8>& pixels) {
                                     convert_grey_row(pixels, w, y);
                                     detail::store_row(out[0], dy, y);
                                 });
}

// 8x8 pixels at (8 column, 8 row): blocks Y, Cb, Cr, one sample per pixel.
template <class Source>
void build_1x1_mcu(Source&& source, const ColourWeights& w, Block* out, int16_t column, int16_t row) {
    YccRow c;
    detail::for_each_row_of_area(source, i16(8 * column), i16(8 * row),
                                 [&](std::size_t dy, const std::array<Pixel, 8>& pixels) {
                                     convert_ycc_row(pixels, w, c);
                                     detail::store_row(out[0], dy, c.y);
                                     detail::store_row(out[1], dy, c.cb);
                                     detail::store_row(out[2], dy, c.cr);
                                 });
}

// 16x8 pixels at (16 column, 8 row): Y0 left, Y1 right, then Cb and Cr
// averaged over horizontal pairs, halves rounded upwards.
template <class Source>
void build_2x1_mcu(Source&& source, const ColourWeights& w, Block* out, int16_t column, int16_t row) {
    const int16_t x0 = i16(16 * column);
    const int16_t y0 = i16(8 * row);
    Block& cb = out[2];
    Block& cr = out[3];
    YccRow c;
    for (std::size_t h = 0; h < 2; ++h) {
        detail::for_each_row_of_area(
            source, i16(x0 + 8 * static_cast<int>(h)), y0,
            [&](std::size_t dy, const std::array<Pixel, 8>& pixels) {
                convert_ycc_row(pixels, w, c);
                detail::store_row(out[h], dy, c.y);
                // The left area fills chroma columns 0..3, the right one 4..7.
                for (std::size_t j = 0; j < 4; ++j) {
                    const std::size_t i = 8 * dy + 4 * h + j;
                    cb[i] = pair_average(c.cb[2 * j], c.cb[2 * j + 1]);
                    cr[i] = pair_average(c.cr[2 * j], c.cr[2 * j + 1]);
                }
            });
    }
}

// 16x16 pixels at (16 column, 16 row): Y0..Y3 in raster order of the
// quarters, then Cb and Cr averaged over 2x2 groups, halves rounded upwards.
template <class Source>
void build_2x2_mcu(Source&& source, const ColourWeights& w, Block* out, int16_t column, int16_t row) {
    const int16_t x0 = i16(16 * column);
    const int16_t y0 = i16(16 * row);
    Block& cb = out[4];
    Block& cr = out[5];
    YccRow c;
    for (std::size_t q = 0; q < 4; ++q) {
        const std::size_t qx = q % 2;
        const std::size_t qy = q / 2;
        detail::for_each_row_of_area(
            source, i16(x0 + 8 * static_cast<int>(qx)), i16(y0 + 8 * static_cast<int>(qy)),
            [&](std::size_t dy, const std::array<Pixel, 8>& pixels) {
                convert_ycc_row(pixels, w, c);
                detail::store_row(out[q], dy, c.y);
                // A group's upper pair starts its sum, the lower pair completes it.
                for (std::size_t j = 0; j < 4; ++j) {
                    const std::size_t i = 8 * (4 * qy + dy / 2) + 4 * qx + j;
                    const int16_t cb_pair = i16(c.cb[2 * j] + c.cb[2 * j + 1]);
                    const int16_t cr_pair = i16(c.cr[2 * j] + c.cr[2 * j + 1]);
                    if (dy % 2 == 0) {
                        cb[i] = cb_pair;
                        cr[i] = cr_pair;
                    } else {
                        cb[i] = group_average(cb[i], cb_pair);
                        cr[i] = group_average(cr[i], cr_pair);
                    }
                }
            });
    }
}

// The layout of the MCU at (column, row), whichever kind it is.
template <class Source>
void build_mcu(McuLayout layout, Source&& source, const ColourWeights& w, Block* out, int16_t column,
               int16_t row) {
    switch (layout) {
        case McuLayout::grey: build_grey_mcu(source, w, out, column, row); break;
        case McuLayout::ycc_1x1: build_1x1_mcu(source, w, out, column, row); break;
        case McuLayout::ycc_2x1: build_2x1_mcu(source, w, out, column, row); break;
        case McuLayout::ycc_2x2: build_2x2_mcu(source, w, out, column, row); break;
    }
}

}  // namespace zr::reference
