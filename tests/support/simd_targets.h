// A test fixture that runs its tests once per SIMD target the kernels were
// compiled for and this machine runs, the scalar one included, each forced
// for the duration of the test. Instantiate it with
//   INSTANTIATE_TEST_SUITE_P(Simd, Fixture, testing::ValuesIn(runnable_simd_targets()),
//                            test::simd_target_test_name);
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <tuple>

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

// The same with a second parameter: a part of the work, so that long tests
// are split into pieces that run apart. Instantiate it with
//   INSTANTIATE_TEST_SUITE_P(Simd, Fixture, testing::Combine(testing::ValuesIn(runnable_simd_targets()),
//                            testing::Range(0, parts)), test::simd_target_part_test_name);
class PerSimdTargetAndPart : public ::testing::TestWithParam<std::tuple<int64_t, int>> {
protected:
    void SetUp() override {
        force_simd_target(target());
        ASSERT_EQ(dispatched_simd_target(), target()) << simd_target_name(target());
    }
    void TearDown() override { force_simd_target(0); }
    int64_t target() const { return std::get<0>(GetParam()); }
    int part() const { return std::get<1>(GetParam()); }
};

inline std::string simd_target_part_test_name(const ::testing::TestParamInfo<std::tuple<int64_t, int>>& info) {
    return simd_target_name(std::get<0>(info.param)) + "_" + std::to_string(std::get<1>(info.param));
}

}  // namespace zr::test
