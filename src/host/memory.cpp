// The allocator's thresholds for mapping and trimming; the stack's growth.
#include "host/memory.h"

#include <malloc.h>
#include <sys/mman.h>

#include <cstddef>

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

namespace {

// The kernel grows the stack's mapping down to the page a fault lands on,
// all of it at once: writing the deepest page of the area is enough, and
// the pages above it are only faulted in if a run comes to use them.
__attribute__((noinline)) void grow_stack() {
    char area[stack_reserve_bytes];
    volatile char* const deepest = area;
    *deepest = 0;
}

}  // namespace

bool reserve_stack() {
    // A growth the address-space limit refuses is a fault, not an error:
    // a map of the same size, counted against the same limit, asks first.
    void* const probe = mmap(nullptr, stack_reserve_bytes, PROT_NONE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (probe == MAP_FAILED) return false;
    munmap(probe, stack_reserve_bytes);
    grow_stack();
    return true;
}

}  // namespace zr::host
