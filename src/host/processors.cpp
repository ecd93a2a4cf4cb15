// The processor count from the affinity mask, else the online count.
#include "host/processors.h"

#include <sched.h>
#include <unistd.h>

namespace zr::host {

int available_processors() {
    cpu_set_t set;
    CPU_ZERO(&set);
    if (sched_getaffinity(0, sizeof set, &set) == 0) {
        const int n = CPU_COUNT(&set);
        if (n >= 1) return n;
    }
    const long online = sysconf(_SC_NPROCESSORS_ONLN);
    return online >= 1 ? static_cast<int>(online) : 1;
}

}  // namespace zr::host
