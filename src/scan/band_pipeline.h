// The scan's bands through an ordered pipeline: bands handed out in order
// -> each read, laid out, transformed, quantized and coded (in parallel) ->
// joined (in band order), with a bounded number of bands in flight; or all
// of it in turn on the calling thread.
#pragma once

#include <cstdint>

#include "scan/band.h"
#include "scan/band_join.h"
#include "scan/worker_pool.h"

namespace zr {

// Every band of the layout read, coded and joined on the calling thread, one
// after the other, until the join ends the scan.
ScanOutcome run_bands_in_turn(const ScanPlan& plan, const ScanCodes* codes, const BandLayout& layout, ScanJoin& join);

// The same through the pipeline: stops handing out bands once the join has
// ended the scan, and returns the join's outcome.
ScanOutcome run_band_pipeline(const ScanPlan& plan, const ScanCodes* codes, const BandLayout& layout, ScanJoin& join,
                              int32_t bands_in_flight, WorkerPool& pool);

}  // namespace zr
