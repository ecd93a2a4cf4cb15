// The ordered pipeline's promises: in-order stages see every item once, in
// hand-out order, however the side-by-side stages before them reorder the
// items; no more items than asked are ever in flight; side-by-side stages do
// run side by side; and the first exception ends the run without a hang.
#include <gtest/gtest.h>

#include <array>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <mutex>
#include <stdexcept>
#include <thread>
#include <vector>

#include "scan/ordered_pipeline.h"
#include "scan/worker_pool.h"
#include "support/random.h"

namespace zr {
namespace {

// Runs items through pipelines that mix side-by-side and in-order stages and checks what the
// stages saw. In the first test a shared trace hands out items with random delays, its work stages
// sleep for those delays, and its in-order stages record the item numbers, which must come out as
// 0, 1, 2 and so on. Atomic counters keep the highest number of items in flight and of work calls
// overlapping. The second test throws from the hand-out or from one stage, then runs the same pool
// again.
struct Item {
    int number = 0;
    int delay_us = 0;  // how long its side-by-side stages take
};

// Items handed out from a fixed list, and what the stages saw of them.
struct Trace {
    explicit Trace(int count, uint32_t seed) : items(static_cast<std::size_t>(count)) {
        test::Random random(seed);
        for (int i = 0; i < count; ++i) items[static_cast<std::size_t>(i)] = Item{i, static_cast<int>(random() % 300)};
    }

    std::vector<Item> items;
    std::size_t next = 0;
    // Raised at hand-out and lowered by the last in-order stage, so it covers an item's whole way
    // through the pipeline.
    std::atomic<int> in_flight{0};
    std::atomic<int> most_in_flight{0};
    std::atomic<int> side_by_side_now{0};
    std::atomic<int> most_side_by_side{0};
    std::mutex lock;
    std::vector<std::vector<int>> in_order_seen{std::vector<int>{}, std::vector<int>{}};

    // Null ends the run. The index is a plain integer, so two calls must not overlap; only the
    // counters are atomic.
    void* hand_out() {
        if (next == items.size()) return nullptr;
        const int now = ++in_flight;
        int most = most_in_flight.load();
        // Raises the maximum without a lock: a failed exchange reloads the current value, and the
        // loop ends once that is at least this thread's count.
        while (now > most && !most_in_flight.compare_exchange_weak(most, now)) {
        }
        return &items[next++];
    }

    void work(void* p) {
        const int now = ++side_by_side_now;
        int most = most_side_by_side.load();
        while (now > most && !most_side_by_side.compare_exchange_weak(most, now)) {
        }
        // The sleep lies between the count up and the count down, so that calls on other threads
        // can be seen overlapping.
        std::this_thread::sleep_for(std::chrono::microseconds(static_cast<Item*>(p)->delay_us));
        --side_by_side_now;
    }

