// Optimal Huffman tables from symbol counts: the worked examples, tie-breaks,
// the 16-bit limit and the Kraft bound on random and deep count sets.
#include "entropy/optimal_tables.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <map>
#include <numeric>
#include <random>
#include <vector>

#include "entropy/huffman_codes.h"
#include "support/random.h"

namespace zr {
namespace {

using Counts = std::map<int, int32_t>;  // symbol -> count

HuffTable built(const Counts& counts) {
    HuffTable t;
    for (const auto& [symbol, n] : counts) t.freq[static_cast<std::size_t>(symbol)] = n;
    build_optimal_table(t);
    return t;
}

std::vector<int> bits_of(const HuffTable& t) { return {t.bits.begin() + 1, t.bits.end()}; }

std::vector<int> huffval_of(const HuffTable& t) {
    const int n = std::accumulate(t.bits.begin() + 1, t.bits.end(), 0);
    return {t.huffval.begin(), t.huffval.begin() + n};
}

std::vector<int> bits_from(std::initializer_list<int> leading) {
    std::vector<int> b(leading);
    b.resize(16);
    return b;
}

TEST(OptimalTables, WorkedExamples) {
    struct Case {
        const char* what;
        Counts counts;
        std::vector<int> bits;
        std::vector<int> huffval;
    };
    Counts powers;
    for (int i = 0; i <= 21; ++i) powers[i] = int32_t{1} << i;
    std::vector<int> descending(22);
    std::iota(descending.rbegin(), descending.rend(), 0);
    const std::vector<Case> cases = {
        {"one symbol", {{5, 42}}, bits_from({1}), {5}},
        // The reserved point (count 1) merges first with 7, the higher of
        // the two tied symbols; so 3 ends up with the shorter code.
        {"tie goes to the higher symbol", {{3, 10}, {7, 10}}, bits_from({1, 1}), {3, 7}},
        {"three symbols", {{0, 5}, {1, 3}, {2, 1}}, bits_from({1, 1, 1}), {0, 1, 2}},
        {"powers of two: lengths up to 22 limited to 16", powers,
         {1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 0, 1, 2, 7}, descending},
    };
    for (const Case& c : cases) {
        const HuffTable t = built(c.counts);
        EXPECT_EQ(t.bits[0], 0) << c.what;
        EXPECT_EQ(bits_of(t), c.bits) << c.what;
        EXPECT_EQ(huffval_of(t), c.huffval) << c.what;
    }
}

TEST(OptimalTables, SingleSymbolGetsTheOneBitCodeZero) {
    HuffTable t = built({{5, 3}});
    derive_codes(t);
    EXPECT_EQ(t.code_size[t.symbol_index[5]], 1);
    EXPECT_EQ(t.code[t.symbol_index[5]], 0);
}

// Properties every built table must have: the counted symbols each once,
// and a full code tree but for the unused all-ones code of the longest
// length, so the Kraft sum stays below 65536 (units of 2^-16).
void expect_sound_table(const Counts& counts, const char* what) {
    HuffTable t = built(counts);
    int32_t kraft = 0;
    std::size_t longest = 0;
    for (std::size_t l = 1; l <= 16; ++l) {
        kraft += int32_t{t.bits[l]} << (16 - l);
        if (t.bits[l] != 0) longest = l;
    }
    ASSERT_NE(longest, 0u) << what;
    EXPECT_LT(kraft, 65536) << what;
    EXPECT_EQ(kraft + (1 << (16 - longest)), 65536) << what;

    std::vector<int> sorted = huffval_of(t);
    std::sort(sorted.begin(), sorted.end());
    std::vector<int> counted;
    for (const auto& [symbol, n] : counts) counted.push_back(symbol);
    ASSERT_EQ(sorted, counted) << what;

    // Up to 16 symbols nothing is limited, and a more frequent symbol never
    // has the longer code. (Limiting may reorder symbols of one length.)
    if (counts.size() > 16) return;
    derive_codes(t);
    for (const auto& [a, fa] : counts) {
        for (const auto& [b, fb] : counts) {
            if (fa > fb) {
                ASSERT_LE(t.code_size[t.symbol_index[static_cast<std::size_t>(a)]],
                          t.code_size[t.symbol_index[static_cast<std::size_t>(b)]])
                    << what << ": symbol " << a << " vs " << b;
            }
        }
    }
}

TEST(OptimalTables, KraftBoundOnRandomCountSets) {
    test::Random rng(99);
    for (int trial = 0; trial < 300; ++trial) {
        Counts counts;
        const int symbols = 1 + static_cast<int>(rng() % (trial % 2 ? 16 : 256));
        const int32_t spread = int32_t{1} << (rng() % 20);
        for (int i = 0; i < symbols; ++i) counts[static_cast<int>(rng() % 256)] = 1 + static_cast<int32_t>(rng() % static_cast<uint32_t>(spread));
        expect_sound_table(counts, "random");
    }
}

TEST(OptimalTables, KraftBoundWhenUnlimitedLengthsExceed32) {
    // Counts 1, 2, 3, 5, 8, ... give the most lopsided tree: with the
    // reserved point, 43 symbols reach an unlimited length of 43.
    test::Random rng(5);
    for (int trial = 0; trial < 20; ++trial) {
        std::vector<int> order(256);
        std::iota(order.begin(), order.end(), 0);
        std::shuffle(order.begin(), order.end(), rng);
        Counts counts;
        int32_t a = 1, b = 2;
        for (std::size_t i = 0; i < 43; ++i) {
            counts[order[i]] = a;
            const int32_t next = a + b;
            a = b;
            b = next;
        }
        expect_sound_table(counts, "fibonacci");
    }
}

TEST(OptimalTables, TableWithoutCountsStaysEmptyAndSafe) {
    HuffTable t = built({});
    EXPECT_EQ(bits_of(t), bits_from({}));
    derive_codes(t);
    EXPECT_EQ(t.code_size[0], 0);
}

TEST(OptimalTables, BuildsOnlyTheRecordsInUse) {
    FrameConfig frame;
    frame.huff_table_count = 2;
    for (HuffTable& t : frame.huff_tables) {
        t.freq[9] = 4;
        t.bits[3] = 7;
    }
    build_optimal_tables(frame);
    for (std::size_t r = 0; r < 8; ++r) {
        const bool in_use = r < 2;
        EXPECT_EQ(frame.huff_tables[r].bits[1], in_use ? 1 : 0) << "record " << r;
        EXPECT_EQ(frame.huff_tables[r].bits[3], in_use ? 0 : 7) << "record " << r;
    }
}

}  // namespace
}  // namespace zr
