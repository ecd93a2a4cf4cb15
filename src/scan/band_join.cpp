// Joining the bands: placing and writing in order, the bytes side by side.
#include "scan/band_join.h"

#include <array>
#include <cerrno>
#include <cstddef>
#include <span>

#include "console/abort.h"
#include "entropy/block_encoder.h"

namespace zr {
namespace {

constexpr uint16_t rst0_marker = 0xFFD0;

// Each MCU row but the first is a restart interval of its own.
bool restarts_before(const ScanPlan& plan, int32_t mcu_row) { return plan.restart_every_row && mcu_row > 0; }

ScanOutcome write_failure() { return {ScanEnd::write_failed, errno != 0 ? errno : EIO}; }

ScanOutcome read_stop(const Band& band) {
    switch (band.stop) {
        case ReadStop::read_failed: return {ScanEnd::read_failed, band.stop_error};
        case ReadStop::short_data: return {ScanEnd::short_data, 0};
        case ReadStop::none: break;
    }
    return {};
}

// The scan's console: made at once, or held while a rider's pass runs.
bool escape_polled(ScanJoin& join) {
    if (join.held == nullptr || !join.held->holding) return escape_requested();
    join.held->ticks_after_poll.push_back(0);
    return false;
}

void tick(ScanJoin& join) {
    if (join.held == nullptr || !join.held->holding) {
        progress_tick(*join.progress);
    } else {
        ++join.held->ticks_after_poll.back();
    }
}

// The ticks of one MCU row's pixel rows, and at every 16th row the load of
// the next input rows: a blank in quiet mode, and the failure of that load
// if it is the one that failed.
ScanOutcome pixel_rows_of(ScanJoin& join, const Band& band, int32_t first_row) {
    for (int32_t y = first_row; y < first_row + join.plan->shape.height; ++y) {
        tick(join);
        if (y % rows_per_load != 0) continue;
        progress_band_read(*join.progress);
        if (band.stop != ReadStop::none && y == band.stop_row) return read_stop(band);
    }
    return {};
}

// The band's first MCU, coded or counted against the predictors the bands
// before left.
void code_head(ScanJoin& join, Band& band) {
    const ScanPlan& plan = *join.plan;
    const auto per_mcu = static_cast<std::size_t>(plan.shape.blocks);
    const std::span<const Block> blocks(band.head.blocks.data(), per_mcu);
    if (join.codes != nullptr) {
        std::array<BlockEncoding, max_blocks_per_mcu> encoding{};
        for (std::size_t b = 0; b < per_mcu; ++b) {
            const BlockCoding& coding = plan.blocks[b];
            encoding[b] = {&(*join.codes)[coding.dc_table], &(*join.codes)[coding.ac_table],
                           &join.predictors[coding.component]};
        }
        band.head_code.bytes.clear();
        band.head_code.tail = PendingBits{};
        encode_segment(blocks, std::span<const BlockEncoding>(encoding.data(), per_mcu), band.head_code);
        band.head_length = close_segment(band.head_code);
    } else {
        std::array<BlockCounting, max_blocks_per_mcu> counting{};
        for (std::size_t b = 0; b < per_mcu; ++b) {
            const BlockCoding& coding = plan.blocks[b];
            counting[b] = {&band.counts[coding.dc_table], &band.counts[coding.ac_table],
                           &join.predictors[coding.component]};
        }
        count_block_symbols(blocks, std::span<const BlockCounting>(counting.data(), per_mcu));
    }
}

// The restart of MCU row `mcu_row` and, unless it is null, its bits.
void join_row(const ScanPlan& plan, Band& band, int32_t mcu_row, StuffedBytes& joined, const uint8_t* bytes,
              uint64_t bits) {
    if (restarts_before(plan, mcu_row)) {
        stuff_pad(joined);
        stuff_marker(joined, static_cast<uint16_t>(rst0_marker + (mcu_row - 1) % 8));
    }
    band.row_starts.push_back(joined.fill);
    if (bytes != nullptr) stuff_bits(joined, bytes, bits);
    band.row_ends.push_back(joined.fill);
}

}  // namespace

ScanJoin begin_join(const ScanPlan& plan, const ScanCodes* codes, ProgressScale& progress, OutputBuffer* out,
                    ScanCounts* totals) {
    ScanJoin join;
    join.plan = &plan;
    join.codes = codes;
    join.progress = &progress;
    join.out = out;
    join.totals = totals;
    return join;
}

ScanJoin begin_join(const ScanPlan& plan, const ScanCodes* codes, ProgressScale& progress, OutputBuffer* out,
                    ScanCounts* totals, ScanRider& rider, HeldConsole& held) {
    ScanJoin join = begin_join(plan, codes, progress, out, totals);
    join.rider = &rider;
    join.held = &held;
    held.ticks_after_poll.clear();
    held.holding = true;
    return join;
}

ScanOutcome release_console(ScanJoin& join) {
    join.held->holding = false;
    for (const int16_t ticks : join.held->ticks_after_poll) {
        if (escape_requested()) return {ScanEnd::escape, 0};
        for (int16_t t = 0; t < ticks; ++t) progress_tick(*join.progress);
    }
    join.held->ticks_after_poll.clear();
    return {};
}

void place_band(ScanJoin& join, Band& band) {
    const ScanPlan& plan = *join.plan;
    band.start_tail = join.tail;
    band.head_length = 0;
    // A band without a complete row ends the scan.
    if (band.complete_mcu_rows == 0) return;
    if (!plan.restart_every_row) {
        code_head(join, band);
        join.predictors = band.last_dc;
    }
    if (join.codes == nullptr) return;
    CodeTail tail = join.tail;
    for (int16_t i = 0; i < band.complete_mcu_rows; ++i) {
        if (restarts_before(plan, band.first_mcu_row + i)) tail = CodeTail{};
        if (i == 0) tail = tail_after(tail, band.head_code.bytes.data(), band.head_length);
        const auto r = static_cast<std::size_t>(i);
        tail = tail_after(tail, band.row_code[r].bytes.data(), band.row_lengths[r]);
    }
    join.tail = tail;
}

void join_band_bytes(const ScanPlan& plan, const ScanCodes* codes, Band& band) {
    if (codes == nullptr) return;
    const auto complete = static_cast<std::size_t>(band.complete_mcu_rows);
    uint64_t bits = band.head_length;
    for (std::size_t i = 0; i < complete; ++i) bits += band.row_lengths[i];
    // The pixels are spent: their room takes the bytes.
    band.pixels.resize(stuffed_room(bits) + static_cast<std::size_t>(band.mcu_rows) * stuffed_room(0));
    band.row_starts.clear();
    band.row_ends.clear();
    StuffedBytes joined{band.pixels.data(), 0, band.start_tail};
    for (std::size_t i = 0; i < complete; ++i) {
        const int32_t mcu_row = band.first_mcu_row + static_cast<int32_t>(i);
        if (i == 0 && band.head_length != 0) {
            // The head's bits go straight on into the row's.
            join_row(plan, band, mcu_row, joined, band.head_code.bytes.data(), band.head_length);
            stuff_bits(joined, band.row_code[i].bytes.data(), band.row_lengths[i]);
            band.row_ends.back() = joined.fill;
        } else {
            join_row(plan, band, mcu_row, joined, band.row_code[i].bytes.data(), band.row_lengths[i]);
        }
    }
    // The row whose load failed gets as far as its restart.
    if (band.stop != ReadStop::none) join_row(plan, band, band.first_mcu_row + band.complete_mcu_rows, joined, nullptr, 0);
}

ScanOutcome write_band(ScanJoin& join, const Band& band) {
    const ScanPlan& plan = *join.plan;
    const bool coding = join.codes != nullptr;
    // A band that stopped early is written up to the row whose load failed.
    const int16_t last_row = band.stop == ReadStop::none ? static_cast<int16_t>(band.mcu_rows - 1)
                                                         : band.complete_mcu_rows;
    std::size_t done = 0;
    for (int16_t i = 0; i <= last_row; ++i) {
        const int32_t mcu_row = band.first_mcu_row + i;
        if (escape_polled(join)) return {ScanEnd::escape, 0};
        const auto r = static_cast<std::size_t>(i);
        if (coding && restarts_before(plan, mcu_row)) {
            if (!put_bytes(*join.out, band.pixels.data() + done, band.row_starts[r] - done)) return write_failure();
        }
        const ScanOutcome rows = pixel_rows_of(join, band, mcu_row * plan.shape.height);
        if (rows.end != ScanEnd::complete) return rows;
        if (coding) {
            if (!put_bytes(*join.out, band.pixels.data() + band.row_starts[r], band.row_ends[r] - band.row_starts[r])) {
                return write_failure();
            }
            done = band.row_ends[r];
        }
    }
    if (!coding) {
        for (std::size_t t = 0; t < join.totals->size(); ++t) {
            for (std::size_t s = 0; s < (*join.totals)[t].size(); ++s) (*join.totals)[t][s] += band.counts[t][s];
        }
    }
    return {};
}

ScanOutcome finish_join(ScanJoin& join) {
    if (join.codes != nullptr) {
        std::array<uint8_t, 2> bytes{};
        StuffedBytes joined{bytes.data(), 0, join.tail};
        stuff_pad(joined);
        if (!put_bytes(*join.out, bytes.data(), joined.fill)) return write_failure();
    }
    progress_pass_end(*join.progress);
    return {};
}

}  // namespace zr
