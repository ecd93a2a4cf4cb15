// The scan's stages for one pass. A run of one thread goes band after band
// on the calling thread. Otherwise the bands are small enough for every
// thread to get several, and at most twice as many are in flight as there
// are threads: a band waiting for its turn to be placed or written then
// holds no thread up, each band comes back to memory that is already
// mapped and likely still in a cache, and the memory stays flat.
#include "scan/scan_pass.h"

#include <algorithm>

#include "scan/band.h"
#include "scan/band_pipeline.h"

namespace zr {
namespace {

// Pixels of a band on the calling thread: a few loads, whose memory the
// next band reuses, so that a small image faults in little of it. Then the
// bounds for the pipeline.
constexpr int64_t inline_band_pixels = 32 * 1024;
constexpr int64_t min_band_pixels = 16 * 1024;
constexpr int64_t max_band_pixels = 128 * 1024;
constexpr int bands_per_thread = 4;

// What the bands in flight may hold, about: their pixels, coded bits and
// joined bytes. It keeps a run of all threads at 12000 pixels across
// within 16 MB, and costs images up to 6000 across no band in flight.
constexpr int64_t bands_memory = 10 * 1024 * 1024;

}  // namespace

BandPlan band_plan(const ScanPlan& plan, int threads) {
    BandPlan bands;
    if (threads <= 1) {
        bands.layout = band_layout(plan, inline_band_pixels);
        return bands;
    }
    const int64_t pixels = int64_t{plan.geometry.width} * plan.geometry.height;
    const int64_t target =
        std::clamp<int64_t>(pixels / (int64_t{threads} * bands_per_thread), min_band_pixels, max_band_pixels);
    bands.layout = band_layout(plan, target);
    const int64_t band_bytes = 4 * int64_t{plan.geometry.width} * plan.shape.height * bands.layout.mcu_rows_per_band;
    bands.in_flight = static_cast<int32_t>(std::clamp<int64_t>(bands_memory / band_bytes, 2, 2 * int64_t{threads}));
    return bands;
}

BandLayout tallest_band_layout(const ScanPlan& plan) {
    return band_layout(plan, std::max(inline_band_pixels, max_band_pixels));
}

namespace {

ScanOutcome run_join(std::FILE* in, const ScanPlan& plan, const BandPlan& shape, const ScanCodes* codes,
                     ScanJoin& join, WorkerPool& pool, ScanBands& bands) {
    const ScanOutcome outcome = pool.threads() == 1
                                    ? run_bands_in_turn(in, plan, codes, shape.layout, join, *bands.records.front())
                                    : run_band_pipeline(in, plan, codes, shape.layout, join, bands, pool);
    if (outcome.end != ScanEnd::complete) return outcome;
    return finish_join(join);
}

}  // namespace

ScanOutcome run_scan_pass(std::FILE* in, const ScanPlan& plan, const BandPlan& shape, const ScanCodes* codes,
                          ProgressScale& progress, OutputBuffer* out, ScanCounts* totals, WorkerPool& pool,
                          ScanBands& bands) {
    ScanJoin join = begin_join(plan, codes, progress, out, totals);
    return run_join(in, plan, shape, codes, join, pool, bands);
}

ScanOutcome run_scan_pass(std::FILE* in, const ScanPlan& plan, const BandPlan& shape, const ScanCodes* codes,
                          ProgressScale& progress, OutputBuffer* out, ScanCounts* totals, WorkerPool& pool,
                          ScanBands& bands, ScanRider& rider, HeldConsole& held) {
    ScanJoin join = begin_join(plan, codes, progress, out, totals, rider, held);
    return run_join(in, plan, shape, codes, join, pool, bands);
}

}  // namespace zr
