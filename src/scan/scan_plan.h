// Scan preparation: what every band of the scan reads but never changes —
// the MCU layout and grid, which tables and predictor each block of an MCU
// uses, the quantizers scaled to the coefficients, the colour and DCT
// constants and, for the coding pass, each table's symbol codes.
#pragma once

#include <array>
#include <cstdint>

#include "common/image.h"
#include "entropy/block_coder.h"
#include "entropy/quantize_kernels.h"
#include "pixel/colour.h"
#include "pixel/fdct.h"
#include "pixel/mcu_layout.h"
#include "quant/frame_config.h"

namespace zr {

// One block of the MCU: its component (and so its DC predictor), its
// scaled quantization table and its Huffman records.
struct BlockCoding {
    uint8_t component = 0;
    uint8_t quant = 0;
    uint8_t dc_table = 0;
    uint8_t ac_table = 0;
};

inline constexpr std::size_t max_blocks_per_mcu = 6;
inline constexpr std::size_t max_components = 3;
inline constexpr std::size_t max_huff_tables = 8;

struct ScanPlan {
    ImageGeometry geometry;
    McuLayout layout = McuLayout::grey;
    McuShape shape{8, 8, 1};
    McuGrid grid;
    std::array<BlockCoding, max_blocks_per_mcu> blocks{};
    std::array<QuantTable, 2> scaled_quant{};  // the frame's tables times 16
    std::array<QuantReciprocals, 2> reciprocals{};  // the same, for the SIMD quantizer
    bool restart_every_row = false;
    ColourWeights colour{};
    DctConstants dct{};
};

// The plan of the frame's one scan over an image; constants computed here.
ScanPlan prepare_scan(const FrameConfig& frame, const ImageGeometry& geometry, bool restart_every_row);

// The symbol codes of every Huffman record, for the coding pass.
using ScanCodes = std::array<SymbolCodes, max_huff_tables>;

ScanCodes scan_codes(const FrameConfig& frame);

// Symbol counts of every Huffman record, for the counting pass.
using ScanCounts = std::array<SymbolCounts, max_huff_tables>;

}  // namespace zr
