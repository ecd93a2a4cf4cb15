// Which SIMD target the kernels run on: the targets compiled in that this
// machine supports, and forcing one of them (for tests and comparisons).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace zr {

// Highway target bits, best first; the portable scalar target is always last.
std::vector<int64_t> runnable_simd_targets();

// "AVX2", "SSE4", "EMU128", ...
std::string simd_target_name(int64_t target);

// Makes every kernel run on this target from now on; 0 returns to the best.
void force_simd_target(int64_t target);

// The target the dispatched kernels currently run on.
int64_t dispatched_simd_target();

}  // namespace zr
