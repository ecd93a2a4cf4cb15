// The scan's plain stages without a file or a console, the reference the
// kernels are held against: an image in memory through the MCU builders,
// fdct_block, quantize_block and the plain coder (or its counts) into a bit
// sink, joined, padded and given its restart markers by the coded output,
// MCU row by MCU row as the scan codes them.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <span>
#include <vector>

#include "common/image.h"
#include "reference/plain_coder.h"
#include "entropy/block_coder.h"
#include "entropy/coded_output.h"
#include "entropy/output_buffer.h"
#include "pixel/mcu_layout.h"

namespace zr::reference {

struct RgbImage {
    int16_t width = 0;
    int16_t height = 0;
    std::vector<uint8_t> rgb;  // rows of R, G, B bytes

    // The pixel source of the builders: the last column and row repeat.
    Pixel operator()(int16_t x, int16_t y) const;
};

// One block of the MCU as the plain coder takes it: indices into the scaled
// quantization tables, the tables' symbol codes (or counts) and the DC
// predictors, one predictor per component.
struct PlainBlock {
    std::size_t quant = 0;
    std::size_t dc = 0;
    std::size_t ac = 0;
    std::size_t predictor = 0;
};

inline constexpr std::size_t max_predictors = 4;

// The frame of a quality and layout as the encoder sets it up
// (make_frame_config, the Huffman codes derived) and its scan plan's
// blocks and scaled quantizers (prepare_scan).
struct PlainFrame {
    FrameConfig frame;
    McuLayout layout = McuLayout::grey;
    std::vector<PlainBlock> blocks;          // one per block of the MCU
    std::vector<QuantTable> scaled_quant;    // one per quantization table in use
};

PlainFrame plain_frame(int quality, McuLayout layout);

// What a plain run leaves: the coded bytes (the coding pass) or the symbol
// counts per Huffman table (the counting pass), and the DC predictors.
struct PlainCode {
    std::vector<uint8_t> bytes;
    std::vector<SymbolCounts> counts;
    std::array<int16_t, max_predictors> predictors{};
};

// The coded data of the scan (between SOS and EOI) of the frame, a restart
// at every MCU row if asked; in the counting pass the counts instead. The
// Huffman codes are the frame's (scan_codes), derived beforehand.
PlainCode plain_scan(const RgbImage& image, const PlainFrame& frame, bool restarts, bool counting);

// The tables plain_blocks codes with: scaled quantizers, and per Huffman
// table its symbol codes (in the counting pass only their number matters).
struct PlainTables {
    std::vector<QuantTable> scaled_quant;
    std::vector<SymbolCodes> codes;
};

// natural[n] quantized and coded with blocks[n % blocks.size()], a restart
// every restart_interval blocks (0: none) as the scan makes one: pending
// bits padded, RSTn, predictors cleared; the final pad.
PlainCode plain_blocks(std::span<const Block> natural, std::span<const PlainBlock> blocks, const PlainTables& tables,
                       std::size_t restart_interval, bool counting);

// The scan's coded output into an output buffer that spills into a
// temporary file: bit sinks appended at any bit, pads, restart markers
// RST0..RST7 in turn, and the bytes read back.
class PlainOutput {
public:
    PlainOutput();

    // Appends the sink's bits and empties it.
    void append(BitSink& sink);
    // Pads to a byte and puts the next restart marker.
    void restart();
    // Pads to a byte and returns every byte put.
    std::vector<uint8_t> finish();

private:
    std::unique_ptr<std::FILE, int (*)(std::FILE*)> file_;
    std::unique_ptr<OutputBuffer> buffer_;
    CodedOutput coded_;
    int restarts_ = 0;
};

}  // namespace zr::reference
