// One pass over the scan: bands read, coded and joined in order, on the
// calling thread or spread over the worker pool.
#pragma once

#include "console/progress.h"
#include "entropy/output_buffer.h"
#include "scan/band_join.h"
#include "scan/scan_plan.h"
#include "scan/worker_pool.h"

namespace zr {

// A coding pass into out (codes set) or a counting pass into totals
// (codes == nullptr). The input stream is read from where it stands.
ScanOutcome run_scan_pass(const ScanPlan& plan, const ScanCodes* codes, ProgressScale& progress, OutputBuffer* out,
                          ScanCounts* totals, WorkerPool& pool);

}  // namespace zr
