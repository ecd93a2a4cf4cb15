// What one way of reading a TIFF file holds in memory at once, added up
// from the directory before any buffer is made and held against the
// converters' memory bound; and the stored strips and tiles checked to lie
// within the file, so that no buffer is sized from a byte count the file
// cannot back.
#pragma once

#include <tiffio.h>

#include <cstdint>
#include <string>

#include "common/plug_result.h"

namespace zr {

struct MemoryPlan {
    uint64_t buffers = 0;  // the reader's own
    uint64_t raw = 0;      // stored (compressed) strips or tiles libtiff holds at once
    uint64_t handles = 1;  // open libtiff handles, each with codec buffers up to its limit
};

// memory_bound when the plan does not fit; the detail names `what` needs
// the memory and how much.
PlugResult check_plan(const MemoryPlan& plan, const std::string& what);

// What is left of the memory in force (memory_in_force) once the plan has
// what it needs; the memory a transposed picture may take.
uint64_t memory_left(const MemoryPlan& plan);

// Products and sums of header values, saturating instead of wrapping, so
// that an overflow exceeds any bound.
uint64_t times(uint64_t a, uint64_t b);
uint64_t plus(uint64_t a, uint64_t b);

// The largest stored size among strips (or tiles) first..last, the size
// libtiff reads for each: a decode failure when one of them does not lie
// within the file. `decoded_size` is the size of one strip or tile decoded.
PlugResult largest_stored(TIFF* tif, uint32_t first, uint32_t last, uint64_t decoded_size, uint64_t& largest);

}  // namespace zr
