// The parallel stage of the scan: a band's complete MCU rows laid out as
// blocks, transformed, quantized and coded into one bit segment per MCU row
// (or, in the counting pass, counted). Each step is one call over a run of
// MCUs, so that a faster kernel can stand in for it.
#pragma once

#include <cstddef>
#include <span>

#include "scan/band.h"

namespace zr {

// The band's pixels as the MCU layouts fetch them: rows below the image and
// columns right of it repeat the last one.
struct BandPixelSource {
    const uint8_t* pixels = nullptr;
    int32_t first_row = 0;
    int16_t width = 0;
    int16_t height = 0;  // of the image

    void row8(int16_t x, int16_t y, std::array<Pixel, 8>& out) const {
        const int32_t row = (y < height ? y : height - 1) - first_row;
        const uint8_t* p = pixels + 3 * static_cast<std::size_t>(row) * static_cast<std::size_t>(width);
        const int last = width - 1;
        if (x + 7 <= last) {
            const uint8_t* q = p + 3 * static_cast<std::size_t>(x);
            for (std::size_t k = 0; k < out.size(); ++k, q += 3) out[k] = {q[0], q[1], q[2]};
            return;
        }
        for (std::size_t k = 0; k < out.size(); ++k) {
            const int column = x + static_cast<int>(k) < last ? x + static_cast<int>(k) : last;
            const uint8_t* q = p + 3 * static_cast<std::size_t>(column);
            out[k] = {q[0], q[1], q[2]};
        }
    }
};

// The blocks of every MCU of MCU row `mcu_row` (one row of the band's
// pixels), MCU by MCU: the SIMD layout kernel.
void lay_out_mcu_row(const Band& band, const ScanPlan& plan, int16_t mcu_row, BandScratch& scratch,
                     std::span<Block> out);

// The blocks of MCUs [first, first + count) of MCU row `mcu_row`, MCU by
// MCU: the plain layouts, which the kernel is checked against.
void lay_out_mcus(const BandPixelSource& source, const ScanPlan& plan, int16_t mcu_row, int16_t first, int16_t count,
                  std::span<Block> out);

// The forward DCT of every block, in place (the SIMD kernel).
void transform_blocks(std::span<Block> blocks, const DctConstants& constants);

// Quantizes the blocks of whole MCUs into zigzag order, each with its
// block's table in the plan (the SIMD kernel, by reciprocals).
void quantize_mcus(std::span<const Block> natural, const ScanPlan& plan, std::span<Block> zigzag);

// Lays out, transforms, quantizes and codes the complete MCU rows of the
// band; with codes == nullptr it counts the symbols instead.
void code_band(Band& band, const ScanPlan& plan, const ScanCodes* codes);

}  // namespace zr
