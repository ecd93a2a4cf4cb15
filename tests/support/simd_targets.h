// A test fixture that runs its tests once per SIMD target the kernels were
// compiled for and this machine runs, the scalar one included, each forced
// for the duration of the test. Instantiate it with
//   INSTANTIATE_TEST_SUITE_P(Simd, Fixture, testing::ValuesIn(runnable_simd_targets()),
//                            test::simd_target_test_name);
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <string>

#include "common/simd_target.h"

namespace zr::test {

class PerSimdTarget : public ::testing::TestWithParam<int64_t> {
protected:
    void SetUp() override {
        force_simd_target(GetParam());
        ASSERT_EQ(dispatched_simd_target(), GetParam()) << simd_target_name(GetParam());
    }
    void TearDown() override { force_simd_target(0); }
};

inline std::string simd_target_test_name(const ::testing::TestParamInfo<int64_t>& info) {
    return simd_target_name(info.param);
}

}  // namespace zr::test
