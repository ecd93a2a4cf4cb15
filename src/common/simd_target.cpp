// Target listing and forcing on top of Highway's run-time dispatch; the
// probe is compiled for every target like the kernels themselves.
#undef HWY_TARGET_INCLUDE
#define HWY_TARGET_INCLUDE "common/simd_target.cpp"
#include <hwy/foreach_target.h>  // IWYU pragma: keep

#include <hwy/highway.h>

HWY_BEFORE_NAMESPACE();
namespace zr::HWY_NAMESPACE {

int64_t CompiledTarget() { return HWY_TARGET; }

}  // namespace zr::HWY_NAMESPACE
HWY_AFTER_NAMESPACE();

#if HWY_ONCE
#include "common/simd_target.h"

namespace zr {

HWY_EXPORT(CompiledTarget);

std::vector<int64_t> runnable_simd_targets() {
    std::vector<int64_t> targets;
    const int64_t runnable = machine_simd_targets() & HWY_TARGETS;
    for (int64_t rest = runnable; rest != 0; rest &= rest - 1) targets.push_back(rest & -rest);
    return targets;  // lower bits are the better targets
}

std::string simd_target_name(int64_t target) { return hwy::TargetName(target); }

void force_simd_target(int64_t target) { hwy::SetSupportedTargetsForTest(target); }

int64_t dispatched_simd_target() { return HWY_DYNAMIC_DISPATCH(CompiledTarget)(); }

}  // namespace zr
#endif
