// The allocator's thresholds for mapping and trimming; the stack's growth.
#include "host/memory.h"

#include <malloc.h>

#include <cstddef>

namespace zr::host {
namespace {

// Above any block a run allocates: a band holds a few megabytes at most.
constexpr int map_threshold = 32 * 1024 * 1024;
// The heap gives memory back only in chunks this large: a run's peak stays
// where it was, and a freed band's memory is reused by the next.
constexpr int trim_threshold = 256 * 1024 * 1024;

// A run's deepest calls take under 48 KiB.
constexpr std::size_t stack_reserve = 128 * 1024;
constexpr std::size_t page = 4096;

}  // namespace

void keep_large_blocks_in_heap() {
    mallopt(M_MMAP_THRESHOLD, map_threshold);
    mallopt(M_TRIM_THRESHOLD, trim_threshold);
}

__attribute__((noinline)) void reserve_stack() {
    char area[stack_reserve];
    volatile char* const touch = area;  // every page written, none left out
    for (std::size_t i = 0; i < stack_reserve; i += page) touch[i] = 0;
}

}  // namespace zr::host
