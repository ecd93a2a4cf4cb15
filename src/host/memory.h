// How the process's allocator treats large blocks: kept in the heap rather
// than mapped and unmapped one by one; and the main stack grown up front.
#pragma once

#include <cstddef>

namespace zr::host {

// What reserve_stack grows the stack by: a run's deepest calls take under
// 48 KiB.
inline constexpr std::size_t stack_reserve_bytes = 128 * 1024;

// Large blocks (a band's pixels and working blocks) come from the heap and
// stay there when freed. Every map, unmap or heap growth of a threaded run
// takes the process's address-space lock against the other threads' page
// faults and flushes their translation caches; a scan makes and frees such
// blocks by the dozen. Call once, before any thread starts.
void keep_large_blocks_in_heap();

// Grows the calling thread's stack mapping now by more than a run takes
// (the tables and the optimiser live there), so that under an address-space
// limit it never has to grow once the output exists. The pages are not
// filled in: a small image touches few of them. False, the stack left as
// it was, when the address-space limit leaves no room for it.
bool reserve_stack();

}  // namespace zr::host
