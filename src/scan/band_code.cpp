// The coding of one band, a run of MCUs at a time so that the working
// blocks stay in the cache between the steps.
#include "scan/band_code.h"

#include <algorithm>
#include <cstring>

#include "entropy/block_coder.h"
#include "entropy/bit_packer.h"
#include "entropy/block_encoder.h"
#include "entropy/quantize_kernels.h"
#include "pixel/band_blocks.h"
#include "pixel/fdct_kernels.h"
#include "pixel/mcu_builder.h"

namespace zr {
namespace {

constexpr int16_t mcus_per_run = 32;

// The DC predictors of a band's components as its MCUs are coded.
using Predictors = std::array<int16_t, max_components>;

void code_mcu(const Block* zigzag, const ScanPlan& plan, Predictors& predictors, const ScanCodes* codes,
              BitSink& bits, ScanCounts& counts) {
    for (std::size_t b = 0; b < static_cast<std::size_t>(plan.shape.blocks); ++b) {
        const BlockCoding& coding = plan.blocks[b];
        int16_t& predictor = predictors[coding.component];
        if (codes != nullptr) {
            code_block(zigzag[b], predictor, (*codes)[coding.dc_table], (*codes)[coding.ac_table], bits);
        } else {
            count_block(zigzag[b], predictor, counts[coding.dc_table], counts[coding.ac_table]);
        }
    }
}

// The scan's codes as the SIMD coder takes them, each code masked to its
// length.
std::array<HuffmanCodeLookup, max_huff_tables> code_lookups(const ScanCodes& codes) {
    std::array<HuffmanCodeLookup, max_huff_tables> lookups{};
    for (std::size_t t = 0; t < codes.size(); ++t) {
        for (std::size_t s = 0; s < 256; ++s) {
            const uint8_t size = codes[t].size[s];
            lookups[t].size[s] = size;
            lookups[t].code[s] = static_cast<uint16_t>(codes[t].code[s] & ((1u << size) - 1));
        }
    }
    return lookups;
}

// Appends a run's segment to the row's, unstuffed: stuffing is the join's.
void append_unstuffed(const BitSegment& run, BitSegment& row) {
    const std::size_t length = row.bytes.size();
    row.bytes.resize(length + run.bytes.size() + 24);
    BitPacker<false> packer{row.tail, row.bytes.data() + length};
    const uint8_t* in = run.bytes.data();
    const std::size_t words = run.bytes.size() / 8;
    for (std::size_t w = 0; w < words; ++w, in += 8) {
        uint64_t be;
        std::memcpy(&be, in, sizeof be);
        packer.put_word(detail::big_endian(be));
    }
    for (const uint8_t* end = run.bytes.data() + run.bytes.size(); in != end; ++in) packer.put(*in, 8);
    packer.put_pending(run.tail);
    row.tail = packer.pending;
    row.bytes.resize(static_cast<std::size_t>(packer.next - row.bytes.data()));
}

// A coded segment in the form the join takes: whole bytes, then the tail's
// bits from the most significant end of one more byte or two; its length
// in bits.
uint64_t store_segment(const BitSegment& segment, BitSink& bits) {
    const int tail = 64 - segment.tail.free;
    bits.bytes.resize(segment.bytes.size() + 9);
    std::copy(segment.bytes.begin(), segment.bytes.end(), bits.bytes.begin());
    std::size_t at = segment.bytes.size();
    for (int left = tail; left > 0; left -= 8) {
        const int take = left >= 8 ? 8 : left;
        const auto byte = static_cast<uint8_t>(((segment.tail.bits >> (left - take)) & ((1u << take) - 1)) << (8 - take));
        bits.bytes[at++] = byte;
    }
    bits.used = at;
    bits.pending = 0;
    bits.pending_bits = 0;
    return 8 * uint64_t{segment.bytes.size()} + static_cast<uint64_t>(tail);
}

}  // namespace

void lay_out_mcus(const BandPixelSource& source, const ScanPlan& plan, int16_t mcu_row, int16_t first, int16_t count,
                  std::span<Block> out) {
    const auto per_mcu = static_cast<std::size_t>(plan.shape.blocks);
    for (int16_t m = 0; m < count; ++m) {
        build_mcu(plan.layout, source, plan.colour, out.data() + per_mcu * static_cast<std::size_t>(m),
                  static_cast<int16_t>(first + m), mcu_row);
    }
}

void lay_out_mcu_row(const Band& band, const ScanPlan& plan, int16_t mcu_row, BandScratch& scratch,
                     std::span<Block> out) {
    const int32_t first_row = int32_t{mcu_row} * plan.shape.height;
    const auto row_bytes = 3 * static_cast<std::size_t>(plan.geometry.width);
    BandPixels pixels;
    pixels.first_row = band.pixels.data() + static_cast<std::size_t>(first_row - band.first_pixel_row) * row_bytes;
    pixels.row_stride = row_bytes;
    pixels.width = plan.geometry.width;
    pixels.rows = static_cast<int16_t>(std::min<int32_t>(plan.shape.height, plan.geometry.height - first_row));
    build_band_blocks(pixels, plan.layout, plan.colour, scratch, out);
}

void transform_blocks(std::span<Block> blocks, const DctConstants& constants) { fdct_blocks(blocks, constants); }

void quantize_mcus(std::span<const Block> natural, const ScanPlan& plan, std::span<Block> zigzag) {
    const auto per_mcu = static_cast<std::size_t>(plan.shape.blocks);
    std::array<const QuantReciprocals*, max_blocks_per_mcu> tables{};
    for (std::size_t b = 0; b < per_mcu; ++b) tables[b] = &plan.reciprocals[plan.blocks[b].quant];
    quantize_blocks(natural, std::span<const QuantReciprocals* const>(tables.data(), per_mcu), zigzag);
}

void code_band(Band& band, const ScanPlan& plan, const ScanCodes* codes) {
    const auto per_mcu = static_cast<std::size_t>(plan.shape.blocks);
    const std::size_t row_blocks = band_block_count(plan.layout, plan.geometry.width);
    band.samples.resize(row_blocks);
    band.quantized.resize(per_mcu * mcus_per_run);
    const auto rows = static_cast<std::size_t>(band.mcu_rows);
    if (band.row_bits.size() < rows) band.row_bits.resize(rows);
    band.row_lengths.assign(rows, 0);
    if (codes == nullptr) band.counts = ScanCounts{};

    Predictors predictors{};
    std::array<HuffmanCodeLookup, max_huff_tables> lookups{};
    std::array<BlockEncoding, max_blocks_per_mcu> encoding{};
    if (codes != nullptr) {
        lookups = code_lookups(*codes);
        for (std::size_t b = 0; b < per_mcu; ++b) {
            const BlockCoding& coding = plan.blocks[b];
            encoding[b] = {&lookups[coding.dc_table], &lookups[coding.ac_table], &predictors[coding.component]};
        }
    }
    const int16_t across = plan.grid.across;
    BitSegment segment;
    for (int16_t i = 0; i < band.complete_mcu_rows; ++i) {
        // A restart interval is one MCU row: its predictors start at zero.
        if (plan.restart_every_row) predictors = Predictors{};
        const bool head_row = i == 0 && !plan.restart_every_row;
        const auto mcu_row = static_cast<int16_t>(band.first_mcu_row + i);
        lay_out_mcu_row(band, plan, mcu_row, band.scratch, band.samples);
        // A run at a time, so that the run's blocks stay in the cache from
        // the DCT to the coder.
        BitSegment& row = band.row_segment;
        row.bytes.clear();
        row.tail = PendingBits{};
        for (int16_t first = 0; first < across; first = static_cast<int16_t>(first + mcus_per_run)) {
            const auto count = static_cast<int16_t>(std::min<int>(mcus_per_run, across - first));
            const std::size_t used = per_mcu * static_cast<std::size_t>(count);
            const std::span<Block> samples(band.samples.data() + per_mcu * static_cast<std::size_t>(first), used);
            const std::span<Block> quantized(band.quantized.data(), used);
            transform_blocks(samples, plan.dct);
            quantize_mcus(samples, plan, quantized);
            std::size_t start = 0;
            if (head_row && first == 0) {
                // Coded by the join once the band before has given the
                // predictors; the MCUs after it continue from its DCs.
                for (std::size_t b = 0; b < per_mcu; ++b) {
                    band.head.blocks[b] = quantized[b];
                    predictors[plan.blocks[b].component] = quantized[b][0];
                }
                start = per_mcu;
            }
            const std::span<const Block> rest(quantized.data() + start, used - start);
            if (codes != nullptr) {
                encode_segment(rest, std::span<const BlockEncoding>(encoding.data(), per_mcu), segment);
                append_unstuffed(segment, row);
            } else {
                BitSink& unused = band.row_bits[static_cast<std::size_t>(i)];
                for (std::size_t m = 0; m < rest.size(); m += per_mcu) {
                    code_mcu(&rest[m], plan, predictors, nullptr, unused, band.counts);
                }
            }
        }
        if (codes != nullptr) {
            band.row_lengths[static_cast<std::size_t>(i)] = store_segment(row, band.row_bits[static_cast<std::size_t>(i)]);
        }
    }
    band.last_dc = predictors;
}

}  // namespace zr
