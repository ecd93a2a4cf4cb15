// The allocator's thresholds for mapping and trimming.
#include "host/memory.h"

#include <malloc.h>

namespace zr::host {
namespace {

// Above any block a run allocates: a band holds a few megabytes at most.
constexpr int map_threshold = 32 * 1024 * 1024;
// The heap gives memory back only in chunks this large: a run's peak stays
// where it was, and a freed band's memory is reused by the next.
constexpr int trim_threshold = 256 * 1024 * 1024;

}  // namespace

void keep_large_blocks_in_heap() {
    mallopt(M_MMAP_THRESHOLD, map_threshold);
    mallopt(M_TRIM_THRESHOLD, trim_threshold);
}

}  // namespace zr::host
