// MCU assembly: fetches the pixels one MCU covers, converts them and lays
// the samples out as 8x8 blocks, averaging chroma over pairs or quads.
//
// The layouts are templates over the pixel source (any callable
// Pixel(int16_t x, int16_t y)) so that they can be driven without a file;
// the four builders bind them to fetch_pixel and the global mcu.
#pragma once

#include <cstddef>
#include <cstdint>

#include "common/fixed_point.h"
#include "common/image.h"
#include "input/band_reader.h"
#include "pixel/colour.h"

namespace zr {

namespace detail {

inline std::size_t cell(int32_t index) { return static_cast<std::size_t>(index); }

// One 8x8 area in raster order: visit(local_x, local_y, pixel).
template <class Source, class Visit>
void for_each_pixel_of_area(Source& source, int16_t area_x, int16_t area_y, Visit&& visit) {
    for (int16_t dy = 0; dy < 8; ++dy) {
        for (int16_t dx = 0; dx < 8; ++dx) {
            visit(dx, dy, source(i16(area_x + dx), i16(area_y + dy)));
        }
    }
}

}  // namespace detail

// 8x8 pixels at (8 column, 8 row): block 0 is Y.
template <class Source>
void build_grey_mcu(Source&& source, McuBuffer& out, int16_t column, int16_t row) {
    out.blocks = {};
    Block& y_block = out.blocks[0];
    detail::for_each_pixel_of_area(
        source, i16(8 * column), i16(8 * row), [&](int16_t dx, int16_t dy, const Pixel& p) {
            y_block[detail::cell(8 * dy + dx)] = convert_grey(p.r, p.g, p.b);
        });
}

// 8x8 pixels at (8 column, 8 row): blocks Y, Cb, Cr, one sample per pixel.
template <class Source>
void build_1x1_mcu(Source&& source, McuBuffer& out, int16_t column, int16_t row) {
    out.blocks = {};
    detail::for_each_pixel_of_area(
        source, i16(8 * column), i16(8 * row), [&](int16_t dx, int16_t dy, const Pixel& p) {
            const Ycc c = convert_ycc(p.r, p.g, p.b);
            const std::size_t i = detail::cell(8 * dy + dx);
            out.blocks[0][i] = c.y;
            out.blocks[1][i] = c.cb;
            out.blocks[2][i] = c.cr;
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
    for (int16_t h = 0; h < 2; ++h) {
        Block& y_block = out.blocks[static_cast<std::size_t>(h)];
        detail::for_each_pixel_of_area(
            source, i16(x0 + 8 * h), y0, [&](int16_t dx, int16_t dy, const Pixel& p) {
                const Ycc c = convert_ycc(p.r, p.g, p.b);
                y_block[detail::cell(8 * dy + dx)] = c.y;
                const std::size_t i = detail::cell(8 * dy + 4 * h + dx / 2);
                cb[i] = i16(cb[i] + c.cb);
                cr[i] = i16(cr[i] + c.cr);
                // Areas start on even columns, so the local parity is the image's.
                if (dx & 1) {
                    cb[i] = i16((cb[i] + 1) >> 1);
                    cr[i] = i16((cr[i] + 1) >> 1);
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
    for (int16_t q = 0; q < 4; ++q) {
        const int16_t qx = i16(q % 2);
        const int16_t qy = i16(q / 2);
        Block& y_block = out.blocks[static_cast<std::size_t>(q)];
        detail::for_each_pixel_of_area(
            source, i16(x0 + 8 * qx), i16(y0 + 8 * qy),
            [&](int16_t dx, int16_t dy, const Pixel& p) {
                const Ycc c = convert_ycc(p.r, p.g, p.b);
                y_block[detail::cell(8 * dy + dx)] = c.y;
                const std::size_t i = detail::cell(8 * (4 * qy + dy / 2) + 4 * qx + dx / 2);
                cb[i] = i16(cb[i] + c.cb);
                cr[i] = i16(cr[i] + c.cr);
                // Raster order reaches the bottom-right pixel of a group last.
                if ((dx & 1) && (dy & 1)) {
                    cb[i] = i16((cb[i] + 2) >> 2);
                    cr[i] = i16((cr[i] + 2) >> 2);
                }
            });
    }
}

// The scan's builders: the layouts above, fed by fetch_pixel into mcu.
void build_mcu_grey(int16_t column, int16_t row);
void build_mcu_1x1(int16_t column, int16_t row);
void build_mcu_2x1(int16_t column, int16_t row);
void build_mcu_2x2(int16_t column, int16_t row);

using McuBuilder = void (*)(int16_t, int16_t);

// The builder for 1, 3, 4 or 6 blocks per MCU; nullptr for any other count.
McuBuilder mcu_builder_for(int16_t blocks_per_mcu);

}  // namespace zr
