// Thread start with the signal mask saved, filled and restored around it.
#include "host/threads.h"

#include <signal.h>

#include <new>
#include <system_error>
#include <utility>

namespace zr::host {

std::optional<std::thread> start_quiet_thread(std::function<void()> body) {
    sigset_t all, previous;
    sigfillset(&all);
    pthread_sigmask(SIG_SETMASK, &all, &previous);
    std::optional<std::thread> thread;
    try {
        thread.emplace(std::move(body));
    } catch (const std::system_error&) {
    } catch (const std::bad_alloc&) {
    }
    pthread_sigmask(SIG_SETMASK, &previous, nullptr);
    return thread;
}

}  // namespace zr::host
