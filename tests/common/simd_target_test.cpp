// Target listing and forcing: the scalar target is always there, and forcing
// a target makes the dispatched kernels run on it.
#include "common/simd_target.h"

#include <gtest/gtest.h>

#include <hwy/targets.h>

namespace zr {
namespace {

TEST(SimdTarget, ForcingEachRunnableTargetDispatchesToIt) {
    const std::vector<int64_t> targets = runnable_simd_targets();
    ASSERT_FALSE(targets.empty());
    EXPECT_EQ(targets.back(), HWY_SCALAR);
    for (const int64_t t : targets) {
        force_simd_target(t);
        EXPECT_EQ(dispatched_simd_target(), t) << simd_target_name(t);
    }
    force_simd_target(0);
    EXPECT_EQ(dispatched_simd_target(), targets.front());
}

}  // namespace
}  // namespace zr
