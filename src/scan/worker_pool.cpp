// The pool's workers: threads of ours that sleep on the pool's lock between
// jobs and run each job once. A thread the system refuses is a worker less,
// never an exception. A run ends with exit() while they sleep, and the
// process's end takes them; they must not be ending then, running code while
// exit() tears down what it uses.
#include "scan/worker_pool.h"

#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <new>
#include <optional>
#include <thread>
#include <utility>
#include <vector>

#include "host/threads.h"

namespace zr {

struct WorkerPool::Workers {
    std::mutex lock;
    std::condition_variable wake;  // a job, or a worker to stop
    std::condition_variable done;  // the last worker has finished the job
    const std::function<void()>* job = nullptr;
    uint64_t generation = 0;  // jobs started
    int running = 0;          // workers still in the job
    std::size_t stop_from = SIZE_MAX;  // workers from this one on are to stop
    std::vector<std::thread> threads;

    void serve(std::size_t index) {
        uint64_t seen = 0;
        std::unique_lock guard(lock);
        for (;;) {
            wake.wait(guard, [&] { return index >= stop_from || generation != seen; });
            if (index >= stop_from) return;
            seen = generation;
            const std::function<void()>& body = *job;
            guard.unlock();
            body();
            guard.lock();
            if (--running == 0) done.notify_all();
        }
    }

    // One more worker, or false when the system refuses the thread.
    bool start_worker() {
        const std::size_t index = threads.size();
        std::optional<std::thread> thread = host::start_quiet_thread([this, index] { serve(index); });
        if (!thread) return false;
        threads.push_back(std::move(*thread));
        return true;
    }

    // Stops the workers after the first `left`, all told at once, so that
    // their ends overlap.
    void stop_workers_after(std::size_t left) {
        {
            const std::lock_guard guard(lock);
            stop_from = left;
        }
        wake.notify_all();
        for (std::size_t i = left; i < threads.size(); ++i) threads[i].join();
        threads.resize(left);
        const std::lock_guard guard(lock);
        stop_from = SIZE_MAX;
    }
};

WorkerPool::WorkerPool(int threads) {
    const int wanted = threads < 1 ? 1 : threads;
    if (wanted == 1) return;
    try {
        workers_ = std::make_unique<Workers>();
        workers_->threads.reserve(static_cast<std::size_t>(wanted - 1));
    } catch (const std::bad_alloc&) {
        workers_.reset();
        return;
    }
    // The generation a worker starts from is the pool's: none has run yet.
    while (static_cast<int>(workers_->threads.size()) + 1 < wanted && workers_->start_worker()) {
    }
}

WorkerPool::~WorkerPool() { keep(1); }

int WorkerPool::threads() const { return workers_ ? static_cast<int>(workers_->threads.size()) + 1 : 1; }

void WorkerPool::keep(int threads) {
    if (!workers_) return;
    const auto left = static_cast<std::size_t>(threads < 1 ? 0 : threads - 1);
    if (workers_->threads.size() > left) workers_->stop_workers_after(left);
}

void WorkerPool::run_on_all(const std::function<void()>& body) {
    if (!workers_ || workers_->threads.empty()) {
        body();
        return;
    }
    Workers& w = *workers_;
    {
        const std::lock_guard guard(w.lock);
        w.job = &body;
        w.running = static_cast<int>(w.threads.size());
        ++w.generation;
    }
    w.wake.notify_all();
    body();
    std::unique_lock guard(w.lock);
    w.done.wait(guard, [&w] { return w.running == 0; });
    w.job = nullptr;
}

}  // namespace zr
