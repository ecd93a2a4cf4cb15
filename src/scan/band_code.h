// The parallel stage of the scan: a band's complete MCU rows laid out as
// blocks, transformed, quantized and coded into one bit segment per MCU row
// (or, in the counting pass, counted). Each step is one call over a run of
// MCUs, so that a faster kernel can stand in for it.
#pragma once

#include <cstddef>
#include <span>

#include "pixel/fdct.h"
#include "scan/band.h"

namespace zr {

// The blocks of `count` MCUs of MCU row `mcu_row` from MCU `first` on,
// MCU by MCU: the SIMD layout kernel.
void lay_out_mcus(const Band& band, const ScanPlan& plan, int16_t mcu_row, int16_t first, int16_t count,
                  BandScratch& scratch, std::span<Block> out);

// The forward DCT of the blocks of whole MCUs, quantized into zigzag order,
// each with its block's table in the plan (one SIMD kernel for both steps).
// The samples lie in range (pixel/colour_kernels.h: layout_sample_range).
void transform_quantize_mcus(std::span<const Block> samples, const ScanPlan& plan, SampleRange range,
                             std::span<Block> zigzag);

// Lays out, transforms, quantizes and codes the complete MCU rows of the
// band; with codes == nullptr it counts the symbols instead. Allocates
// nothing in a band that reserve_band has made room in.
void code_band(Band& band, const ScanPlan& plan, const ScanCodes* codes);

// The most bytes one MCU row's segment holds while it is coded: every block
// at its longest, and the room the coder grows a segment by.
std::size_t max_row_code_bytes(const ScanPlan& plan);

// The same for the band's first MCU on its own.
std::size_t max_head_code_bytes(const ScanPlan& plan);

// The most bytes a band of mcu_rows MCU rows joins into: every block at its
// longest, every byte stuffed, every row's restart.
std::size_t max_joined_bytes(const ScanPlan& plan, int16_t mcu_rows);

// Room in the band for bands of up to mcu_rows MCU rows: what read_band and
// code_band will use. Throws std::bad_alloc when the memory cannot be had.
void reserve_band(Band& band, const ScanPlan& plan, int16_t mcu_rows);

}  // namespace zr
