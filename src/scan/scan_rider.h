// A pass that rides on the scan's reads of the input: it sees the rows of
// every band once, beside the scan's own work on them, instead of reading
// the input again before the scan. In the run's order its pass comes
// first, so its console lines and its ending come before the scan's: while
// it runs, the scan's ESC polls and ticks are held and only made once it is
// done (HeldConsole, in band_join.h).
#pragma once

#include <cstddef>
#include <cstdint>

#include "scan/band.h"

namespace zr {

enum class RiderStep : uint8_t {
    more,   // the pass goes on with the next band
    done,   // the band held the pass's last row
    ended,  // the pass has ended the run: its own ending applies, not the scan's
};

class ScanRider {
public:
    virtual ~ScanRider() = default;

    // Side by side, right after `band` is read into the pipeline's record
    // `record` (of those in flight): its pixels hold its rows_read whole rows
    // from first_pixel_row on, and its stop says why the read ended early.
    virtual void take_rows(std::size_t record, const Band& band) = 0;

    // In band order, before the scan writes the band: what take_rows kept in
    // the same record.
    virtual RiderStep join_rows(std::size_t record) = 0;

    // Once, in band order, right after join_rows said done: what the run
    // prints between the end of this pass and the scan's own console.
    virtual void finish() = 0;
};

}  // namespace zr
