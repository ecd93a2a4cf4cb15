// An ordered pipeline on a worker pool: items handed out one at a time, in
// order, then passed through stages that run either for many items side by
// side or for one item at a time in the order they were handed out, with a
// bounded number of items in flight.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <span>
#include <vector>

#include "scan/worker_pool.h"

namespace zr {

// What the scheduling of one item in flight holds while it is ready to go
// on: the item, its place in the hand-out order and its next stage.
struct CarriedItem {
    void* item = nullptr;
    int64_t sequence = 0;
    std::size_t stage = 0;
};

// The pipeline's bookkeeping for up to `in_flight` items and `stages`
// stages, obtained before it runs, so that running it allocates nothing:
// a scan's pipeline runs after its output is created.
struct PipelineRoom {
    PipelineRoom() = default;
    // Throws std::bad_alloc when the memory cannot be had.
    PipelineRoom(std::size_t in_flight, std::size_t stages);

    std::size_t in_flight = 0;
    std::vector<CarriedItem> ready;       // a ring of in_flight
    std::vector<int64_t> next_in_order;   // per stage
    std::vector<void*> waiting;           // per stage, in_flight each
};

enum class StageOrder : uint8_t {
    side_by_side,  // any number of items at once, in any order
    in_order,      // one item at a time, in hand-out order
};

struct PipelineStage {
    StageOrder order = StageOrder::side_by_side;
    std::function<void(void* item)> run;
};

// Runs the pipeline on every thread of the pool until hand_out returns null
// and every item handed out has passed the last stage. hand_out runs one
// call at a time, with at most room.in_flight items between it and the end;
// room has room for at least stages.size() stages.
// The first exception a stage or hand_out throws stops the hand-out, drops
// the items in flight once their running stage returns, and is thrown here.
void run_ordered_pipeline(WorkerPool& pool, PipelineRoom& room, const std::function<void*()>& hand_out,
                          std::span<const PipelineStage> stages);

}  // namespace zr
