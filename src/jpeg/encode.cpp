// The encoding driver. What the scan needs is obtained before the output is
// created, as the input area always was. A pass over the scan that stops
// early ends the run here, on the calling thread, once every stage of the
// pass has stopped: thrown to the run control.
#include "jpeg/encode.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <memory>
#include <new>
#include <string>
#include <vector>

#include "common/errors.h"
#include "console/abort.h"
#include "console/progress.h"
#include "entropy/huffman_codes.h"
#include "entropy/optimal_tables.h"
#include "host/memory.h"
#include "input/raster_input.h"
#include "jpeg/app0.h"
#include "jpeg/comment.h"
#include "jpeg/markers.h"
#include "jpeg/thumbnail.h"
#include "messages.h"
#include "quant/frame_config.h"
#include "scan/band.h"
#include "scan/band_memory.h"
#include "scan/band_pipeline.h"
#include "scan/ordered_pipeline.h"
#include "scan/scan_pass.h"
#include "scan/scan_plan.h"
#include "scan/thread_count.h"
#include "scan/worker_pool.h"

namespace zr {
namespace {

// The calling thread's blocks after the output is created: the output
// stream's buffer, the join's bits and, with a thumbnail, what its pass
// needs on one thread.
constexpr std::size_t own_blocks_bytes = 64 * 1024;

std::size_t thumbnail_bytes(const EncoderSettings& settings, const ImageGeometry& geometry) {
    if (!settings.embed_preview) return 0;
    const ThumbnailGeometry thumb = thumbnail_geometry(geometry.width, geometry.height, settings.preview_width,
                                                       settings.preview_width_explicit);
    return thumbnail_memory(geometry, thumb.divisor);
}

[[noreturn]] void memory_error() { fatal_error(msg::no_input_memory); }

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
        case ScanEnd::rider_ended:  // the rider ends the run itself
            break;
    }
    errno = outcome.error;
    disk_error();
}

// A pass over the scan into out (codes set) or totals, with the thumbnail
// riding on it when one is given; ends the run where it stopped.
void run_pass(EncodeSetup& setup, std::FILE* in, const ScanCodes* codes, ProgressScale& progress, OutputBuffer* out,
              ScanCounts* totals, ThumbnailRider* thumbnail = nullptr, HeldConsole* held = nullptr) {
    const ScanOutcome outcome =
        thumbnail == nullptr
            ? run_scan_pass(in, setup.plan, setup.bands_plan, codes, progress, out, totals, *setup.pool, setup.bands)
            : run_scan_pass(in, setup.plan, setup.bands_plan, codes, progress, out, totals, *setup.pool, setup.bands,
                            *thumbnail, *held);
    if (outcome.end == ScanEnd::rider_ended) thumbnail->end_run();
    if (outcome.end != ScanEnd::complete) end_run(outcome);
}

// The thumbnail made in a pass of its own, or riding on the first pass
// over the scan (see thumbnail_can_ride).
struct ThumbnailRide {
    std::unique_ptr<ThumbnailRider> rider;
    HeldConsole held;
    uint64_t at = 0;            // where its pixels go in the output
    std::string comment_lines;  // the comment's console, made once the thumbnail is done
};

// The first of two passes: the symbols of the whole scan counted, then
// tables made for them.
void counting_pass(EncodeSetup& setup, InputFiles& input, ProgressScale& progress, const ImageGeometry& geometry,
                   ThumbnailRide& thumbnail) {
    FrameConfig& frame = setup.frame;
    derive_huffman_codes(frame);  // the standard codes, as a coding pass would derive them
    if (!thumbnail.rider) {
        std::fputs(msg::pass_1, stdout);
        progress_begin(progress, band_count(geometry));
    }
    ScanCounts totals{};
    run_pass(setup, input.stream.get(), nullptr, progress, nullptr, &totals, thumbnail.rider.get(), &thumbnail.held);
    for (std::size_t t = 0; t < static_cast<std::size_t>(frame.huff_table_count); ++t) {
        frame.huff_tables[t].freq = totals[t];
    }
    std::fputs(msg::pass_2, stdout);
    build_optimal_tables(frame);
}

// The thumbnail rides on the scan's reads where what comes between its
// pass and the scan's first is sure to succeed and write nothing yet: the
// progress scale on the console (not the quiet dots), a comment that reads
// no file, and either a counting pass first (which writes nothing, so the
// thumbnail's pixels are still in the output buffer when it is through)
// or an output file of the run's own, where they can be put once the scan
// is through. The headers before the scan are far smaller than the output
// buffer.
bool thumbnail_can_ride(const EncoderSettings& settings, const ProgressScale& progress, const OutputBuffer& out) {
    return settings.embed_preview && !progress.quiet && (settings.two_pass || out.rewritable) && out.written == 0 &&
           comment_cannot_fail(settings);
}

