// Host processors: how many the process may run on.
#pragma once

namespace zr::host {

// The online processors this process may be scheduled on (its affinity
// mask, as taskset or a container's cpuset narrow it); at least 1.
int available_processors();

}  // namespace zr::host
