// The scan's bands through an ordered pipeline: bands handed out in order
// -> each read, laid out, transformed, quantized and coded (in parallel) ->
// placed (in band order) -> joined into bytes (in parallel) -> written (in
// band order), with a bounded number of bands in flight; or all of it in
// turn on the calling thread.
#pragma once

#include <cstdio>

#include <cstdint>

#include "scan/band.h"
#include "scan/band_join.h"
#include "scan/band_memory.h"
#include "scan/worker_pool.h"

namespace zr {

// The pipeline's stages after the hand-out: read and code, place, join, write.
inline constexpr std::size_t band_pipeline_stages = 4;

// Every band of the layout read, coded and joined on the calling thread, one
// after the other in the one record `band`, until the join ends the scan.
ScanOutcome run_bands_in_turn(std::FILE* in, const ScanPlan& plan, const ScanCodes* codes, const BandLayout& layout,
                              ScanJoin& join, Band& band);

// The same through the pipeline, one band in flight per record of `bands`:
// stops handing out bands once the join has ended the scan, and returns the
// join's outcome.
ScanOutcome run_band_pipeline(std::FILE* in, const ScanPlan& plan, const ScanCodes* codes, const BandLayout& layout,
                              ScanJoin& join, ScanBands& bands, WorkerPool& pool);

// Both with records of their own, made as they go.
ScanOutcome run_bands_in_turn(std::FILE* in, const ScanPlan& plan, const ScanCodes* codes, const BandLayout& layout,
                              ScanJoin& join);
ScanOutcome run_band_pipeline(std::FILE* in, const ScanPlan& plan, const ScanCodes* codes, const BandLayout& layout,
                              ScanJoin& join, int32_t bands_in_flight, WorkerPool& pool);

}  // namespace zr
