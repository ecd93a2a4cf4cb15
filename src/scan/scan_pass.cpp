// The scan's stages run band after band.
#include "scan/scan_pass.h"

#include "input/raster_input.h"
#include "scan/band.h"
#include "scan/band_code.h"
#include "scan/band_read.h"

namespace zr {
namespace {

constexpr int64_t band_pixels = 128 * 1024;

}  // namespace

ScanOutcome run_scan_pass(const ScanPlan& plan, const ScanCodes* codes, ProgressScale& progress, OutputBuffer* out,
                          ScanCounts* totals) {
    const BandLayout layout = band_layout(plan, band_pixels);
    ScanJoin join = begin_join(plan, codes, progress, out, totals);
    Band band;
    for (int32_t b = 0; b < layout.band_count; ++b) {
        assign_band(band, plan, layout, b);
        read_band(band, input_stream(), plan);
        code_band(band, plan, codes);
        const ScanOutcome outcome = join_band(join, band);
        if (outcome.end != ScanEnd::complete) return outcome;
    }
    return finish_join(join);
}

}  // namespace zr
