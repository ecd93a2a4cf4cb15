// Joining the bands in order.
#include "scan/band_join.h"

#include <cstddef>

#include "console/abort.h"
#include "entropy/block_coder.h"

namespace zr {
namespace {

constexpr uint16_t rst0_marker = 0xFFD0;

ScanOutcome write_failure(const ScanJoin& join) { return {ScanEnd::write_failed, join.coded.write_error}; }

ScanOutcome read_stop(const Band& band) {
    switch (band.stop) {
        case ReadStop::read_failed: return {ScanEnd::read_failed, band.stop_error};
        case ReadStop::short_data: return {ScanEnd::short_data, 0};
        case ReadStop::none: break;
    }
    return {};
}

// The ticks of one MCU row's pixel rows, and at every 16th row the load of
// the next input rows: a blank in quiet mode, and the failure of that load
// if it is the one that failed.
ScanOutcome pixel_rows_of(ScanJoin& join, const Band& band, int32_t first_row) {
    for (int32_t y = first_row; y < first_row + join.plan->shape.height; ++y) {
        progress_tick(*join.progress);
        if (y % rows_per_load != 0) continue;
        progress_band_read(*join.progress);
        if (band.stop != ReadStop::none && y == band.stop_row) return read_stop(band);
    }
    return {};
}

void head_mcu(ScanJoin& join, const Band& band) {
    const ScanPlan& plan = *join.plan;
    clear_bits(join.head_bits);
    for (std::size_t b = 0; b < static_cast<std::size_t>(plan.shape.blocks); ++b) {
        const BlockCoding& coding = plan.blocks[b];
        int16_t& predictor = join.predictors[coding.component];
        if (join.codes != nullptr) {
            code_block(band.head.blocks[b], predictor, (*join.codes)[coding.dc_table], (*join.codes)[coding.ac_table],
                       join.head_bits);
        } else {
            count_block(band.head.blocks[b], predictor, (*join.totals)[coding.dc_table],
                        (*join.totals)[coding.ac_table]);
        }
    }
}

}  // namespace

ScanJoin begin_join(const ScanPlan& plan, const ScanCodes* codes, ProgressScale& progress, OutputBuffer* out,
                    ScanCounts* totals) {
    ScanJoin join;
    join.plan = &plan;
    join.codes = codes;
    join.progress = &progress;
    join.coded.out = out;
    join.totals = totals;
    return join;
}

ScanOutcome join_band(ScanJoin& join, const Band& band) {
    const ScanPlan& plan = *join.plan;
    const bool coding = join.codes != nullptr;
    // A band that stopped early is joined up to the row whose load failed.
    const int16_t last_row = band.stop == ReadStop::none ? static_cast<int16_t>(band.mcu_rows - 1)
                                                         : band.complete_mcu_rows;
    for (int16_t i = 0; i <= last_row; ++i) {
        const int32_t mcu_row = band.first_mcu_row + i;
        if (escape_requested()) return {ScanEnd::escape, 0};
        if (plan.restart_every_row && mcu_row > 0) {
            if (coding && (!pad_to_byte(join.coded) ||
                           !put_marker(join.coded, static_cast<uint16_t>(rst0_marker + join.restarts % 8)))) {
                return write_failure(join);
            }
            ++join.restarts;
        }
        const ScanOutcome rows = pixel_rows_of(join, band, mcu_row * plan.shape.height);
        if (rows.end != ScanEnd::complete) return rows;
        if (i == 0 && !plan.restart_every_row) {
            head_mcu(join, band);
            if (coding && !append_bits(join.coded, join.head_bits.bytes.data(), finish_bits(join.head_bits))) {
                return write_failure(join);
            }
        }
        if (coding) {
            const auto r = static_cast<std::size_t>(i);
            if (!append_bits(join.coded, band.row_code[r].bytes.data(), band.row_lengths[r])) return write_failure(join);
        }
    }
    if (!plan.restart_every_row) join.predictors = band.last_dc;
    if (!coding) {
        for (std::size_t t = 0; t < join.totals->size(); ++t) {
            for (std::size_t s = 0; s < (*join.totals)[t].size(); ++s) (*join.totals)[t][s] += band.counts[t][s];
        }
    }
    return {};
}

ScanOutcome finish_join(ScanJoin& join) {
    if (join.codes != nullptr && !pad_to_byte(join.coded)) return write_failure(join);
    progress_pass_end(*join.progress);
    return {};
}

}  // namespace zr
