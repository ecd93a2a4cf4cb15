// The join of the bands, in three steps. In band order, each band is placed:
// its first MCU coded against the DC predictors the band before left, and
// the bits the bands before end in noted. Then, beside the other bands, its
// bits are joined after those into the bytes of the file. Last, in band
// order again, it is written: for each MCU row, in the order the scan has
// always done them, the ESC poll, the restart marker, the progress ticks and
// band reads the row's first pixels caused (and a failed read where it
// failed), then the row's bytes. Only that step touches the console and the
// output, so those bytes come out as before whatever the other stages did
// meanwhile.
#pragma once

#include <array>
#include <cstdint>
#include <vector>

#include "console/progress.h"
#include "entropy/coded_output.h"
#include "entropy/output_buffer.h"
#include "scan/band.h"
#include "scan/scan_rider.h"

namespace zr {

// How a pass over the scan ended. Everything but `complete` ends the run,
// which the caller does once every stage has stopped.
// `rider_ended`: the pass riding on the scan (ScanRider) ended the run, and
// its own ending applies.
enum class ScanEnd : uint8_t { complete, escape, read_failed, short_data, write_failed, rider_ended };

struct ScanOutcome {
    ScanEnd end = ScanEnd::complete;
    int error = 0;  // errno of a failed read or write
};

// The scan's ESC polls and ticks while a rider's pass still runs: for each
// poll held, the ticks made after it (a rider runs only where the console
// shows the scale, never its quiet dots). Its room (one entry per MCU row) is
// obtained before the pass, so that holding allocates nothing.
struct HeldConsole {
    bool holding = false;
    std::vector<int16_t> ticks_after_poll;
};

struct ScanJoin {
    const ScanPlan* plan = nullptr;
    const ScanCodes* codes = nullptr;  // nullptr: the counting pass
    ProgressScale* progress = nullptr;
    OutputBuffer* out = nullptr;       // the coding pass's output
    ScanCounts* totals = nullptr;      // the counting pass's sums
    // Where the bands placed so far leave the scan.
    std::array<int16_t, max_components> predictors{};
    CodeTail tail;
    // A pass riding on this one's reads, and the console held for it.
    ScanRider* rider = nullptr;
    HeldConsole* held = nullptr;
};

// A join for a coding pass into out, or (codes == nullptr) a counting pass
// into totals, which must start at zero.
ScanJoin begin_join(const ScanPlan& plan, const ScanCodes* codes, ProgressScale& progress, OutputBuffer* out,
                    ScanCounts* totals);

// The same with a pass riding on the scan's reads; the scan's console is
// held until the rider is done. held's room is for every MCU row of the scan.
ScanJoin begin_join(const ScanPlan& plan, const ScanCodes* codes, ProgressScale& progress, OutputBuffer* out,
                    ScanCounts* totals, ScanRider& rider, HeldConsole& held);

// Makes the polls and ticks held so far, in their order, and stops holding:
// `escape` when one of those polls finds ESC.
ScanOutcome release_console(ScanJoin& join);

// Places the next band, in band order.
void place_band(ScanJoin& join, Band& band);

// Joins a placed band's bits into its bytes (in the coding pass; the
// counting pass has none). Bands are joined side by side.
void join_band_bytes(const ScanPlan& plan, const ScanCodes* codes, Band& band);

// Writes the next joined band, in band order; anything but `complete` ends
// the scan there.
ScanOutcome write_band(ScanJoin& join, const Band& band);

// The padding of the last byte and the end of the pass on the console.
ScanOutcome finish_join(ScanJoin& join);

}  // namespace zr
