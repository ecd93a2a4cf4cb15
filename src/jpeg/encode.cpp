// The encoding driver. A pass over the scan that stops early ends the run
// here, on the calling thread, once every stage of the pass has stopped.
#include "jpeg/encode.h"

#include <cerrno>
#include <cstdio>

#include "common/errors.h"
#include "console/abort.h"
#include "console/progress.h"
#include "entropy/huffman_codes.h"
#include "entropy/optimal_tables.h"
#include "input/raster_input.h"
#include "jpeg/app0.h"
#include "jpeg/comment.h"
#include "jpeg/markers.h"
#include "messages.h"
#include "quant/frame_config.h"
#include "scan/band.h"
#include "scan/scan_pass.h"
#include "scan/scan_plan.h"
#include "scan/thread_count.h"
#include "scan/worker_pool.h"

namespace zr {
namespace {

int16_t band_count(const ImageGeometry& geometry) {
    return static_cast<int16_t>((geometry.height + rows_per_load - 1) / rows_per_load);
}

// The end of the run at the point where the pass stopped.
[[noreturn]] void end_run(const ScanOutcome& outcome) {
    switch (outcome.end) {
        case ScanEnd::escape:
            std::fputs("\n", stdout);
            abort_run();
        case ScanEnd::short_data:
            fatal_error(msg::image_data_short);
        case ScanEnd::read_failed:
        case ScanEnd::write_failed:
        case ScanEnd::complete:
            break;
    }
    errno = outcome.error;
    disk_error();
    exit_program(1);
}

void run_pass(const ScanPlan& plan, const ScanCodes* codes, ProgressScale& progress, OutputBuffer* out,
              ScanCounts* totals, WorkerPool& pool) {
    const ScanOutcome outcome = run_scan_pass(plan, codes, progress, out, totals, pool);
    if (outcome.end != ScanEnd::complete) end_run(outcome);
}

// The first of two passes: the symbols of the whole scan counted, then
// tables made for them.
void counting_pass(FrameConfig& frame, const ScanPlan& plan, ProgressScale& progress, const ImageGeometry& geometry,
                   WorkerPool& pool) {
    derive_huffman_codes(frame);  // the standard codes, as a coding pass would derive them
    std::fputs(msg::pass_1, stdout);
    progress_begin(progress, band_count(geometry));
    ScanCounts totals{};
    run_pass(plan, nullptr, progress, nullptr, &totals, pool);
    for (std::size_t t = 0; t < static_cast<std::size_t>(frame.huff_table_count); ++t) {
        frame.huff_tables[t].freq = totals[t];
    }
    std::fputs(msg::pass_2, stdout);
    build_optimal_tables(frame);
    rewind_input(geometry);
}

}  // namespace

void encode_image(const EncoderSettings& settings, const ImageGeometry& geometry, OutputBuffer& out) {
    ProgressScale progress = progress_scale_for(geometry.height);
    FrameConfig frame = make_frame_config(settings);
    write_soi(out);
    write_app0(out, settings, geometry, progress);
    write_comment(out, settings);
    write_dqt(out, frame);
    const ScanPlan plan = prepare_scan(frame, geometry, settings.restart_markers);
    WorkerPool pool(scan_thread_count(int64_t{geometry.width} * geometry.height));
    if (settings.two_pass) counting_pass(frame, plan, progress, geometry, pool);
    write_sof0(out, frame, geometry);
    derive_huffman_codes(frame);
    write_huffman_tables(out, frame);
    if (settings.restart_markers) write_dri(out, plan.grid.across);
    write_sos(out, frame);
    progress_begin(progress, band_count(geometry));
    const ScanCodes codes = scan_codes(frame);
    run_pass(plan, &codes, progress, &out, nullptr, pool);
    write_eoi_and_trailer(out);
}

}  // namespace zr
