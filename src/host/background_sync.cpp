// The flushing thread: woken by the writer, it runs one fdatasync at a time
// on the file's descriptor and never touches the stream itself.
#include "host/background_sync.h"

#include <unistd.h>

#include <cerrno>
#include <condition_variable>
#include <mutex>
#include <optional>
#include <thread>
#include <utility>

#include "host/files.h"
#include "host/threads.h"

namespace zr::host {
namespace {

struct Flusher {
    std::mutex lock;
    std::condition_variable wake;
    int fd = -1;
    bool requested = false;
    bool stopping = false;
    int error = 0;
    std::thread thread;

    ~Flusher() { stop(); }

    void run() {
        std::unique_lock guard(lock);
        for (;;) {
            wake.wait(guard, [this] { return requested || stopping; });
            if (stopping) return;
            requested = false;
            const int file = fd;
            guard.unlock();
            const int failed = fdatasync(file) != 0 ? errno : 0;
            guard.lock();
            if (error == 0) error = failed;
        }
    }

    // The first error since the thread started.
    int stop() {
        if (thread.joinable()) {
            {
                const std::lock_guard guard(lock);
                stopping = true;
            }
            wake.notify_one();
            thread.join();
        }
        const int result = error;
        fd = -1;
        requested = false;
        stopping = false;
        error = 0;
        return result;
    }
};

Flusher flusher;

// A thread the system refuses leaves the sync to the end, as in a run of
// one thread.
bool start_thread(int fd) {
    flusher.fd = fd;
    std::optional<std::thread> thread = start_quiet_thread([] { flusher.run(); });
    if (!thread) return false;
    flusher.thread = std::move(*thread);
    return true;
}

}  // namespace

void sync_in_background(std::FILE* stream) {
    start_writeback(stream);
    if (!flusher.thread.joinable() && !start_thread(fileno(stream))) return;
    {
        const std::lock_guard guard(flusher.lock);
        flusher.requested = true;
    }
    flusher.wake.notify_one();
}

int end_background_sync() { return flusher.stop(); }

}  // namespace zr::host
