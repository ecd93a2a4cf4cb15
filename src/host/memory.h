// How the process's allocator treats large blocks: kept in the heap rather
// than mapped and unmapped one by one.
#pragma once

namespace zr::host {

// Large blocks (a band's pixels and working blocks) come from the heap and
// stay there when freed. Every map, unmap or heap growth of a threaded run
// takes the process's address-space lock against the other threads' page
// faults and flushes their translation caches; a scan makes and frees such
// blocks by the dozen. Call once, before any thread starts.
void keep_large_blocks_in_heap();

}  // namespace zr::host
