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

#include <atomic>
#include <condition_variable>
#include <mutex>
#include <new>
#include <optional>
#include <thread>
#include <utility>
#include <vector>

#include "host/threads.h"

namespace zr {
namespace {

// A worker and what holds it in the arena. Any worker may run another's
// held-back task: the library orders that inside itself, where
// ThreadSanitizer cannot see it, so the release and acquire on `stopping`
// state the order in code it does see.
struct Worker {
    oneapi::tbb::task_group group;
    oneapi::tbb::task_handle release;
    std::thread thread;
    bool reported = false;  // under the pool's lock
    bool in_arena = false;
    std::atomic<bool> stopping{false};
};

}  // namespace

struct WorkerPool::Arena {
    explicit Arena(int threads) : arena(threads, static_cast<unsigned>(threads)) {}

    oneapi::tbb::task_arena arena;
    std::vector<std::unique_ptr<Worker>> workers;

    // The workers' reports that they are in the arena (or could not get there).
    std::mutex lock;
    std::condition_variable reported;

    // Starts one more worker without waiting for it; false when the system
    // refuses the thread or the memory for its record. The list has room
    // for it already.
    bool start_worker() {
        std::unique_ptr<Worker> worker;
        try {
            worker = std::make_unique<Worker>();
            worker->release = worker->group.defer([w = worker.get()] { w->stopping.load(std::memory_order_acquire); });
        } catch (const std::bad_alloc&) {
            return false;
        }
        Worker* w = worker.get();
        std::optional<std::thread> thread = host::start_quiet_thread([this, w] {
            bool entered = false;
            try {
                arena.execute([this, w, &entered] {
                    entered = true;
                    report(*w, true);
                    w->group.wait();
                });
            } catch (...) {
                // In the arena already, it only waited; else it never took part.
                if (!entered) report(*w, false);
            }
        });
        if (!thread) {
            let_go(*w);
            return false;
        }
        w->thread = std::move(*thread);
        workers.push_back(std::move(worker));
        return true;
    }

    void report(Worker& w, bool in_arena) {
        {
            const std::lock_guard guard(lock);
            w.reported = true;
            w.in_arena = in_arena;
        }
        reported.notify_all();
    }

    // Waits for every worker's report and drops those that are not in the arena.
    void keep_arrived() {
        std::unique_lock guard(lock);
        for (auto& w : workers) reported.wait(guard, [&w] { return w->reported; });
        guard.unlock();
        for (std::size_t i = workers.size(); i-- > 0;) {
            if (workers[i]->in_arena) continue;
            workers[i]->thread.join();
            let_go(*workers[i]);
            workers.erase(workers.begin() + static_cast<std::ptrdiff_t>(i));
        }
    }

    // Runs the held-back task of a worker that never waited, before its
    // group goes.
    void let_go(Worker& w) {
        w.stopping.store(true, std::memory_order_release);
        arena.execute([&w] {
            w.group.run(std::move(w.release));
            w.group.wait();
        });
    }

    void stop_last_worker() {
        Worker& w = *workers.back();
        w.stopping.store(true, std::memory_order_release);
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
        arena_->workers.reserve(static_cast<std::size_t>(wanted - 1));
    } catch (...) {
        arena_.reset();
        return;
    }
    while (static_cast<int>(arena_->workers.size()) + 1 < wanted && arena_->start_worker()) {
    }
    arena_->keep_arrived();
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
