// A monotonic clock, so an elapsed time is never negative, and the pauses
// of the host's polling loops.
#include "host/clock.h"

#include <time.h>

namespace zr::host {

int32_t clock_seconds() {
    timespec ts{};
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return static_cast<int32_t>(ts.tv_sec);
}

void sleep_milliseconds(int ms) {
    const timespec ts{ms / 1000, static_cast<long>(ms % 1000) * 1000000L};
    nanosleep(&ts, nullptr);
}

}  // namespace zr::host
