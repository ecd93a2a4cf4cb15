// The one state of an ordered pipeline that stays process-wide: its stages
// capture nothing, so that the copies of them the library makes are never
// read, and reach the run they work for through one acquire. The run itself
// lives on the caller's stack; one pipeline of a kind runs at a time.
#pragma once

#include <atomic>

namespace zr {

// Publishes `run` for the stages while it lives, withdrawn however the
// pipeline ends (an exception it passes on included).
template <typename Run>
class PublishedRun {
public:
    explicit PublishedRun(Run& run) { current_.store(&run, std::memory_order_release); }
    ~PublishedRun() { current_.store(nullptr, std::memory_order_relaxed); }
    PublishedRun(const PublishedRun&) = delete;
    PublishedRun& operator=(const PublishedRun&) = delete;

    // The run published; called by the stages only while it is.
    static Run& run() { return *current_.load(std::memory_order_acquire); }

private:
    static inline std::atomic<Run*> current_{nullptr};
};

}  // namespace zr
