// One pass over the scan: bands read, coded and joined in order, on the
// calling thread or spread over the worker pool, in band records obtained
// before the output was created.
#pragma once

#include <cstdio>

#include <cstdint>

#include "console/progress.h"
#include "entropy/output_buffer.h"
#include "scan/band_join.h"
#include "scan/band_memory.h"
#include "scan/scan_plan.h"
#include "scan/scan_rider.h"
#include "scan/worker_pool.h"

namespace zr {

// How a scan on `threads` threads cuts the image, and how many bands it
// keeps in flight (one on the calling thread alone).
struct BandPlan {
    BandLayout layout;
    int32_t in_flight = 1;
};

BandPlan band_plan(const ScanPlan& plan, int threads);

// Bands no plan's are taller than, whatever its threads: the records are
// reserved for them before the workers start, so that they serve however
// many the system gives.
BandLayout tallest_band_layout(const ScanPlan& plan);

// A coding pass into out (codes set) or a counting pass into totals
// (codes == nullptr), with the run's band plan (for the pool's threads)
// and one record of `bands` per band in flight, reading the input stream
// `in`.
ScanOutcome run_scan_pass(std::FILE* in, const ScanPlan& plan, const BandPlan& shape, const ScanCodes* codes,
                          ProgressScale& progress, OutputBuffer* out, ScanCounts* totals, WorkerPool& pool,
                          ScanBands& bands);

// The same with a pass riding on its reads (see ScanRider): the scan's
// console is held in `held` until the rider is done, and the outcome is
// `rider_ended` when the rider ended the run.
ScanOutcome run_scan_pass(std::FILE* in, const ScanPlan& plan, const BandPlan& shape, const ScanCodes* codes,
                          ProgressScale& progress, OutputBuffer* out, ScanCounts* totals, WorkerPool& pool,
                          ScanBands& bands, ScanRider& rider, HeldConsole& held);

}  // namespace zr
