// Target listing and forcing: the scalar target is always there, forcing a
// target makes the dispatched kernels run on it, and ZR_SIMD picks the
// target of a whole run unless it names none this machine runs.
#include "common/simd_target.h"

#include <gtest/gtest.h>

#include <hwy/targets.h>

#include <cstdlib>
#include <optional>
#include <string>
#include <string_view>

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

TEST(SimdTarget, RequestNarrowsToTheNamedTargetOnlyWhenItRuns) {
    constexpr int64_t portable = HWY_SCALAR | HWY_EMU128;
    constexpr int64_t avx2_machine = HWY_AVX2 | HWY_SSE4 | HWY_SSSE3 | portable;
    constexpr int64_t avx512_machine = HWY_AVX3 | avx2_machine;
    struct Case {
        const char* request;
        int64_t runnable;
        int64_t chosen;
    };
    const Case cases[] = {
        {nullptr, avx2_machine, avx2_machine},
        {"scalar", avx2_machine, HWY_SCALAR},
        {"sse4", avx2_machine, HWY_SSE4},
        {"avx2", avx2_machine, HWY_AVX2},
        {"avx512", avx512_machine, HWY_AVX3},
        {"avx2", avx512_machine, HWY_AVX2},
        // A target the machine lacks, and words that name none: no change.
        {"avx512", avx2_machine, avx2_machine},
        {"avx2", HWY_SSE4 | portable, HWY_SSE4 | portable},
        {"", avx2_machine, avx2_machine},
        {"AVX2", avx2_machine, avx2_machine},
        {"avx2 ", avx2_machine, avx2_machine},
        {"ssse3", avx2_machine, avx2_machine},
        {"emu128", avx2_machine, avx2_machine},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(simd_targets_for_request(c.runnable, c.request), c.chosen) << (c.request ? c.request : "(unset)");
    }
}

TEST(SimdTarget, EveryRunnableTargetHasAWordThatNamesIt) {
    for (const int64_t t : runnable_simd_targets()) {
        const std::string_view word = simd_target_word(t);
        ASSERT_FALSE(word.empty()) << simd_target_name(t);
        EXPECT_EQ(simd_target_for_word(word), t) << word;
    }
}

// ZR_SIMD set for one test, then the dispatch chosen again under it.
class ZrSimdVariable : public ::testing::Test {
protected:
    void SetUp() override {
        if (const char* old = std::getenv("ZR_SIMD")) saved_ = old;
    }
    void TearDown() override {
        if (saved_) {
            setenv("ZR_SIMD", saved_->c_str(), 1);
        } else {
            unsetenv("ZR_SIMD");
        }
        force_simd_target(0);
    }
    static int64_t dispatched_under(const char* value) {
        setenv("ZR_SIMD", value, 1);
        force_simd_target(0);  // the next dispatch chooses again
        return dispatched_simd_target();
    }

private:
    std::optional<std::string> saved_;
};

TEST_F(ZrSimdVariable, ChoosesTheTargetItNames) {
    for (const int64_t t : runnable_simd_targets()) {
        const std::string word(simd_target_word(t));
        EXPECT_EQ(dispatched_under(word.c_str()), t) << word;
    }
}

TEST_F(ZrSimdVariable, UnknownWordOrMissingTargetLeavesTheBest) {
    const int64_t best = runnable_simd_targets().front();
    for (const char* word : {"avx1024", "", "Scalar", "neon"}) {
        EXPECT_EQ(dispatched_under(word), best) << word;
    }
    // A target compiled in that this machine does not run.
    bool tried_missing = false;
    for (const char* word : {"sse4", "avx2", "avx512"}) {
        const int64_t t = simd_target_for_word(word);
        if ((t & HWY_TARGETS) == 0 || (t & machine_simd_targets()) != 0) continue;
        tried_missing = true;
        EXPECT_EQ(dispatched_under(word), best) << word;
    }
    if (!tried_missing) GTEST_SKIP() << "this machine runs every target compiled in";
}

}  // namespace
}  // namespace zr
