// The in-order stage of the scan: for each MCU row, in the order the scan
// has always done them, the ESC poll, the restart marker, the progress
// ticks and band reads the row's first pixels caused (and a failed read
// where it failed), then the row's coded bits. It is the only stage that
// touches the console and the output, so those bytes come out as before
// whatever the other stages did meanwhile.
#pragma once

#include <array>
#include <cstdint>

#include "console/progress.h"
#include "entropy/bit_sink.h"
#include "entropy/coded_output.h"
#include "scan/band.h"

namespace zr {

// How a pass over the scan ended. Everything but `complete` ends the run,
// which the caller does once every stage has stopped.
enum class ScanEnd : uint8_t { complete, escape, read_failed, short_data, write_failed };

struct ScanOutcome {
    ScanEnd end = ScanEnd::complete;
    int error = 0;  // errno of a failed read or write
};

struct ScanJoin {
    const ScanPlan* plan = nullptr;
    const ScanCodes* codes = nullptr;  // nullptr: the counting pass
    ProgressScale* progress = nullptr;
    CodedOutput coded;                 // the coding pass's output
    ScanCounts* totals = nullptr;      // the counting pass's sums
    std::array<int16_t, max_components> predictors{};
    int restarts = 0;
    BitSink head_bits;
};

// A join for a coding pass into out, or (codes == nullptr) a counting pass
// into totals, which must start at zero.
ScanJoin begin_join(const ScanPlan& plan, const ScanCodes* codes, ProgressScale& progress, OutputBuffer* out,
                    ScanCounts* totals);

// Joins the next band; anything but `complete` ends the scan there.
ScanOutcome join_band(ScanJoin& join, const Band& band);

// The padding of the last byte and the end of the pass on the console.
ScanOutcome finish_join(ScanJoin& join);

}  // namespace zr
