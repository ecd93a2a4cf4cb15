// The pipeline's scheduling, under one lock: a thread takes an item that is
// ready to go on first, else hands out a new one if a token is free, else
// watches a moment for either and then sleeps. It carries its item through the stages until an in-order stage is
// not yet its turn; the item then waits there, and the thread that passes
// the item before it through that stage takes it on. Items are bands of
// rows, each worth far more than a lock.
#include "scan/ordered_pipeline.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <exception>
#include <mutex>
#include <thread>
#include <vector>

namespace zr {
namespace {

// How long a thread with nothing to do watches for work before it sleeps.
constexpr std::chrono::microseconds watch_time{300};

inline void pause() {
#if defined(__x86_64__) || defined(__i386__)
    __builtin_ia32_pause();
#else
    std::this_thread::yield();
#endif
}

struct Pipeline {
    Pipeline(PipelineRoom& room_, const std::function<void*()>& hand_out_, std::span<const PipelineStage> stages_)
        : room(room_), in_flight(room_.in_flight), hand_out(hand_out_), stages(stages_) {
        std::fill(room.next_in_order.begin(), room.next_in_order.end(), 0);
        std::fill(room.waiting.begin(), room.waiting.end(), nullptr);
    }

    PipelineRoom& room;
    const std::size_t in_flight;
    const std::function<void*()>& hand_out;
    const std::span<const PipelineStage> stages;

    std::mutex lock;
    std::condition_variable changed;
    // Counts the changes a waiting thread may act on; a thread with nothing
    // to do watches it a moment before it sleeps, since a wake-up from sleep
    // costs more than most waits last.
    std::atomic<uint64_t> changes{0};
    std::size_t ready_first = 0;  // the ring room.ready
    std::size_t ready_count = 0;
    bool handing_out = false;
    bool handed_out_all = false;
    int64_t next_sequence = 0;
    std::size_t carried = 0;  // items handed out that have not passed the end
    std::exception_ptr failure;

    // Per in-order stage: the sequence whose turn it is, and the items that
    // wait for their turn, at sequence % in_flight (those waiting lie within
    // in_flight of the turn, since every one of them is in flight).
    void*& waiting_at(std::size_t stage, int64_t sequence) {
        return room.waiting[stage * in_flight + static_cast<std::size_t>(sequence) % in_flight];
    }

    // Under the lock.
    void notify(bool everyone) {
        changes.fetch_add(1, std::memory_order_release);
        if (everyone) {
            changed.notify_all();
        } else {
            changed.notify_one();
        }
    }

    // Watches `changes` for a while without the lock; true when it moved.
    bool changed_soon(std::unique_lock<std::mutex>& guard) {
        const uint64_t seen = changes.load(std::memory_order_relaxed);
        guard.unlock();
        const auto until = std::chrono::steady_clock::now() + watch_time;
        bool moved = false;
        // A few pauses, then a yield: where threads outnumber processors, the
        // one that holds the item everyone waits for may be waiting for this
        // one's processor.
        while (!moved) {
            for (int i = 0; i < 16 && !moved; ++i) {
                pause();
                moved = changes.load(std::memory_order_acquire) != seen;
            }
            if (moved || std::chrono::steady_clock::now() >= until) break;
            std::this_thread::yield();
            moved = changes.load(std::memory_order_acquire) != seen;
        }
        guard.lock();
        return moved || changes.load(std::memory_order_relaxed) != seen;
    }

    // Each item in flight is ready at most once at a time: the ring never fills.
    void make_ready(const CarriedItem& c) {
        room.ready[(ready_first + ready_count++) % in_flight] = c;
        notify(false);
    }

    CarriedItem take_ready() {
        const CarriedItem c = room.ready[ready_first];
        ready_first = (ready_first + 1) % in_flight;
        --ready_count;
        return c;
    }

    bool finished() const { return handed_out_all && carried == 0; }

    // An item leaves the pipeline; under the lock.
    void let_go() {
        --carried;
        if (finished()) {
            notify(true);
        } else {
            notify(false);
        }
    }

    // After a failure no item goes on: those waiting are dropped; under the lock.
    void fail(std::exception_ptr error) {
        if (!failure) failure = std::move(error);
        handed_out_all = true;
        for (void*& item : room.waiting) {
            if (item == nullptr) continue;
            item = nullptr;
            --carried;
        }
        carried -= ready_count;
        ready_count = 0;
        notify(true);
    }

    // Carries c on from its stage. An in-order stage is the pipeline's
    // narrow place: the thread that has passed an item through it takes the
    // next item waiting there through it at once, and leaves the one it had
    // among the ready ones.
    void carry(CarriedItem c) {
        while (c.stage < stages.size()) {
            const bool in_order = stages[c.stage].order == StageOrder::in_order;
            {
                const std::lock_guard guard(lock);
                if (failure) {
                    let_go();
                    return;
                }
                if (in_order && room.next_in_order[c.stage] != c.sequence) {
                    waiting_at(c.stage, c.sequence) = c.item;
                    return;
                }
            }
            try {
                stages[c.stage].run(c.item);
            } catch (...) {
                const std::lock_guard guard(lock);
                fail(std::current_exception());
                let_go();
                return;
            }
            const std::size_t passed = c.stage++;
            if (!in_order) continue;
            const std::lock_guard guard(lock);
            const int64_t next = ++room.next_in_order[passed];
            void*& successor = waiting_at(passed, next);
            if (successor == nullptr) continue;
            if (c.stage < stages.size()) {
                make_ready(c);
            } else {
                let_go();
            }
            c = CarriedItem{successor, next, passed};
            successor = nullptr;
        }
        const std::lock_guard guard(lock);
        let_go();
    }

    void serve() {
        std::unique_lock guard(lock);
        for (;;) {
            if (ready_count > 0) {
                const CarriedItem c = take_ready();
                guard.unlock();
                carry(c);
                guard.lock();
                continue;
            }
            if (!handed_out_all && !handing_out && carried < in_flight) {
                handing_out = true;
                guard.unlock();
                void* item = nullptr;
                std::exception_ptr error;
                try {
                    item = hand_out();
                } catch (...) {
                    error = std::current_exception();
                }
                guard.lock();
                handing_out = false;
                if (error) {
                    fail(std::move(error));
                    continue;
                }
                if (item == nullptr) {
                    handed_out_all = true;
                    notify(true);
                    continue;
                }
                const CarriedItem c{item, next_sequence++, 0};
                ++carried;
                // The hand-out is free again: a sleeping thread may take the next.
                if (carried < in_flight) notify(false);
                guard.unlock();
                carry(c);
                guard.lock();
                continue;
            }
            if (finished()) return;
            if (changed_soon(guard)) continue;
            changed.wait(guard);
        }
    }
};

}  // namespace

PipelineRoom::PipelineRoom(std::size_t in_flight_, std::size_t stages)
    : in_flight(in_flight_ < 1 ? 1 : in_flight_), ready(in_flight), next_in_order(stages), waiting(stages * in_flight) {}

void run_ordered_pipeline(WorkerPool& pool, PipelineRoom& room, const std::function<void*()>& hand_out,
                          std::span<const PipelineStage> stages) {
    Pipeline pipeline(room, hand_out, stages);
    pool.run_on_all([&pipeline] { pipeline.serve(); });
    if (pipeline.failure) std::rethrow_exception(pipeline.failure);
}

}  // namespace zr
