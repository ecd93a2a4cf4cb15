// The band stages, run in turn on the calling thread or through the
// ordered pipeline on the worker threads. There bands are handed out,
// placed, and written to the output and console in order, exactly as the
// loop does; between those, bands are read and coded side by side (each
// read is at its own place in the file, and its failure is only reported
// when the band is written, in order), and placed bands joined into their
// bytes side by side. The band records are the caller's, made before the
// pipeline starts, and handed round, one per token.
#include "scan/band_pipeline.h"

#include <array>
#include <atomic>
#include <cstddef>
#include <vector>

#include "scan/band_code.h"
#include "scan/band_read.h"
#include "scan/ordered_pipeline.h"

namespace zr {
namespace {

// What a pass over the bands shares between its stages, on one thread or
// on many. The stages below are its one form: the loop calls them in turn,
// the pipeline's stages around them.
struct BandRun {
    std::FILE* in = nullptr;
    const ScanPlan* plan = nullptr;
    const ScanCodes* codes = nullptr;
    const BandLayout* layout = nullptr;
    ScanJoin* join = nullptr;
    std::size_t records = 1;  // a band's record is its index modulo this
    int32_t next = 0;
    std::atomic<bool> ended{false};  // the scan is over: its join ended it, or the rider did
    // The rider's pass (join->rider): done with its last row, or ended the run.
    std::atomic<bool> rider_done{false};
    std::atomic<bool> rider_ended{false};
    ScanOutcome outcome;
};

bool scan_on(const BandRun& run) { return !run.ended.load(std::memory_order_relaxed); }

bool rider_on(const BandRun& run) {
    return run.join->rider != nullptr && !run.rider_done.load(std::memory_order_relaxed) &&
           !run.rider_ended.load(std::memory_order_relaxed);
}

std::size_t record_of(const BandRun& run, const Band& band) {
    return static_cast<std::size_t>(band.index) % run.records;
}

// The next band into `band`; false once every band is out, or the scan has
// ended and no rider needs the rest.
bool hand_out(BandRun& run, Band& band) {
    if (run.next >= run.layout->band_count) return false;
    if (!scan_on(run) && !rider_on(run)) return false;
    assign_band(band, *run.plan, *run.layout, run.next++);
    return true;
}

// Each band reads its own rows: the copies from the file run side by side.
void read_and_code(const BandRun& run, Band& band) {
    const bool scan = scan_on(run);
    const bool ride = rider_on(run);
    if (!scan && !ride) return;
    read_band(band, run.in, *run.plan);
    if (ride) run.join->rider->take_rows(record_of(run, band), band);
    if (scan) code_band(band, *run.plan, run.codes);
}

void place(BandRun& run, Band& band) {
    if (scan_on(run)) place_band(*run.join, band);
}

// Each band's bytes are joined beside the others'.
void join_bytes(const BandRun& run, Band& band) {
    if (scan_on(run)) join_band_bytes(*run.plan, run.codes, band);
}

void end_scan(BandRun& run, ScanOutcome outcome) {
    run.outcome = outcome;
    run.ended.store(true, std::memory_order_relaxed);
}

// The rider's rows of the band come first; once its pass is done, the
// scan's held console is made, and from then on the scan's own.
void write(BandRun& run, Band& band) {
    if (rider_on(run)) {
        switch (run.join->rider->join_rows(record_of(run, band))) {
            case RiderStep::more:
                break;
            case RiderStep::ended:
                run.rider_ended.store(true, std::memory_order_relaxed);
                end_scan(run, {ScanEnd::rider_ended, 0});
                return;
            case RiderStep::done:
                run.rider_done.store(true, std::memory_order_relaxed);
                run.join->rider->finish();
                if (const ScanOutcome held = release_console(*run.join); held.end != ScanEnd::complete) {
                    end_scan(run, held);
                    return;
                }
                break;
        }
    }
    if (!scan_on(run)) return;
    const ScanOutcome outcome = write_band(*run.join, band);
    if (outcome.end != ScanEnd::complete) end_scan(run, outcome);
}

void begin_run(BandRun& run, std::FILE* in, const ScanPlan& plan, const ScanCodes* codes, const BandLayout& layout,
               ScanJoin& join) {
    run.in = in;
    run.plan = &plan;
    run.codes = codes;
    run.layout = &layout;
    run.join = &join;
}

}  // namespace

ScanOutcome run_bands_in_turn(std::FILE* in, const ScanPlan& plan, const ScanCodes* codes, const BandLayout& layout,
                              ScanJoin& join, Band& band) {
    BandRun run;
    begin_run(run, in, plan, codes, layout, join);
    while (hand_out(run, band)) {
        read_and_code(run, band);
        place(run, band);
        join_bytes(run, band);
        write(run, band);
    }
    return run.outcome;
}

ScanOutcome run_bands_in_turn(std::FILE* in, const ScanPlan& plan, const ScanCodes* codes, const BandLayout& layout,
                              ScanJoin& join) {
    Band band;
    return run_bands_in_turn(in, plan, codes, layout, join, band);
}

namespace {

// The pipeline's own lock orders every handoff: a stage's writes to a band
// are seen by the next stage, whichever thread runs it, and the in-order
// stages and the hand-out run one call at a time.

// The run and the records handed round, one per token.
struct PipelineRun {
    explicit PipelineRun(ScanBands& records_) : records(records_) {}

    BandRun bands;
    ScanBands& records;
};

Band* hand_out_band(PipelineRun& pipeline) {
    // A token is free, so the band before by as many as there are records
    // has been written: bands pass the write in order. Its record is free.
    const std::size_t record = static_cast<std::size_t>(pipeline.bands.next) % pipeline.records.records.size();
    Band* band = pipeline.records.records[record].get();
    return hand_out(pipeline.bands, *band) ? band : nullptr;
}

}  // namespace

ScanOutcome run_band_pipeline(std::FILE* in, const ScanPlan& plan, const ScanCodes* codes, const BandLayout& layout,
                              ScanJoin& join, ScanBands& bands, WorkerPool& pool) {
    PipelineRun pipeline(bands);
    begin_run(pipeline.bands, in, plan, codes, layout, join);
    pipeline.bands.records = bands.records.size();
    using enum StageOrder;
    BandRun& run = pipeline.bands;
    auto band = [](void* item) -> Band& { return *static_cast<Band*>(item); };
    const std::array stages{
        PipelineStage{side_by_side, [&](void* item) { read_and_code(run, band(item)); }},
        PipelineStage{in_order, [&](void* item) { place(run, band(item)); }},
        PipelineStage{side_by_side, [&](void* item) { join_bytes(run, band(item)); }},
        PipelineStage{in_order, [&](void* item) { write(run, band(item)); }},
    };
    static_assert(stages.size() == band_pipeline_stages);
    if (bands.room.in_flight != bands.records.size() || bands.room.next_in_order.size() != stages.size()) {
        bands.room = PipelineRoom(bands.records.size(), stages.size());
    }
    run_ordered_pipeline(pool, bands.room, [&pipeline]() -> void* { return hand_out_band(pipeline); }, stages);
    return pipeline.bands.outcome;
}

ScanOutcome run_band_pipeline(std::FILE* in, const ScanPlan& plan, const ScanCodes* codes, const BandLayout& layout,
                              ScanJoin& join, int32_t bands_in_flight, WorkerPool& pool) {
    ScanBands bands;
    for (int32_t i = 0; i < bands_in_flight; ++i) bands.records.push_back(std::make_unique<Band>());
    return run_band_pipeline(in, plan, codes, layout, join, bands, pool);
}

}  // namespace zr
