// The worker threads a scan may spread its bands over: an arena of the
// run's thread count, made on first use, so that a run that never needs it
// starts no thread at all.
#pragma once

#include <functional>
#include <memory>

namespace zr {

class WorkerPool {
public:
    explicit WorkerPool(int threads);
    ~WorkerPool();
    WorkerPool(const WorkerPool&) = delete;
    WorkerPool& operator=(const WorkerPool&) = delete;

    // Threads in all, the calling one included.
    int threads() const { return threads_; }

    // Runs work inside the arena, where parallel algorithms use its threads.
    void run(const std::function<void()>& work);

private:
    struct Arena;
    int threads_;
    std::unique_ptr<Arena> arena_;
};

}  // namespace zr
