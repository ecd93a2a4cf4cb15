// MCU assembly: fetches the pixels one MCU covers, converts them and lays
// the samples out as 8x8 blocks, averaging chroma over pairs or quads.
//
// The layouts are templates over the pixel source: one with a row8 member
// that hands out 8 pixels of a row at once (the band reader), or any
// callable Pixel(int16_t x, int16_t y), so that they can be driven without a
// file. The four builders bind them to the band reader and the global mcu.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

#include "common/fixed_point.h"
#include "common/image.h"
#include "input/band_reader.h"
#include "pixel/colour.h"

namespace zr {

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

// The chroma of a horizontal pair: the 16-bit sum halved, halves rounded
// upwards (the rounding is taken in int, so it does not wrap again).
constexpr int16_t pair_average(int16_t a, int16_t b) { return i16((i16(a + b) + 1) >> 1); }

// The chroma of a 2x2 group from the 16-bit sums of its upper and lower pairs.
constexpr int16_t group_average(int16_t upper_pair, int16_t lower_pair) {
    return i16((i16(upper_pair + lower_pair) + 2) >> 2);
}

// 8x8 pixels at (8 column, 8 row): block 0 is Y.
template <class Source>
void build_grey_mcu(Source&& source, McuBuffer& out, int16_t column, int16_t row) {
    out.blocks = {};
    std::array<int16_t, 8> y;
    detail::for_each_row_of_area(source, i16(8 * column), i16(8 * row),
                                 [&](std::size_t dy, const std::array<Pixel, 8>& pixels) {
                                     convert_grey_row(pixels, y);
                                     detail::store_row(out.blocks[0], dy, y);
                                 });
}

// 8x8 pixels at (8 column, 8 row): blocks Y, Cb, Cr, one sample per pixel.
template <class Source>
void build_1x1_mcu(Source&& source, McuBuffer& out, int16_t column, int16_t row) {
    out.blocks = {};
    YccRow c;
    detail::for_each_row_of_area(source, i16(8 * column), i16(8 * row),
                                 [&](std::size_t dy, const std::array<Pixel, 8>& pixels) {
                                     convert_ycc_row(pixels, c);
                                     detail::store_row(out.blocks[0], dy, c.y);
                                     detail::store_row(out.blocks[1], dy, c.cb);
                                     detail::store_row(out.blocks[2], dy, c.cr);
                                 });
}

// 16x8 pixels at (16 column, 8 row): Y0 left, Y1 right, then Cb and Cr
// averaged over horizontal pairs, halves rounded upwards.
template <class Source>
void build_2x1_mcu(Source&& source, McuBuffer& out, int16_t column, int16_t row) {
    out.blocks = {};
    const int16_t x0 = i16(16 * column);
    const int16_t y0 = i16(8 * row);
    Block& cb = out.blocks[2];
    Block& cr = out.blocks[3];
    YccRow c;
    for (std::size_t h = 0; h < 2; ++h) {
        detail::for_each_row_of_area(
            source, i16(x0 + 8 * static_cast<int>(h)), y0,
            [&](std::size_t dy, const std::array<Pixel, 8>& pixels) {
                convert_ycc_row(pixels, c);
                detail::store_row(out.blocks[h], dy, c.y);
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
void build_2x2_mcu(Source&& source, McuBuffer& out, int16_t column, int16_t row) {
    out.blocks = {};
    const int16_t x0 = i16(16 * column);
    const int16_t y0 = i16(16 * row);
    Block& cb = out.blocks[4];
    Block& cr = out.blocks[5];
    YccRow c;
    for (std::size_t q = 0; q < 4; ++q) {
        const std::size_t qx = q % 2;
        const std::size_t qy = q / 2;
        detail::for_each_row_of_area(
            source, i16(x0 + 8 * static_cast<int>(qx)), i16(y0 + 8 * static_cast<int>(qy)),
            [&](std::size_t dy, const std::array<Pixel, 8>& pixels) {
                convert_ycc_row(pixels, c);
                detail::store_row(out.blocks[q], dy, c.y);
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

// The band reader as a pixel source: whole rows of an area at a time.
struct BandSource {
    void row8(int16_t x, int16_t y, std::array<Pixel, 8>& row) const { fetch_row8(x, y, row); }
};

// The scan's builders: the layouts above, fed by the band reader into mcu.
void build_mcu_grey(int16_t column, int16_t row);
void build_mcu_1x1(int16_t column, int16_t row);
void build_mcu_2x1(int16_t column, int16_t row);
void build_mcu_2x2(int16_t column, int16_t row);

using McuBuilder = void (*)(int16_t, int16_t);

// The builder for 1, 3, 4 or 6 blocks per MCU; nullptr for any other count.
McuBuilder mcu_builder_for(int16_t blocks_per_mcu);

}  // namespace zr
