// A monotonic clock, so an elapsed time is never negative.
#include "host/clock.h"

#include <time.h>

namespace zr::host {

int32_t clock_seconds() {
    timespec ts{};
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return static_cast<int32_t>(ts.tv_sec);
}

}  // namespace zr::host