    // Two in-order stages may be at work on different items at the same time, so one lock guards
    // both lists.
    void see(int stage, void* p) {
        const std::lock_guard guard(lock);
        in_order_seen[static_cast<std::size_t>(stage)].push_back(static_cast<Item*>(p)->number);
    }
};

TEST(OrderedPipeline, InOrderStagesSeeHandOutOrderWithinTheTokens) {
    struct Case {
        int threads;
        std::size_t in_flight;
        int items;
    };
    // The edges are here too: one thread, a single token, fewer items than tokens and an empty
    // list.
    for (const Case c : {Case{1, 1, 20}, Case{1, 4, 20}, Case{2, 1, 30}, Case{2, 2, 40}, Case{4, 8, 200},
                         Case{8, 16, 300}, Case{3, 2, 1}, Case{4, 4, 0}}) {
        WorkerPool pool(c.threads);
        Trace trace(c.items, static_cast<uint32_t>(c.threads * 1000 + c.items));
        using enum StageOrder;
        const std::array stages{
            PipelineStage{side_by_side, [&trace](void* p) { trace.work(p); }},
            PipelineStage{in_order, [&trace](void* p) { trace.see(0, p); }},
            PipelineStage{side_by_side, [&trace](void* p) { trace.work(p); }},
            PipelineStage{in_order,
                          [&trace](void* p) {
                              trace.see(1, p);
                              // Must stay in the last stage: lowered earlier, the count would miss
                              // items still in the pipeline and the token check would prove less.
                              --trace.in_flight;
                          }},
        };
        PipelineRoom room(c.in_flight, stages.size());
        run_ordered_pipeline(pool, room, [&trace] { return trace.hand_out(); }, stages);
        std::vector<int> expected(static_cast<std::size_t>(c.items));
        for (int i = 0; i < c.items; ++i) expected[static_cast<std::size_t>(i)] = i;
        const auto label = "threads " + std::to_string(c.threads) + ", in flight " + std::to_string(c.in_flight);
        EXPECT_EQ(trace.in_order_seen[0], expected) << label;
        EXPECT_EQ(trace.in_order_seen[1], expected) << label;
        EXPECT_LE(trace.most_in_flight.load(), static_cast<int>(c.in_flight)) << label;
        // Overlap is asked for only where many items make it near certain: the runs of 200 and 300
        // items.
        if (c.threads > 1 && c.in_flight > 1 && c.items > 50) {
            EXPECT_GT(trace.most_side_by_side.load(), 1) << label;
        }
    }
}

TEST(OrderedPipeline, TheFirstExceptionEndsTheRunAndStopsTheHandOut) {
    for (const int threads : {1, 2, 5}) {
        // -1 stands for the hand-out itself; 0 to 2 are the stages' places in the array.
        for (const int failing_stage : {-1, 0, 1, 2}) {
            WorkerPool pool(threads);
            std::atomic<int> handed{0};
            std::atomic<int> passed_end{0};
            constexpr int fail_at = 7;
            auto maybe_fail = [&](int stage, void* p) {
                // The pointer carries the item's number and is never dereferenced. Numbers start
                // at 1, since 0 would be the null that ends the run.
                if (stage == failing_stage && static_cast<int>(reinterpret_cast<intptr_t>(p)) == fail_at) {
                    throw std::runtime_error("stage " + std::to_string(stage));
                }
            };
            using enum StageOrder;
            const std::array stages{
                PipelineStage{side_by_side, [&](void* p) { maybe_fail(0, p); }},
                PipelineStage{in_order, [&](void* p) { maybe_fail(1, p); }},
                PipelineStage{side_by_side,
                              [&](void* p) {
                                  maybe_fail(2, p);
                                  ++passed_end;
                              }},
            };
            const auto hand_out = [&]() -> void* {
                const int n = ++handed;
                if (failing_stage == -1 && n == fail_at) throw std::runtime_error("hand-out");
                // The end at 1000 keeps the run finite even if the exception did not stop it.
                return n > 1000 ? nullptr : reinterpret_cast<void*>(static_cast<intptr_t>(n));
            };
            const auto label = "threads " + std::to_string(threads) + ", stage " + std::to_string(failing_stage);
            PipelineRoom room(4, stages.size());
            EXPECT_THROW(run_ordered_pipeline(pool, room, hand_out, stages), std::runtime_error) << label;
            // Up to the in-order stage, items after the failing one wait for
            // it: the hand-out stops within the tokens of the failure.
            if (failing_stage <= 1) {
                // With 4 tokens, item 7 can have only 8, 9 and 10 beside it, so the limit of 12
                // leaves a little room. Stage 2 is left out because later items may overtake the
                // failing one there.
                EXPECT_LE(handed.load(), fail_at + 4 + 1) << label;
                // Only items 1 to 6 can get past the in-order stage ahead of item 7.
                EXPECT_LT(passed_end.load(), fail_at) << label;
            }
            // The pool is whole afterwards.
            std::atomic<int> ran{0};
            int left = 10;
            const std::array count{PipelineStage{side_by_side, [&ran](void*) { ++ran; }}};
            PipelineRoom small(2, 1);
            // The address of left serves only as a non-null item: ten calls return it while left
            // falls from 10 to 0, and the next returns null.
            run_ordered_pipeline(pool, small, [&left]() -> void* { return left-- > 0 ? &left : nullptr; }, count);
            EXPECT_EQ(ran.load(), 10) << label;
        }
    }
}

}  // namespace
}  // namespace zr
