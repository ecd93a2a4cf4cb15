// The coding of one band, a run of MCUs at a time so that the working
// blocks stay in the cache between the steps.
#include "scan/band_code.h"

#include <algorithm>

#include "entropy/block_encoder.h"
#include "pixel/band_blocks.h"
#include "pixel/colour_kernels.h"
#include "pixel/fdct_kernels.h"

namespace zr {
namespace {

// One constant sizes both the runs in code_band and the working blocks reserve_band makes room
// for, so they change together. A row of 70 MCUs goes in runs of 32, 32 and 6.
constexpr int16_t mcus_per_run = 32;

// The DC predictors of a band's components as its MCUs are coded.
using Predictors = std::array<int16_t, max_components>;

}  // namespace

void lay_out_mcus(const Band& band, const ScanPlan& plan, int16_t mcu_row, int16_t first, int16_t count,
                  BandScratch& scratch, std::span<Block> out) {
    const int32_t first_row = int32_t{mcu_row} * plan.shape.height;
    const int32_t first_column = int32_t{first} * plan.shape.width;
    const auto row_bytes = 3 * static_cast<std::size_t>(plan.geometry.width);
    BandPixels pixels;
    // The band's pixels begin at its own first row, so the image row is made relative to it. With
    // 16-row MCUs and a band starting at pixel row 64, MCU row 5 starts at row 80, which is 16
    // rows into the buffer.
    pixels.first_row = band.pixels.data() + static_cast<std::size_t>(first_row - band.first_pixel_row) * row_bytes +
                       3 * static_cast<std::size_t>(first_column);
    pixels.row_stride = row_bytes;
    // The last run stops at the image's edge, not the MCU's: 32 MCUs of 16 pixels span 512, but an
    // image 500 wide gives 500.
    pixels.width = static_cast<int16_t>(
        std::min<int32_t>(int32_t{count} * plan.shape.width, plan.geometry.width - first_column));
    // The bottom MCU row is cut the same way: at height 100 with 16-row MCUs, row 6 starts at 96
    // and has 4 rows.
    pixels.rows = static_cast<int16_t>(std::min<int32_t>(plan.shape.height, plan.geometry.height - first_row));
    build_band_blocks(pixels, plan.layout, plan.colour, scratch, out);
}

void transform_quantize_mcus(std::span<const Block> samples, const ScanPlan& plan, SampleRange range,
                             std::span<Block> zigzag) {
    const auto per_mcu = static_cast<std::size_t>(plan.shape.blocks);
    // One table per block position within an MCU, so samples must start on an MCU boundary. Only
    // the first per_mcu entries are set and passed on.
    std::array<const QuantReciprocals*, max_blocks_per_mcu> tables{};
    for (std::size_t b = 0; b < per_mcu; ++b) tables[b] = &plan.reciprocals[plan.blocks[b].quant];
    fdct_quantize_blocks(samples, plan.dct, range, std::span<const QuantReciprocals* const>(tables.data(), per_mcu),
                         zigzag);
}

namespace {

// The bytes a segment of `blocks` blocks reaches, then the largest size
// the segment coder's growth can ask for from there.
std::size_t max_code_bytes(std::size_t blocks) {
    const std::size_t longest = segment_start_room + blocks * max_block_bytes;
    return 2 * (longest + max_block_bytes) + segment_growth;
}

}  // namespace

std::size_t max_row_code_bytes(const ScanPlan& plan) {
    return max_code_bytes(band_block_count(plan.layout, plan.geometry.width));
}

std::size_t max_head_code_bytes(const ScanPlan& plan) {
    return max_code_bytes(static_cast<std::size_t>(plan.shape.blocks));
}

std::size_t max_joined_bytes(const ScanPlan& plan, int16_t mcu_rows) {
    const auto rows = static_cast<std::size_t>(mcu_rows);
    // The extra MCU is for the head, which is coded into its own segment.
    const std::size_t blocks = static_cast<std::size_t>(plan.shape.blocks) + rows * band_block_count(plan.layout, plan.geometry.width);
    // The same form as the resize in join_band_bytes, so that resize stays within the reserved
    // room. The 64-bit operand keeps the product from being computed in a narrower type.
    return stuffed_room(8 * uint64_t{blocks} * max_block_bytes) + rows * stuffed_room(0);
}

void reserve_band(Band& band, const ScanPlan& plan, int16_t mcu_rows) {
    const auto rows = static_cast<std::size_t>(mcu_rows);
    const auto row_bytes = 3 * static_cast<std::size_t>(plan.geometry.width);
    // This buffer holds the pixels first and the joined bytes later, so it needs the larger of the
    // two sizes.
    band.pixels.reserve(std::max(row_bytes * static_cast<std::size_t>(plan.shape.height) * rows,
                                 max_joined_bytes(plan, mcu_rows)));
    band.samples.reserve(static_cast<std::size_t>(plan.shape.blocks) * mcus_per_run);
    band.quantized.reserve(static_cast<std::size_t>(plan.shape.blocks) * mcus_per_run);
    band.row_lengths.reserve(rows);
    // The list only grows, because dropping segments would give up the byte storage they already
    // hold.
    if (band.row_code.size() < rows) band.row_code.resize(rows);
    const std::size_t code_bytes = max_row_code_bytes(plan);
    for (BitSegment& segment : band.row_code) segment.bytes.reserve(code_bytes);
    band.head_code.bytes.reserve(max_head_code_bytes(plan));
    band.row_starts.reserve(rows);
    band.row_ends.reserve(rows);
}

void code_band(Band& band, const ScanPlan& plan, const ScanCodes* codes) {
    const auto per_mcu = static_cast<std::size_t>(plan.shape.blocks);
    band.samples.resize(per_mcu * mcus_per_run);
    band.quantized.resize(per_mcu * mcus_per_run);
    const auto rows = static_cast<std::size_t>(band.mcu_rows);
    if (band.row_code.size() < rows) band.row_code.resize(rows);
    band.row_lengths.assign(rows, 0);
    // Cleared here and not when the band is placed: code_head later adds the head MCU's symbols to
    // these same counts.
    if (codes == nullptr) band.counts = ScanCounts{};

    Predictors predictors{};
    // Each entry points into predictors, so blocks of one component share a running DC, and
    // assigning the array at a restart reaches them all without rebuilding the entries.
    std::array<BlockEncoding, max_blocks_per_mcu> encoding{};
    std::array<BlockCounting, max_blocks_per_mcu> counting{};
    for (std::size_t b = 0; b < per_mcu; ++b) {
        const BlockCoding& coding = plan.blocks[b];
        if (codes != nullptr) {
            encoding[b] = {&(*codes)[coding.dc_table], &(*codes)[coding.ac_table], &predictors[coding.component]};
        } else {
            counting[b] = {&band.counts[coding.dc_table], &band.counts[coding.ac_table], &predictors[coding.component]};
        }
    }
    const int16_t across = plan.grid.across;
    const SampleRange range = layout_sample_range(plan.layout, plan.colour);
    for (int16_t i = 0; i < band.complete_mcu_rows; ++i) {
        // A restart interval is one MCU row: its predictors start at zero.
        if (plan.restart_every_row) predictors = Predictors{};
        // With restarts the first row's predictors are known to be zero, so no MCU has to wait for
        // the bands before.
        const bool head_row = i == 0 && !plan.restart_every_row;
        const auto mcu_row = static_cast<int16_t>(band.first_mcu_row + i);
        // A run at a time, so that the run's blocks stay in the cache from
        // the layout to the coder.
        BitSegment& row = band.row_code[static_cast<std::size_t>(i)];
        // A record is reused for later bands; clearing drops the old bytes but keeps their
        // capacity, and the pending bits must be reset with them.
        row.bytes.clear();
        row.tail = PendingBits{};
        for (int16_t first = 0; first < across; first = static_cast<int16_t>(first + mcus_per_run)) {
            const auto count = static_cast<int16_t>(std::min<int>(mcus_per_run, across - first));
            const std::size_t used = per_mcu * static_cast<std::size_t>(count);
            const std::span<Block> samples(band.samples.data(), used);
            const std::span<Block> quantized(band.quantized.data(), used);
            lay_out_mcus(band, plan, mcu_row, first, count, band.scratch, samples);
            transform_quantize_mcus(samples, plan, range, quantized);
            std::size_t start = 0;
            if (head_row && first == 0) {
                // Coded once the bands before are placed and have given the
                // predictors; the MCUs after it continue from its DCs.
                for (std::size_t b = 0; b < per_mcu; ++b) {
                    band.head.blocks[b] = quantized[b];
                    // Entry 0 in zigzag order is the DC. Where a component has several blocks in
                    // the MCU, the last one's DC remains, as it would after coding them.
                    predictors[plan.blocks[b].component] = quantized[b][0];
                }
                start = per_mcu;
            }
            // With 6 blocks per MCU and a run of 32, the head row's first run passes on 186 of its
            // 192 blocks. In an image one MCU wide, nothing is left here.
            const std::span<const Block> rest(quantized.data() + start, used - start);
            if (codes != nullptr) {
                // Successive runs append to the same segment, so it is closed only after the row's
                // last run.
                encode_segment(rest, std::span<const BlockEncoding>(encoding.data(), per_mcu), row);
            } else {
                count_block_symbols(rest, std::span<const BlockCounting>(counting.data(), per_mcu));
            }
        }
        if (codes != nullptr) {
            band.row_lengths[static_cast<std::size_t>(i)] = close_segment(row);
        }
    }
    // Without restarts, place_band hands these to the next band's head. They don't depend on the
    // bands before, since the head's DC values are absolute.
    band.last_dc = predictors;
}

}  // namespace zr
