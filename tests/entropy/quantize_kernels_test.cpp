// The reciprocal quantizer against reference::quantize() on every SIMD target: every
// quantizer of the scaled tables with every 16-bit coefficient, quantizers
// beyond that range, and the zigzag order with distinct quantizers per
// position and a table per block of the MCU.
#include "entropy/quantize_kernels.h"

#include <gtest/gtest.h>

#include <vector>

#include "entropy/block_coder.h"
#include "reference/plain_quantize.h"
#include "support/random.h"
#include "support/simd_targets.h"

namespace zr {
namespace {

class QuantizeKernels : public test::PerSimdTarget {};

QuantTable flat_table(int q) {
    QuantTable t;
    t.fill(static_cast<uint16_t>(q));
    return t;
}

// The 65536 coefficients, 64 to a block.
std::vector<Block> every_coefficient() {
    std::vector<Block> blocks(1024);
    for (int x = -32768; x <= 32767; ++x) {
        const auto i = static_cast<std::size_t>(x + 32768);
        blocks[i / 64][i % 64] = static_cast<int16_t>(x);
    }
    return blocks;
}

::testing::AssertionResult quantized_as_plain(const std::vector<Block>& natural,
                                              const std::vector<const QuantTable*>& tables) {
    std::vector<QuantReciprocals> prepared;
    for (const QuantTable* t : tables) prepared.push_back(make_quant_reciprocals(*t));
    std::vector<const QuantReciprocals*> per_block;
    for (const QuantReciprocals& r : prepared) per_block.push_back(&r);
    std::vector<Block> zigzag(natural.size());
    quantize_blocks(natural, per_block, zigzag);
    for (std::size_t n = 0; n < natural.size(); ++n) {
        const QuantTable& q = *tables[n % tables.size()];
        for (std::size_t k = 0; k < 64; ++k) {
            const int16_t x = natural[n][zigzag_to_natural[k]];
            const int16_t expected = reference::quantize(x, static_cast<int16_t>(q[k]));
            if (zigzag[n][k] != expected) {
                return ::testing::AssertionFailure() << x << " / " << q[k] << " gave " << zigzag[n][k]
                                                     << ", reference::quantize() " << expected;
            }
        }
    }
    return ::testing::AssertionSuccess();
}

TEST_P(QuantizeKernels, EveryScaledQuantizerWithEveryCoefficient) {
    const std::vector<Block> blocks = every_coefficient();
    for (int entry = 1; entry <= 255; ++entry) {
        const QuantTable q = flat_table(16 * entry);
        ASSERT_TRUE(quantized_as_plain(blocks, {&q})) << "quantizer " << 16 * entry;
    }
}

// Every even quantizer 6..32766 beyond the tables' range, with the
// coefficients where the rounding or the 16-bit wrap of x + q/2 changes.
TEST_P(QuantizeKernels, EveryEvenQuantizerAtItsBoundaries) {
    for (int q = 6; q <= 32766; q += 2) {
        std::vector<Block> blocks(4);
        std::size_t i = 0;
        const auto put = [&](int x) {
            blocks[i / 64][i % 64] = static_cast<int16_t>(x);
            i = (i + 1) % 256;
        };
        for (int m = -3; m <= 3; ++m) {
            for (int delta = -1; delta <= 1; ++delta) put(m * q + q / 2 + delta);  // near the rounding points
            for (int delta = -1; delta <= 1; ++delta) put(m * q - q / 2 + delta);
        }
        for (int delta = 0; delta < 40; ++delta) {  // where x + q/2 wraps
            put(32767 - delta);
            put(-32768 + delta);
            put(32767 - q / 2 - delta);
            put(-32768 + q / 2 + delta);
        }
        const QuantTable table = flat_table(q);
        ASSERT_TRUE(quantized_as_plain(blocks, {&table})) << "quantizer " << q;
    }
}

TEST_P(QuantizeKernels, ZigzagOrderAndATablePerBlockOfTheMcu) {
    test::Random rng(8);
    std::vector<QuantTable> tables(4);
    for (QuantTable& t : tables) {
        for (auto& q : t) q = static_cast<uint16_t>(16 * (1 + rng() % 255));
    }
    std::vector<Block> blocks(4 * 500 + 3);  // a partial MCU at the end
    for (Block& b : blocks) {
        for (auto& x : b) {
            x = rng() % 3 == 0 ? static_cast<int16_t>(rng()) : static_cast<int16_t>(static_cast<int>(rng() % 8193) - 4096);
        }
    }
    EXPECT_TRUE(quantized_as_plain(blocks, {&tables[0], &tables[1], &tables[2], &tables[3]}));
    EXPECT_TRUE(quantized_as_plain(blocks, {&tables[1]}));
}

INSTANTIATE_TEST_SUITE_P(Simd, QuantizeKernels, ::testing::ValuesIn(runnable_simd_targets()),
                         test::simd_target_test_name);

}  // namespace
}  // namespace zr
