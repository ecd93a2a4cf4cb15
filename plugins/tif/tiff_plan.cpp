// Memory plans of the TIFF reader and the check of stored byte counts.
#include "tif/tiff_plan.h"

#include <limits>

#include "common/memory_bound.h"
#include "tif/tiff_file.h"

namespace zr {

namespace {

// The program, its libraries and their small allocations.
constexpr uint64_t reserved = uint64_t{16} << 20;

constexpr uint64_t most = std::numeric_limits<uint64_t>::max();

}  // namespace

uint64_t times(uint64_t a, uint64_t b) { return a != 0 && b > most / a ? most : a * b; }

uint64_t plus(uint64_t a, uint64_t b) { return b > most - a ? most : a + b; }

namespace {

uint64_t needed_by(const MemoryPlan& plan) {
    return plus(plus(plan.buffers, plan.raw), plus(reserved, times(plan.handles, libtiff_allocation_limit)));
}

}  // namespace

uint64_t memory_left(const MemoryPlan& plan) {
    const uint64_t needed = needed_by(plan);
    const uint64_t bound = memory_in_force();
    return needed < bound ? bound - needed : 0;
}

PlugResult check_plan(const MemoryPlan& plan, const std::string& what) {
    const uint64_t needed = needed_by(plan);
    if (needed < memory_bound) return {};
    return plug_fail(PlugError::memory_bound, what + ": " + std::to_string(needed >> 20) + " MB");
}

PlugResult largest_stored(TIFF* tif, uint32_t first, uint32_t last, uint64_t decoded_size, uint64_t& largest) {
    const uint64_t file_size = tiff_file_size(tif);
    const char* kind = TIFFIsTiled(tif) ? "tile " : "strip ";
    largest = 0;
    for (uint64_t i = first; i <= last; ++i) {
        const auto strile = static_cast<uint32_t>(i);
        uint64_t count = TIFFGetStrileByteCount(tif, strile);
        // libtiff reads no more than ten times the decoded size and a
        // margin, whatever the count says.
        if (count > (uint64_t{1} << 20) && (count - 4096) / 10 > decoded_size) {
            count = plus(times(decoded_size, 10), 4096);
        }
        const uint64_t offset = TIFFGetStrileOffset(tif, strile);
        if (offset > file_size || count > file_size - offset) {
            return plug_fail(PlugError::decode, kind + std::to_string(strile) + " lies beyond the end of the file");
        }
        if (count > largest) largest = count;
    }
    return {};
}

}  // namespace zr
