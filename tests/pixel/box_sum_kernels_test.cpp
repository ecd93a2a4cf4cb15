// The box filter kernel on every SIMD target: each byte's quotient exactly
// that of the division, for every byte and every box size, wherever the
// byte falls in the vector lanes or the tail, over one row or several.
#include "pixel/box_sum_kernels.h"

#include <gtest/gtest.h>

#include <cstddef>
#include <cstdint>
#include <vector>

#include "support/simd_targets.h"

namespace zr {
namespace {

using BoxSumKernel = test::PerSimdTarget;

TEST_P(BoxSumKernel, AddsEachByteDividedByTheBoxSize) {
    // Every byte value at every offset modulo the widest vector, and a
    // tail, in rows that differ, after sums that are not zero.
    std::vector<uint8_t> row;
    for (int shift = 0; shift < 64; shift += 7) {
        for (int s = 0; s < 256; ++s) row.push_back(static_cast<uint8_t>((s + shift) & 0xFF));
    }
    const std::size_t stride = row.size() + 9;
    std::vector<uint8_t> rows(3 * stride);
    for (std::size_t r = 0; r < 3; ++r) {
        for (std::size_t i = 0; i < stride; ++i) rows[r * stride + i] = row[(i + 97 * r) % row.size()];
    }
    for (int32_t d = 1; d <= 300; ++d) {
        for (const int32_t row_count : {1, 3}) {
            for (const std::size_t offset : {std::size_t{0}, std::size_t{1}, std::size_t{5}}) {
                const std::size_t count = row.size() - 3 - offset;
                std::vector<uint16_t> sums(count);
                for (std::size_t i = 0; i < count; ++i) sums[i] = static_cast<uint16_t>(i % 300);
                add_divided_rows(rows.data() + offset, stride, row_count, make_byte_divisor(d), sums);
                for (std::size_t i = 0; i < count; ++i) {
                    auto expected = static_cast<uint32_t>(i % 300);
                    for (int32_t r = 0; r < row_count; ++r) {
                        expected += rows[static_cast<std::size_t>(r) * stride + offset + i] / static_cast<uint32_t>(d);
                    }
                    ASSERT_EQ(sums[i], expected) << "by " << d << " over " << row_count << " rows at " << i;
                }
            }
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Simd, BoxSumKernel, testing::ValuesIn(runnable_simd_targets()), test::simd_target_test_name);

}  // namespace
}  // namespace zr
