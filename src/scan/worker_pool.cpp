// The arena and the global cap that keep the scan to the run's thread count.
#include "scan/worker_pool.h"

#include <oneapi/tbb/global_control.h>
#include <oneapi/tbb/task_arena.h>

#include <cstddef>

namespace zr {

struct WorkerPool::Arena {
    explicit Arena(int threads)
        : cap(oneapi::tbb::global_control::max_allowed_parallelism, static_cast<std::size_t>(threads)),
          arena(threads) {}
    oneapi::tbb::global_control cap;
    oneapi::tbb::task_arena arena;
};

WorkerPool::WorkerPool(int threads) : threads_(threads < 1 ? 1 : threads) {}

WorkerPool::~WorkerPool() = default;

void WorkerPool::run(const std::function<void()>& work) {
    if (!arena_) arena_ = std::make_unique<Arena>(threads_);
    arena_->arena.execute(work);
}

}  // namespace zr
