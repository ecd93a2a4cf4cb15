// The scan's stages on the ordered pipeline. Bands are handed
// out, placed, and written to the output and console in order, exactly as
// a single thread would; between those, bands are read and coded side by
// side (each read is at its own place in the file, and its failure is only
// reported when the band is written, in order), and placed bands joined
// into their bytes side by side. The band records are the caller's, made
// before the pipeline starts, and handed round, one per token.
#include "scan/band_pipeline.h"

#include <array>
#include <atomic>
#include <mutex>
#include <vector>

#include "scan/band_code.h"
#include "scan/band_read.h"
#include "scan/ordered_pipeline.h"

namespace zr {

ScanOutcome run_bands_in_turn(std::FILE* in, const ScanPlan& plan, const ScanCodes* codes, const BandLayout& layout,
                              ScanJoin& join, Band& band) {
    for (int32_t b = 0; b < layout.band_count; ++b) {
        assign_band(band, plan, layout, b);
        read_band(band, in, plan);
        code_band(band, plan, codes);
        place_band(join, band);
        join_band_bytes(plan, codes, band);
        const ScanOutcome outcome = write_band(join, band);
        if (outcome.end != ScanEnd::complete) return outcome;
    }
    return {};
}

ScanOutcome run_bands_in_turn(std::FILE* in, const ScanPlan& plan, const ScanCodes* codes, const BandLayout& layout,
                              ScanJoin& join) {
    Band band;
    return run_bands_in_turn(in, plan, codes, layout, join, band);
}

namespace {

// The release and acquire on each record's `stage` and the in-order
// stages' mutexes state the order the pipeline keeps, band by band, where
// a reader of one stage can see it. They cost an atomic or an uncontended
// lock per band.

constexpr int assigned = 1;
constexpr int coded = 2;
constexpr int placed = 3;
constexpr int joined = 4;

// Everything one run of the pipeline shares between its stages.
struct PipelineRun {
    PipelineRun(std::FILE* in_, const ScanPlan& plan_, const ScanCodes* codes_, const BandLayout& layout_,
                ScanJoin& join_, ScanBands& bands_)
        : plan(plan_), codes(codes_), layout(layout_), join(join_), bands(bands_), in(in_) {}

    const ScanPlan& plan;
    const ScanCodes* codes;
    const BandLayout& layout;
    ScanJoin& join;
    ScanBands& bands;
    std::FILE* in = nullptr;
    int32_t next = 0;
    std::atomic<bool> ended{false};  // the join has ended the scan
    std::mutex hand_out_order;
    std::mutex place_order;
    std::mutex write_order;
    ScanOutcome outcome;
};

PipelineBand* hand_out_band(PipelineRun& pipeline) {
    const std::lock_guard lock(pipeline.hand_out_order);
    if (pipeline.next >= pipeline.layout.band_count || pipeline.ended.load(std::memory_order_relaxed)) return nullptr;
    // A token is free, so the band before by as many as there are records
    // has been written: bands pass the write in order. Its record is free.
    const std::size_t record = static_cast<std::size_t>(pipeline.next) % pipeline.bands.records.size();
    PipelineBand* band = pipeline.bands.records[record].get();
    band->stage.load(std::memory_order_acquire);
    assign_band(band->band, pipeline.plan, pipeline.layout, pipeline.next++);
    band->stage.store(assigned, std::memory_order_release);
    return band;
}

// Each band reads its own rows: the copies from the file run side by side.
void read_and_code_band(PipelineRun& pipeline, PipelineBand* band) {
    band->stage.load(std::memory_order_acquire);
    if (!pipeline.ended.load(std::memory_order_relaxed)) {
        read_band(band->band, pipeline.in, pipeline.plan);
        code_band(band->band, pipeline.plan, pipeline.codes);
    }
    band->stage.store(coded, std::memory_order_release);
}

void place_in_order(PipelineRun& pipeline, PipelineBand* band) {
    const std::lock_guard lock(pipeline.place_order);
    band->stage.load(std::memory_order_acquire);
    if (!pipeline.ended.load(std::memory_order_relaxed)) place_band(pipeline.join, band->band);
    band->stage.store(placed, std::memory_order_release);
}

// Each band's bytes are joined beside the others'.
void join_bytes(PipelineRun& pipeline, PipelineBand* band) {
    band->stage.load(std::memory_order_acquire);
    if (!pipeline.ended.load(std::memory_order_relaxed)) join_band_bytes(pipeline.plan, pipeline.codes, band->band);
    band->stage.store(joined, std::memory_order_release);
}

void write_in_order(PipelineRun& pipeline, PipelineBand* band) {
    const std::lock_guard lock(pipeline.write_order);
    band->stage.load(std::memory_order_acquire);
    if (!pipeline.ended.load(std::memory_order_relaxed)) {
        pipeline.outcome = write_band(pipeline.join, band->band);
        if (pipeline.outcome.end != ScanEnd::complete) pipeline.ended.store(true, std::memory_order_relaxed);
    }
    band->stage.store(0, std::memory_order_release);
}

}  // namespace

ScanOutcome run_band_pipeline(std::FILE* in, const ScanPlan& plan, const ScanCodes* codes, const BandLayout& layout,
                              ScanJoin& join, ScanBands& bands, WorkerPool& pool) {
    PipelineRun pipeline(in, plan, codes, layout, join, bands);
    using enum StageOrder;
    auto stage = [&pipeline](void (*run)(PipelineRun&, PipelineBand*)) {
        return [&pipeline, run](void* band) { run(pipeline, static_cast<PipelineBand*>(band)); };
    };
    const std::array stages{
        PipelineStage{side_by_side, stage(&read_and_code_band)},
        PipelineStage{in_order, stage(&place_in_order)},
        PipelineStage{side_by_side, stage(&join_bytes)},
        PipelineStage{in_order, stage(&write_in_order)},
    };
    static_assert(stages.size() == band_pipeline_stages);
    if (bands.room.in_flight != bands.records.size() || bands.room.next_in_order.size() != stages.size()) {
        bands.room = PipelineRoom(bands.records.size(), stages.size());
    }
    run_ordered_pipeline(pool, bands.room, [&pipeline]() -> void* { return hand_out_band(pipeline); }, stages);
    // Every band has been written; what the stages left is this thread's now.
    const std::scoped_lock lock(pipeline.hand_out_order, pipeline.place_order, pipeline.write_order);
    for (auto& band : pipeline.bands.records) band->stage.load(std::memory_order_acquire);
    return pipeline.outcome;
}

ScanOutcome run_band_pipeline(std::FILE* in, const ScanPlan& plan, const ScanCodes* codes, const BandLayout& layout,
                              ScanJoin& join, int32_t bands_in_flight, WorkerPool& pool) {
    ScanBands bands;
    for (int32_t i = 0; i < bands_in_flight; ++i) bands.records.push_back(std::make_unique<PipelineBand>());
    return run_band_pipeline(in, plan, codes, layout, join, bands, pool);
}

}  // namespace zr
