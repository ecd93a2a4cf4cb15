// The pool's workers. Each is a thread of ours that enters the arena and
// waits there on a task group of its own, whose one task is held back until
// the worker is to stop; while it waits, it takes the arena's other tasks.
// A thread the system refuses is a worker less, never an exception: oneTBB
// would end the process from a thread of its own if it met one starting its
// workers itself, so every slot of the arena is kept for threads it did not
// start.
#include "scan/worker_pool.h"

#include <oneapi/tbb/task_arena.h>
#include <oneapi/tbb/task_group.h>

#include <condition_variable>
#include <mutex>
#include <optional>
#include <thread>
#include <utility>
#include <vector>

#include "host/threads.h"

namespace zr {
namespace {

// A worker and what holds it in the arena.
struct Worker {
    oneapi::tbb::task_group group;
    oneapi::tbb::task_handle release;
    std::thread thread;
};

}  // namespace

struct WorkerPool::Arena {
    explicit Arena(int threads) : arena(threads, static_cast<unsigned>(threads)) {}

    oneapi::tbb::task_arena arena;
    std::vector<std::unique_ptr<Worker>> workers;

    // A worker's report that it is in the arena (or could not get there).
    std::mutex lock;
    std::condition_variable reported;
    int arrived = 0;
    int failed = 0;

    // Starts one more worker and waits until it is in the arena.
    bool start_worker() {
        auto worker = std::make_unique<Worker>();
        worker->release = worker->group.defer([] {});
        Worker* w = worker.get();
        const int arrived_before = arrived;
        const int failed_before = failed;
        std::optional<std::thread> thread = host::start_quiet_thread([this, w] {
            bool entered = false;
            try {
                arena.execute([this, w, &entered] {
                    entered = true;
                    report(true);
                    w->group.wait();
                });
            } catch (...) {
                // In the arena already, it only waited; else it never took part.
                if (!entered) report(false);
            }
        });
        if (!thread) {
            // The held-back task must run before its group goes.
            arena.execute([w] { w->group.run(std::move(w->release)); });
            arena.execute([w] { w->group.wait(); });
            return false;
        }
        std::unique_lock guard(lock);
        reported.wait(guard, [&] { return arrived != arrived_before || failed != failed_before; });
        const bool in_arena = arrived != arrived_before;
        guard.unlock();
        worker->thread = std::move(*thread);
        if (!in_arena) {
            worker->thread.join();
            arena.execute([w] { w->group.run(std::move(w->release)); });
            arena.execute([w] { w->group.wait(); });
            return false;
        }
        workers.push_back(std::move(worker));
        return true;
    }

    void report(bool in_arena) {
        {
            const std::lock_guard guard(lock);
            (in_arena ? arrived : failed) += 1;
        }
        reported.notify_one();
    }

    void stop_last_worker() {
        Worker& w = *workers.back();
        arena.enqueue(std::move(w.release));
        w.thread.join();
        workers.pop_back();
    }
};

WorkerPool::WorkerPool(int threads) {
    const int wanted = threads < 1 ? 1 : threads;
    if (wanted == 1) return;
    try {
        arena_ = std::make_unique<Arena>(wanted);
        arena_->arena.initialize();
    } catch (...) {
        arena_.reset();
        return;
    }
    while (static_cast<int>(arena_->workers.size()) + 1 < wanted && arena_->start_worker()) {
    }
}

WorkerPool::~WorkerPool() { keep(1); }

int WorkerPool::threads() const { return arena_ ? static_cast<int>(arena_->workers.size()) + 1 : 1; }

void WorkerPool::keep(int threads) {
    if (!arena_) return;
    while (!arena_->workers.empty() && static_cast<int>(arena_->workers.size()) + 1 > threads) {
        arena_->stop_last_worker();
    }
}

void WorkerPool::run(const std::function<void()>& work) {
    // An arena of one all the same: outside any arena the library would
    // start workers of its own.
    if (!arena_) arena_ = std::make_unique<Arena>(1);
    arena_->arena.execute(work);
}

}  // namespace zr
