// The worker threads a scan spreads its bands over: started by the pool
// itself, before the output is created, as many as the system allows of the
// count asked for. They sleep between jobs; a job runs on every thread of
// the pool at once, the calling one included.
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

    // Runs body on every thread of the pool, the calling one included, and
    // returns once all of them have returned from it. body must not throw.
    void run_on_all(const std::function<void()>& body);

private:
    struct Workers;
    std::unique_ptr<Workers> workers_;
};

}  // namespace zr
