// The worker threads a scan spreads its bands over: started by the pool
// itself, before the output is created, as many as the system allows of the
// count asked for, each taking part in the pool's oneTBB arena. The library
// starts no thread of its own: the arena has no room for one.
#pragma once

#include <functional>
#include <memory>

namespace zr {

class WorkerPool {
public:
    // Starts up to threads - 1 workers beside the calling thread; a worker
    // the system refuses, and the ones after it, are left out.
    explicit WorkerPool(int threads);
    ~WorkerPool();
    WorkerPool(const WorkerPool&) = delete;
    WorkerPool& operator=(const WorkerPool&) = delete;

    // Threads in all, the calling one included: the workers that started
    // plus one.
    int threads() const;

    // Stops workers until `threads` in all are left (at least the calling one).
    void keep(int threads);

    // Runs work inside the arena, where parallel algorithms use the workers.
    void run(const std::function<void()>& work);

private:
    struct Arena;
    std::unique_ptr<Arena> arena_;
};

}  // namespace zr
