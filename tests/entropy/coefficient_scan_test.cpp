// The block scan on every SIMD target: category and bits of every 16-bit
// value against magnitude_category, and the non-zero mask of sparse blocks.
#include "entropy/coefficient_scan.h"

#include <gtest/gtest.h>

#include <vector>

#include "entropy/block_coder.h"
#include "reference/coefficient_scan_targets.h"
#include "support/random.h"
#include "support/simd_targets.h"

namespace zr {
namespace {

// Fills blocks with known coefficients, runs the block scan over them and checks each block's
// results. One test compares size, bits and mask bit at each position with magnitude_category, the
// other compares the whole mask with the one the block was made from. The fixture adds nothing to
// its base, and the suite at the end runs both tests on each runnable target.
class CoefficientScan : public test::PerSimdTarget {};

TEST_P(CoefficientScan, EveryValueHasTheCategoryAndBitsOfThePlainRule) {
    std::vector<Block> blocks(1024);
    for (int v = -32768; v <= 32767; ++v) {
        // The 65536 values fill the 1024 blocks exactly: -32768 goes to block 0 position 0, 0 to
        // block 512 position 0, and 32767 to block 1023 position 63.
        const auto i = static_cast<std::size_t>(v + 32768);
        blocks[i / 64][i % 64] = static_cast<int16_t>(v);
    }
    std::vector<BlockScan> scans(blocks.size());
    reference::scan_blocks(blocks, scans);
    for (std::size_t n = 0; n < blocks.size(); ++n) {
        for (std::size_t k = 0; k < 64; ++k) {
            const int16_t v = blocks[n][k];
            const Magnitude m = magnitude_category(v);
            ASSERT_EQ(scans[n].size[k], m.size) << v;
            ASSERT_EQ(scans[n].bits[k], m.bits) << v;
            ASSERT_EQ((scans[n].nonzero >> k) & 1, v != 0 ? 1u : 0u) << v;
        }
    }
}

TEST_P(CoefficientScan, MaskOfSparseBlocks) {
    test::Random64 rng(4);
    std::vector<Block> blocks(3000);
    std::vector<uint64_t> masks(blocks.size());
    for (std::size_t n = 0; n < blocks.size(); ++n) {
        // From no coefficient to all, single ones at the ends included.
        uint64_t mask = n < 128 ? uint64_t{1} << (n % 64) : rng() & rng();
        // Blocks 64 and 65 lose their single bits 0 and 1 here, but blocks 0 and 1 already have
        // those.
        if (n % 128 == 64) mask = ~uint64_t{0};
        if (n % 128 == 65) mask = 0;
        masks[n] = mask;
        for (std::size_t k = 0; k < 64; ++k) {
            // Values run from -2048 to -1 or from 1 to 2048, never 0, so the mask alone decides
            // which positions count as non-zero.
            blocks[n][k] = (mask >> k) & 1 ? static_cast<int16_t>(rng() % 2 ? -1 - static_cast<int>(rng() % 2048) : 1 + static_cast<int>(rng() % 2048)) : int16_t{0};
        }
    }
    std::vector<BlockScan> scans(blocks.size());
    reference::scan_blocks(blocks, scans);
    for (std::size_t n = 0; n < blocks.size(); ++n) ASSERT_EQ(scans[n].nonzero, masks[n]) << "block " << n;
}

INSTANTIATE_TEST_SUITE_P(Simd, CoefficientScan, ::testing::ValuesIn(runnable_simd_targets()),
                         test::simd_target_test_name);

}  // namespace
}  // namespace zr