// What the thumbnail needs to ride on the scan, or no rider where it
// cannot (then it is made in a pass of its own, as it always could be).
void prepare_ride(ThumbnailRide& ride, const EncoderSettings& settings, const ImageGeometry& geometry,
                  EncodeSetup& setup, ProgressScale& progress, const OutputBuffer& out) {
    if (!thumbnail_can_ride(settings, progress, out)) return;
    const ThumbnailGeometry thumb = thumbnail_geometry(geometry.width, geometry.height, settings.preview_width,
                                                       settings.preview_width_explicit);
    if (thumb.size_bytes > max_thumbnail_bytes) return;
    try {
        ride.held.ticks_after_poll.reserve(static_cast<std::size_t>(setup.plan.grid.rows) + 1);
    } catch (const std::bad_alloc&) {
        return;
    }
    const std::size_t records = std::max<std::size_t>(setup.bands.records.size(), 1);
    const int32_t band_rows = int32_t{setup.bands_plan.layout.mcu_rows_per_band} * setup.plan.shape.height;
    ride.rider = ThumbnailRider::make(geometry, thumb.divisor, progress, records, band_rows);
}

// APP0 with the thumbnail: made now in a pass of its own, or its place
// kept for the pixels of a riding thumbnail, whose opening lines are
// printed here and whose pass ends with the comment's lines and the first
// pass's opening.
void write_app0_with(ThumbnailRide& ride, OutputBuffer& out, InputFiles& input, const EncoderSettings& settings,
                     const ImageGeometry& geometry, ProgressScale& progress, EncodeSetup& setup) {
    if (!ride.rider) {
        write_app0(out, input, settings, geometry, progress, *setup.pool);
        return;
    }
    const ThumbnailGeometry thumb = write_app0_fields(out, settings, geometry);
    ride.at = out.written + out.fill;
    ride.rider->begin([&ride, &progress, &geometry, two_pass = settings.two_pass] {
        std::fputs(ride.comment_lines.c_str(), stdout);
        if (two_pass) std::fputs(msg::pass_1, stdout);
        progress_begin(progress, band_count(geometry));
    });
    for (int32_t i = 0; i < thumb.size_bytes; ++i) put_byte(out, 0);  // its place, filled after the pass
}

// The riding thumbnail's pixels in the place kept for them.
void put_thumbnail(const ThumbnailRide& ride, OutputBuffer& out) {
    if (!ride.rider) return;
    const std::vector<uint8_t>& pixels = ride.rider->pixels();
    if (!put_again(out, ride.at, pixels.data(), pixels.size())) disk_error();
}

}  // namespace

void prepare_encode(const EncoderSettings& settings, const ImageGeometry& geometry, EncodeSetup& setup) {
    try {
        set_frame_config(settings, setup.frame);
        setup.plan = prepare_scan(setup.frame, geometry, settings.restart_markers);
        if (!host::reserve_stack()) memory_error();
        // Held in the heap, never written: only its place there counts.
        const std::size_t reserve = own_blocks_bytes + thumbnail_bytes(settings, geometry);
        setup.reserve = std::make_unique_for_overwrite<uint8_t[]>(reserve);
    } catch (const std::bad_alloc&) {
        memory_error();
    }
    // Every record has room for the tallest bands of any thread count, so
    // that whatever the threads, the records obtained serve. Room that a
    // run's bands do not fill is never touched.
    const BandLayout tallest = tallest_band_layout(setup.plan);
    if (add_band_records(setup.bands, setup.plan, tallest, 1) < 1) memory_error();
    setup.pool = std::make_unique<WorkerPool>(scan_thread_count(int64_t{geometry.width} * geometry.height));
    int threads = setup.pool->threads();
    const int32_t held = add_band_records(setup.bands, setup.plan, tallest, band_plan(setup.plan, threads).in_flight);
    // Fewer threads need fewer bands in flight.
    while (threads > 1 && band_plan(setup.plan, threads).in_flight > held) --threads;
    setup.pool->keep(threads);
    setup.threads = threads;
    setup.bands_plan = band_plan(setup.plan, threads);
    setup.bands.records.resize(static_cast<std::size_t>(setup.bands_plan.in_flight));
    try {
        setup.bands.room = PipelineRoom(setup.bands.records.size(), band_pipeline_stages);
    } catch (const std::bad_alloc&) {
        memory_error();
    }
}

void release_reserve(EncodeSetup& setup) { setup.reserve.reset(); }

void encode_image(const EncoderSettings& settings, const ImageGeometry& geometry, EncodeSetup& setup,
                  InputFiles& input, OutputBuffer& out) {
    ProgressScale progress = progress_scale_for(geometry.height);
    FrameConfig& frame = setup.frame;
    ThumbnailRide thumbnail;
    prepare_ride(thumbnail, settings, geometry, setup, progress, out);
    write_soi(out);
    write_app0_with(thumbnail, out, input, settings, geometry, progress, setup);
    write_comment(out, settings, thumbnail.rider ? &thumbnail.comment_lines : nullptr);
    write_dqt(out, frame);
    if (settings.two_pass) {
        counting_pass(setup, input, progress, geometry, thumbnail);
        put_thumbnail(thumbnail, out);
    }
    write_sof0(out, frame, geometry);
    derive_huffman_codes(frame);
    write_huffman_tables(out, frame);
    if (settings.restart_markers) write_dri(out, setup.plan.grid.across);
    write_sos(out, frame);
    const ScanCodes codes = scan_codes(frame);
    if (settings.two_pass || !thumbnail.rider) {
        progress_begin(progress, band_count(geometry));
        run_pass(setup, input.stream.get(), &codes, progress, &out, nullptr);
    } else {
        run_pass(setup, input.stream.get(), &codes, progress, &out, nullptr, thumbnail.rider.get(), &thumbnail.held);
        put_thumbnail(thumbnail, out);
    }
    write_eoi_and_trailer(out);
}

}  // namespace zr
