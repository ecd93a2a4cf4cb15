// The parallel stage of the scan: a band's complete MCU rows laid out as
// blocks, transformed, quantized and coded into one bit segment per MCU row
// (or, in the counting pass, counted). Each step is one call over a run of
// MCUs, so that a faster kernel can stand in for it.
#pragma once

#include <cstddef>
#include <span>

#include "scan/band.h"

namespace zr {

// The blocks of every MCU of MCU row `mcu_row` (one row of the band's
// pixels), MCU by MCU: the SIMD layout kernel.
void lay_out_mcu_row(const Band& band, const ScanPlan& plan, int16_t mcu_row, BandScratch& scratch,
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
