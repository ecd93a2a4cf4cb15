// The DCT kernel against fdct_block on every SIMD target: random blocks of
// every kind the plain-form test uses, blocks full of product ties, runs of
// every short length (pairs and a single block share different code), and
// other constant sets, which take the other product forms; and the kernel
// that quantizes in the same pass, against the plain stages one after the other.
#include "pixel/fdct_kernels.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <tuple>
#include <utility>
#include <vector>

#include "pixel/fdct.h"
#include "reference/plain_fdct.h"
#include "reference/plain_quantize.h"
#include "support/random.h"
#include "support/simd_targets.h"

namespace zr {
namespace {

class FdctKernels : public test::PerSimdTarget {};

// Sample-range, any 16-bit, extreme and near-zero blocks, as in the plain test.
std::vector<Block> random_blocks(std::size_t count, uint32_t seed) {
    test::Random rng(seed);
    std::vector<Block> blocks(count);
    for (std::size_t n = 0; n < count; ++n) {
        for (auto& v : blocks[n]) {
            switch (n % 4) {
                case 0: v = static_cast<int16_t>(static_cast<int>(rng() % 4081) - 2048); break;
                case 1: v = static_cast<int16_t>(rng()); break;
                case 2: v = rng() % 2 ? int16_t{2040} : int16_t{-2048}; break;
                default: v = static_cast<int16_t>(static_cast<int>(rng() % 33) - 16); break;
            }
        }
    }
    return blocks;
}

::testing::AssertionResult transforms_match(std::vector<Block> blocks, const DctConstants& k) {
    std::vector<Block> expected = blocks;
    for (Block& b : expected) reference::fdct_block(b, k);
    fdct_blocks(blocks, k);
    for (std::size_t n = 0; n < blocks.size(); ++n) {
        if (blocks[n] != expected[n]) return ::testing::AssertionFailure() << "block " << n << " of " << blocks.size();
    }
    return ::testing::AssertionSuccess();
}

TEST_P(FdctKernels, EqualsThePlainTransformOnRandomBlocks) {
    ASSERT_TRUE(transforms_match(random_blocks(50001, 99), make_dct_constants()));
}

// Samples of a few multiples of 4096, whose sums and differences hit
// -16384 (a negative tie of a product by an odd constant) and the other
// tie patterns of the row pass.
TEST_P(FdctKernels, TiesOfTheProductsRoundAsThePlainTransform) {
    test::Random rng(17);
    const int16_t values[] = {-16384, -12288, -8192, -4096, 0, 4096, 8192, 12288, 16383, 1, -1};
    std::vector<Block> blocks(20000);
    for (Block& b : blocks) {
        for (auto& v : b) v = values[rng() % std::size(values)];
    }
    ASSERT_TRUE(transforms_match(blocks, make_dct_constants()));
}

TEST_P(FdctKernels, RunsOfAnyLengthLeaveOtherBlocksAlone) {
    const DctConstants k = make_dct_constants();
    for (std::size_t count = 0; count <= 9; ++count) {
        std::vector<Block> blocks = random_blocks(count + 2, static_cast<uint32_t>(count));
        std::vector<Block> expected = blocks;
        for (std::size_t n = 1; n <= count; ++n) reference::fdct_block(expected[n], k);
        fdct_blocks(std::span<Block>(blocks).subspan(1, count), k);
        EXPECT_EQ(blocks, expected) << count;
    }
}

// Constants of either sign and parity, with many trailing zero bits or none,
// so that both product forms and every tie pattern are taken.
TEST_P(FdctKernels, OtherConstantsEqualThePlainTransform) {
    test::Random rng(3);
    const int16_t specials[] = {1, -1, 2, -2, 16384, -16384, 32767, -32767, 8192, -24576, 0, 3, 30000};
    for (int trial = 0; trial < 120; ++trial) {
        const auto pick = [&]() -> int16_t {
            const auto any = static_cast<int16_t>(static_cast<int>(rng() % 65535) - 32767);
            switch (trial % 3) {
                case 0: return specials[rng() % std::size(specials)];
                case 1: return static_cast<int16_t>(any & ~1);  // even: the fast form
                default: return any;
            }
        };
        const DctConstants k{pick(), pick(), pick(), pick(), pick(), pick(), pick(), pick()};
        ASSERT_TRUE(transforms_match(random_blocks(301, static_cast<uint32_t>(trial)), k)) << "trial " << trial;
    }
}

// The transform quantized in the same pass: against the plain transform and
// the plain division, with the tables per block of every MCU layout's
// pattern (pairs of blocks with one table, with two, and tables equal in
// value but not the same record), runs of every short length and a long
// odd one, guard blocks either side.
struct TablePattern {
    const char* name;
    std::vector<std::size_t> table_of_block;  // index into the tables below, per block of the MCU
};

::testing::AssertionResult quantized_transforms_match(const std::vector<Block>& samples, const DctConstants& k,
                                                      const std::vector<QuantReciprocals>& reciprocals,
                                                      const std::vector<QuantTable>& tables,
                                                      const TablePattern& pattern, SampleRange range = {}) {
    std::vector<const QuantReciprocals*> per_block;
    for (const std::size_t t : pattern.table_of_block) per_block.push_back(&reciprocals[t]);
    const Block guard = [] {
        Block b;
        b.fill(0x5a5a);
        return b;
    }();
    std::vector<Block> out(samples.size() + 2, guard);
    const std::vector<Block> before = samples;
    fdct_quantize_blocks(samples, k, range, per_block, std::span<Block>(out).subspan(1, samples.size()));
    if (samples != before) return ::testing::AssertionFailure() << "the samples changed";
    if (out.front() != guard || out.back() != guard) return ::testing::AssertionFailure() << "a guard block changed";
    for (std::size_t n = 0; n < samples.size(); ++n) {
        Block transformed = samples[n];
        reference::fdct_block(transformed, k);
        Block expected;
        reference::quantize_block(transformed, tables[pattern.table_of_block[n % pattern.table_of_block.size()]],
                                  expected);
        if (out[n + 1] != expected) {
            return ::testing::AssertionFailure() << pattern.name << ": block " << n << " of " << samples.size();
        }
    }
    return ::testing::AssertionSuccess();
}

// Random scaled tables, one of the smallest quantizers (large quotients,
// no zeros), a flat one, and a copy of the first.
std::vector<QuantTable> quant_tables() {
    test::Random rng(41);
    std::vector<QuantTable> tables(5);
    for (auto& q : tables[0]) q = static_cast<uint16_t>(16 * (1 + rng() % 255));
    for (auto& q : tables[1]) q = static_cast<uint16_t>(16 * (1 + rng() % 255));
    for (auto& q : tables[2]) q = static_cast<uint16_t>(6 + 2 * (rng() % 30));
    tables[3].fill(16);
    tables[4] = tables[0];
    return tables;
}

const std::vector<TablePattern>& table_patterns() {
    static const std::vector<TablePattern> patterns = {
        {"grey", {0}},
        {"1x1", {0, 1, 1}},
        {"2x1", {0, 0, 1, 1}},
        {"2x2", {0, 0, 0, 0, 1, 1}},
        {"distinct", {2, 0, 3, 1}},
        {"equal copies", {0, 4}},
        {"odd pairs", {1, 2, 2}},
    };
    return patterns;
}

std::vector<QuantReciprocals> reciprocals_of(const std::vector<QuantTable>& tables) {
    std::vector<QuantReciprocals> r;
    for (const QuantTable& t : tables) r.push_back(make_quant_reciprocals(t));
    return r;
}

TEST_P(FdctKernels, QuantizedInTheSamePassAsThePlainStages) {
    const DctConstants k = make_dct_constants();
    const std::vector<QuantTable> tables = quant_tables();
    const std::vector<QuantReciprocals> reciprocals = reciprocals_of(tables);
    for (const TablePattern& pattern : table_patterns()) {
        for (std::size_t count = 0; count <= 13; ++count) {
            ASSERT_TRUE(quantized_transforms_match(random_blocks(count, static_cast<uint32_t>(count)), k, reciprocals,
                                                   tables, pattern))
                << count;
        }
        std::vector<Block> blocks = random_blocks(6001, 5);
        for (std::size_t n = 0; n < blocks.size(); n += 7) blocks[n].fill(0);  // blocks of zeros
        ASSERT_TRUE(quantized_transforms_match(blocks, k, reciprocals, tables, pattern));
    }
}

// The other product forms, quantized in the same pass.
TEST_P(FdctKernels, QuantizedInTheSamePassWithOtherConstants) {
    test::Random rng(12);
    const std::vector<QuantTable> tables = quant_tables();
    const std::vector<QuantReciprocals> reciprocals = reciprocals_of(tables);
    for (int trial = 0; trial < 30; ++trial) {
        const auto pick = [&]() -> int16_t {
            const auto any = static_cast<int16_t>(static_cast<int>(rng() % 65535) - 32767);
            return trial % 2 == 0 ? static_cast<int16_t>(any & ~1) : any;
        };
        const DctConstants k{pick(), pick(), pick(), pick(), pick(), pick(), pick(), pick()};
        for (const TablePattern& pattern : table_patterns()) {
            ASSERT_TRUE(quantized_transforms_match(random_blocks(101, static_cast<uint32_t>(trial)), k, reciprocals,
                                                   tables, pattern))
                << "trial " << trial;
        }
    }
}

// The standard constants with other sines: odd ones in 1..16383 take the
// one-product form of sin1, the others the general one; inputs whose
// differences are -32768 take its one exception. Quantized too.
TEST_P(FdctKernels, OtherSinesWithTheStandardCosines) {
    const std::vector<QuantTable> tables = quant_tables();
    const std::vector<QuantReciprocals> reciprocals = reciprocals_of(tables);
    test::Random rng(8);
    for (const int sine : {1, 3, 6393, 12345, 16381, 16383, 16384, 16385, 32767, 0, -1, -6393}) {
        DctConstants k = make_dct_constants();
        k.sin1 = static_cast<int16_t>(sine);
        std::vector<Block> blocks = random_blocks(2001, static_cast<uint32_t>(sine + 40000));
        for (std::size_t n = 0; n < blocks.size(); n += 3) {
            for (std::size_t row = 0; row < 8; ++row) {  // x0 - x7 and x3 - x4 wrap to -32768 in some rows
                int16_t* x = blocks[n].data() + 8 * row;
                const int16_t low = static_cast<int16_t>(static_cast<int>(rng() % 65536) - 32768);
                if (rng() % 2) std::tie(x[0], x[7]) = std::pair{low, static_cast<int16_t>(low ^ INT16_MIN)};
                if (rng() % 2) std::tie(x[3], x[4]) = std::pair{low, static_cast<int16_t>(low ^ INT16_MIN)};
            }
        }
        ASSERT_TRUE(transforms_match(blocks, k)) << "sin1 " << sine;
        ASSERT_TRUE(quantized_transforms_match(blocks, k, reciprocals, tables, table_patterns()[2])) << "sin1 " << sine;
    }
}

// Samples within a range, the standard layout's among them, where the row
// pass may leave out its tie corrections, and ranges just too wide for
// that: samples at the range's ends in the rows whose sums and differences
// reach furthest (x0 = x7 at one end, x3 = x4 at the other, and so on), and
// random ones within it.
TEST_P(FdctKernels, QuantizedWithinASampleRange) {
    const std::vector<QuantTable> tables = quant_tables();
    const std::vector<QuantReciprocals> reciprocals = reciprocals_of(tables);
    const SampleRange ranges[] = {{-2048, 2040}, {-2048, 2047}, {-2048, 2048}, {-2049, 2040}, {-4096, 4095},
                                  {-4095, 4095}, {-8192, 0},    {0, 4095},     {-1, 1},       {0, 0}};
    test::Random rng(31);
    for (const SampleRange range : ranges) {
        const int lo = range.lowest, hi = range.highest;
        std::vector<Block> blocks(1501);
        for (std::size_t n = 0; n < blocks.size(); ++n) {
            for (std::size_t row = 0; row < 8; ++row) {
                int16_t* x = blocks[n].data() + 8 * row;
                const auto end = [&](bool high) { return static_cast<int16_t>(high ? hi : lo); };
                const bool flip = rng() % 2 == 0;
                switch ((n + row) % 3) {
                    case 0:  // the outer pairs at one end, the inner at the other
                        x[0] = x[7] = x[1] = x[6] = end(flip);
                        x[2] = x[5] = x[3] = x[4] = end(!flip);
                        break;
                    case 1:
                        for (std::size_t i = 0; i < 8; ++i) x[i] = end(rng() % 2 == 0);
                        break;
                    default:
                        for (std::size_t i = 0; i < 8; ++i) {
                            x[i] = static_cast<int16_t>(lo + static_cast<int>(rng() % static_cast<uint32_t>(hi - lo + 1)));
                        }
                }
            }
        }
        for (const TablePattern& pattern : table_patterns()) {
            ASSERT_TRUE(quantized_transforms_match(blocks, make_dct_constants(), reciprocals, tables, pattern, range))
                << "samples in " << lo << ".." << hi;
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Simd, FdctKernels, ::testing::ValuesIn(runnable_simd_targets()),
                         test::simd_target_test_name);

}  // namespace
}  // namespace zr
