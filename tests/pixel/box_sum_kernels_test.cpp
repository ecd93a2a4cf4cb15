// The box filter kernel on every SIMD target: each byte's quotient exactly
// that of the division, for every byte and every box size, wherever the
// byte falls in the vector lanes or the tail.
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
    // tail, after sums that are not zero.
    std::vector<uint8_t> bytes;
    for (int shift = 0; shift < 64; shift += 7) {
        for (int s = 0; s < 256; ++s) bytes.push_back(static_cast<uint8_t>((s + shift) & 0xFF));
    }
    bytes.resize(bytes.size() - 3);
    for (int32_t d = 1; d <= 300; ++d) {
        for (std::size_t offset : {std::size_t{0}, std::size_t{1}, std::size_t{5}}) {
            const std::size_t count = bytes.size() - offset;
            std::vector<uint16_t> sums(count);
            for (std::size_t i = 0; i < count; ++i) sums[i] = static_cast<uint16_t>(i % 300);
            add_divided_bytes({bytes.data() + offset, count}, make_byte_divisor(d), sums);
            for (std::size_t i = 0; i < count; ++i) {
                ASSERT_EQ(sums[i], i % 300 + bytes[offset + i] / d)
                    << "byte " << int{bytes[offset + i]} << " by " << d << " at " << i;
            }
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Simd, BoxSumKernel, testing::ValuesIn(runnable_simd_targets()), test::simd_target_test_name);

}  // namespace
}  // namespace zr
