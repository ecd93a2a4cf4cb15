// Which SIMD target the kernels run on: the targets compiled in that this
// machine supports, forcing one of them (for tests and comparisons), and
// the words of ZR_SIMD, which forces one for a whole run.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace zr {

// Highway target bits, best first; the portable scalar target is always last.
// What the machine runs, whatever ZR_SIMD or a forced target says.
std::vector<int64_t> runnable_simd_targets();

// The targets the CPU probe finds (compiled in or not).
int64_t machine_simd_targets();

// ZR_SIMD's word for a target: "scalar", "sse4", "avx2" or "avx512"; empty
// for a target it has no word for.
std::string_view simd_target_word(int64_t target);

// The target a ZR_SIMD word names, 0 for none.
int64_t simd_target_for_word(std::string_view word);

// The targets dispatch chooses from: runnable, or only the target that
// request (ZR_SIMD's value, null when unset) names if it is compiled in and
// runnable; an unknown word or a missing target leaves runnable as it is.
int64_t simd_targets_for_request(int64_t runnable, const char* request);

// "AVX2", "SSE4", "EMU128", ...
std::string simd_target_name(int64_t target);

// Makes every kernel run on this target from now on; 0 returns to the best
// (or to ZR_SIMD's).
void force_simd_target(int64_t target);

// The target the dispatched kernels currently run on.
int64_t dispatched_simd_target();

}  // namespace zr
