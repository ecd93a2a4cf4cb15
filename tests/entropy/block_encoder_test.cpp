// The block encoder against the plain block coder on every SIMD target: random and
// structured blocks in MCUs of four with luminance and chrominance tables,
// coded into segments and joined as the scan joins them, restarts, the counting pass, and tables built for the blocks' own counts;
// zigzag blocks with values of every category given to the coder straight.
#include "entropy/block_encoder.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <string>
#include <vector>

#include "entropy/block_coder.h"
#include "entropy/huffman_codes.h"
#include "entropy/optimal_tables.h"
#include "entropy/standard_tables.h"
#include "reference/plain_coder.h"
#include "reference/plain_quantize.h"
#include "reference/plain_scan.h"
#include "segment_join.h"
#include "support/random.h"
#include "support/simd_targets.h"
#include "support/standard_huffman.h"

namespace zr {
namespace {

// Natural-order coefficients: sparse, dense, long zero runs, the last
// coefficient alone, wrapping extremes and large DC swings (DC differences
// whose category the standard tables lack).
std::vector<Block> varied_blocks(std::size_t count, uint32_t seed) {
    test::Random rng(seed);
    std::vector<Block> blocks(count);
    for (std::size_t n = 0; n < count; ++n) {
        Block& b = blocks[n];
        const auto any = [&] { return static_cast<int16_t>(rng()); };
        const auto small = [&] { return static_cast<int16_t>(static_cast<int>(rng() % 401) - 200); };
        switch (n % 8) {
            case 0: for (auto& x : b) x = rng() % 6 == 0 ? small() : int16_t{0}; break;
            case 1: for (auto& x : b) x = any(); break;
            case 2: b.fill(0); b[zigzag_to_natural[63]] = small(); break;
            case 3: b.fill(0); b[zigzag_to_natural[1 + rng() % 63]] = any(); break;
            case 4: for (auto& x : b) x = rng() % 2 ? int16_t{32767} : int16_t{-32768}; break;
            case 5: b.fill(0); break;
            case 6: for (auto& x : b) x = rng() % 40 == 0 ? any() : int16_t{0}; break;
            default: for (auto& x : b) x = static_cast<int16_t>(static_cast<int>(rng() % 64) - 32); break;
        }
        if (n % 5 == 0) b[0] = any();
    }
    return blocks;
}

class BlockEncoder : public test::PerSimdTarget {
protected:
    void SetUp() override {
        test::PerSimdTarget::SetUp();
        tables = {test::derived_table(dc_luminance_table), test::derived_table(ac_luminance_table), test::derived_table(dc_chrominance_table),
                  test::derived_table(ac_chrominance_table)};
        test::Random rng(12);
        for (std::size_t k = 0; k < 64; ++k) {
            luma[k] = static_cast<uint16_t>(16 * (1 + k % 9));
            chroma[k] = static_cast<uint16_t>(16 * (1 + rng() % 255));
        }
    }

    // Y, Y, Cb, Cr: the 2x1 MCU, predictors of components 0, 1 and 2.
    static constexpr std::array<reference::PlainBlock, 4> plain_mcu = {
        {{0, 0, 1, 0}, {0, 0, 1, 0}, {1, 2, 3, 1}, {1, 2, 3, 2}}};

    // The plain coder's tables: luma and chroma quantizers, the codes of tables.
    reference::PlainTables plain_tables() const {
        reference::PlainTables t{{luma, chroma}, {}};
        for (const HuffTable& table : tables) t.codes.push_back(symbol_codes(table));
        return t;
    }

    reference::PlainCode plain(const std::vector<Block>& natural, std::size_t restart_interval, bool counting) const {
        return reference::plain_blocks(natural, plain_mcu, plain_tables(), restart_interval, counting);
    }

    // The quantized blocks in zigzag order, by reference::quantize() itself.
    std::vector<Block> quantized(const std::vector<Block>& natural) const {
        std::vector<Block> zigzag(natural.size());
        for (std::size_t n = 0; n < natural.size(); ++n) {
            const QuantTable& q = plain_mcu[n % plain_mcu.size()].quant == 0 ? luma : chroma;
            for (std::size_t k = 0; k < 64; ++k) {
                zigzag[n][k] = reference::quantize(natural[n][zigzag_to_natural[k]], static_cast<int16_t>(q[k]));
            }
        }
        return zigzag;
    }

    // The kernel's bytes, with the same restarts as plain_blocks: each
    // interval one segment, coded in pieces, joined as the scan joins them.
    std::vector<uint8_t> encoded(const std::vector<Block>& zigzag, std::size_t restart_interval) {
        std::vector<SymbolCodes> lookups;
        for (const HuffTable& t : tables) lookups.push_back(symbol_codes(t));
        predictors = {};
        const std::vector<BlockEncoding> coding = {{&lookups[0], &lookups[1], &predictors[0]},
                                                 {&lookups[0], &lookups[1], &predictors[0]},
                                                 {&lookups[2], &lookups[3], &predictors[1]},
                                                 {&lookups[2], &lookups[3], &predictors[2]}};
        test::JoinedScan join;
        const std::span<const Block> all(zigzag);
        const std::size_t step = restart_interval == 0 ? zigzag.size() : restart_interval;
        for (std::size_t start = 0; start < zigzag.size(); start += step) {
            if (start > 0) {
                join.restart(start / step - 1);
                predictors = {};
            }
            // Pieces that start anywhere in an MCU, so that pending bits carry
            // from call to call; the pattern turns with the piece's start.
            BitSegment segment;
            std::size_t n = start;
            const std::size_t end = std::min(start + step, zigzag.size());
            for (std::size_t piece = 3; n < end; piece += 5) {
                const std::size_t len = std::min(piece, end - n);
                std::vector<BlockEncoding> turned = coding;
                std::rotate(turned.begin(), turned.begin() + static_cast<std::ptrdiff_t>(n % 4), turned.end());
                encode_segment(all.subspan(n, len), turned, segment);
                n += len;
            }
            join.append(segment);
        }
        return join.finish();
    }

    // Codes the zigzag blocks as one segment with `lookups` (the codes of
    // `tables`), and checks its bits, bytes and predictors against the plain
    // coder's.
    void expect_plain_coding(const std::vector<Block>& zigzag, const std::vector<SymbolCodes>& lookups,
                             const std::string& label) {
        reference::BitSink sink;
        std::array<int16_t, 3> plain_predictors{};
        for (std::size_t n = 0; n < zigzag.size(); ++n) {
            const reference::PlainBlock& p = plain_mcu[n % 4];
            reference::code_block(zigzag[n], plain_predictors[p.predictor], lookups[p.dc], lookups[p.ac], sink);
        }
        const uint64_t plain_bits = reference::finish_bits(sink);
        sink.bytes.resize(sink.used);

        predictors = {};
        const std::vector<BlockEncoding> coding = {{&lookups[0], &lookups[1], &predictors[0]},
                                                 {&lookups[0], &lookups[1], &predictors[0]},
                                                 {&lookups[2], &lookups[3], &predictors[1]},
                                                 {&lookups[2], &lookups[3], &predictors[2]}};
        BitSegment segment;
        encode_segment(zigzag, coding, segment);
        EXPECT_EQ(close_segment(segment), plain_bits) << label;
        EXPECT_EQ(std::vector<uint8_t>(segment.bytes.begin(), segment.bytes.end()), sink.bytes) << label;
        EXPECT_EQ(predictors, plain_predictors) << label;
    }

    std::array<HuffTable, 4> tables;
    QuantTable luma{}, chroma{};
    std::array<int16_t, 3> predictors{};
};

TEST_P(BlockEncoder, EqualsThePlainCoderWithAndWithoutRestarts) {
    const std::vector<Block> natural = varied_blocks(4 * 2000, 1);
    const std::vector<Block> zigzag = quantized(natural);
    for (const std::size_t interval : {std::size_t{0}, std::size_t{4 * 7}, std::size_t{4}}) {
        const reference::PlainCode expected = plain(natural, interval, false);
        ASSERT_EQ(encoded(zigzag, interval), expected.bytes) << "restart interval " << interval;
        EXPECT_EQ(predictors[0], expected.predictors[0]);
        EXPECT_EQ(predictors[1], expected.predictors[1]);
        EXPECT_EQ(predictors[2], expected.predictors[2]);
    }
}

// Bands coded apart, last first, each starting from the DC values the band
// before ends with and coded in two calls that meet at any bit, then joined
// in order at whatever bit each ends.
TEST_P(BlockEncoder, SegmentsCodedApartAndJoinedEqualThePlainCoder) {
    const std::vector<Block> natural = varied_blocks(4 * 900, 4);
    const std::vector<Block> zigzag = quantized(natural);
    std::vector<SymbolCodes> lookups;
    for (const HuffTable& t : tables) lookups.push_back(symbol_codes(t));
    const std::array<std::size_t, 4> component = {0, 0, 1, 2};

    for (const std::size_t interval : {std::size_t{0}, std::size_t{4 * 60}}) {
        // Bands of 1 to 37 MCUs; with restarts every 60 MCUs, at band starts.
        std::vector<std::size_t> starts = {0};
        for (std::size_t mcus = 1; starts.back() + 4 * mcus < zigzag.size(); mcus = mcus % 37 + 1) {
            const std::size_t next = starts.back() + 4 * mcus;
            if (interval != 0 && next / interval != starts.back() / interval) {
                starts.push_back(next / interval * interval);
            } else {
                starts.push_back(next);
            }
        }
        std::vector<BitSegment> segments(starts.size());
        for (std::size_t s = segments.size(); s-- > 0;) {
            const std::size_t begin = starts[s];
            const std::size_t end = s + 1 < starts.size() ? starts[s + 1] : zigzag.size();
            std::array<int16_t, 3> band_predictors{};
            if (interval == 0 || begin % interval != 0) {
                for (std::size_t n = 0; n < begin; ++n) band_predictors[component[n % 4]] = zigzag[n][0];
            }
            const std::vector<BlockEncoding> coding = {{&lookups[0], &lookups[1], &band_predictors[0]},
                                                     {&lookups[0], &lookups[1], &band_predictors[0]},
                                                     {&lookups[2], &lookups[3], &band_predictors[1]},
                                                     {&lookups[2], &lookups[3], &band_predictors[2]}};
            const std::size_t middle = begin + (end - begin) / 8 * 4;
            encode_segment(std::span<const Block>(zigzag).subspan(begin, middle - begin), coding, segments[s]);
            encode_segment(std::span<const Block>(zigzag).subspan(middle, end - middle), coding, segments[s]);
        }
        test::JoinedScan join;
        for (std::size_t s = 0; s < segments.size(); ++s) {
            if (interval != 0 && starts[s] > 0 && starts[s] % interval == 0) join.restart(starts[s] / interval - 1);
            join.append(segments[s]);
        }
        const std::vector<uint8_t> out = join.finish();
        EXPECT_EQ(out, plain(natural, interval, false).bytes) << "restart interval " << interval;
    }
}

TEST_P(BlockEncoder, CountsEqualTheCountingPass) {
    const std::vector<Block> natural = varied_blocks(4 * 1500, 2);
    const reference::PlainCode counted = plain(natural, 4 * 9, true);

    std::array<std::array<int32_t, 257>, 4> counts{};
    predictors = {};
    const std::vector<BlockCounting> counting = {{&counts[0], &counts[1], &predictors[0]},
                                                 {&counts[0], &counts[1], &predictors[0]},
                                                 {&counts[2], &counts[3], &predictors[1]},
                                                 {&counts[2], &counts[3], &predictors[2]}};
    const std::vector<Block> zigzag = quantized(natural);
    for (std::size_t start = 0; start < zigzag.size(); start += 4 * 9) {
        predictors = {};  // the restart
        count_block_symbols(std::span<const Block>(zigzag).subspan(start, std::min<std::size_t>(4 * 9, zigzag.size() - start)),
                            counting);
    }
    ASSERT_EQ(counted.counts.size(), counts.size());
    for (std::size_t t = 0; t < 4; ++t) EXPECT_EQ(counts[t], counted.counts[t]) << "table " << t;
}

// The two-pass mode's tables: built from the blocks' own counts, with
// codes up to 16 bits and symbols the standard tables lack.
TEST_P(BlockEncoder, EqualsThePlainCoderWithTablesBuiltFromCounts) {
    const std::vector<Block> natural = varied_blocks(4 * 1200, 3);
    const reference::PlainCode counted = plain(natural, 0, true);
    for (std::size_t t = 0; t < tables.size(); ++t) {
        tables[t].freq = counted.counts[t];
        build_optimal_table(tables[t]);
        derive_codes(tables[t]);
    }
    const std::vector<uint8_t> expected = plain(natural, 0, false).bytes;
    EXPECT_EQ(encoded(quantized(natural), 0), expected);
}

// Zigzag blocks as the coder may meet them, given straight to it: every
// category 0..15 of AC values (-32767..32767, what the quantizer can give and
// more) at every position and in runs of zeros that reach and pass sixteen,
// blocks of all zeros and of no zeros, non-zero counts on both sides of the
// point where the coder turns to SIMD lanes, and DC differences of every
// category 0..16.
std::vector<Block> extreme_zigzag_blocks() {
    test::Random rng(21);
    // A value of category c (1..15), either sign, anywhere in its range.
    const auto of_category = [&rng](int c) {
        const int low = 1 << (c - 1);
        const int v = low + static_cast<int>(rng() % static_cast<uint32_t>(low));
        return static_cast<int16_t>(rng() % 2 ? -v : v);
    };
    const auto any_category = [&] { return of_category(1 + static_cast<int>(rng() % 15)); };
    std::vector<Block> blocks;
    const auto add = [&blocks](const Block& b) { blocks.push_back(b); };
    Block b{};
    add(b);  // all zeros
    for (int c = 1; c <= 15; ++c) {
        // No zeros: every AC value of category c, its extremes among them.
        for (auto& x : b) x = of_category(c);
        b[1] = static_cast<int16_t>((1 << c) - 1);
        b[2] = static_cast<int16_t>(-((1 << c) - 1));
        b[3] = static_cast<int16_t>(1 << (c - 1));
        b[4] = static_cast<int16_t>(-(1 << (c - 1)));
        add(b);
        // One value alone: runs of 0..62 zeros before it.
        for (std::size_t k = 1; k < 64; ++k) {
            b.fill(0);
            b[0] = of_category(c);
            b[k] = of_category(c);
            add(b);
        }
        // Two values with 15, 16, 17, 31, 32 and 33 zeros between them.
        for (const std::size_t gap : {15u, 16u, 17u, 31u, 32u, 33u}) {
            b.fill(0);
            b[1] = of_category(c);
            b[2 + gap] = of_category(c);
            add(b);
        }
    }
    // 1..63 non-zero AC values at random places, of random categories.
    for (std::size_t count = 1; count < 64; ++count) {
        for (int copy = 0; copy < 4; ++copy) {
            b.fill(0);
            b[0] = any_category();
            std::array<std::size_t, 63> places{};
            for (std::size_t k = 0; k < 63; ++k) places[k] = k + 1;
            for (std::size_t k = 0; k < count; ++k) {
                std::swap(places[k], places[k + rng() % (63 - k)]);
                b[places[k]] = any_category();
            }
            add(b);
        }
    }
    // DC values whose differences take every category up to 16 (32767 to
    // -1 wraps to -32768).
    for (const int16_t dc : {int16_t{32767}, int16_t{-1}, int16_t{-32768}, int16_t{32767}, int16_t{0}, int16_t{1},
                             int16_t{-1}, int16_t{-2049}, int16_t{16383}, int16_t{-16384}}) {
        b.fill(0);
        b[0] = dc;
        b[63] = any_category();
        add(b);
    }
    return blocks;
}

// The block encoder's unstuffed bits against the plain coder's, block for
// block on the same tables: the standard ones (which lack the largest
// categories) and ones built from these blocks' own counts.
TEST_P(BlockEncoder, EqualsThePlainCoderOnExtremeBlocks) {
    const std::vector<Block> zigzag = extreme_zigzag_blocks();
    for (const bool built : {false, true}) {
        if (built) {
            std::array<SymbolCounts, 4> counts{};
            std::array<int16_t, 3> count_predictors{};
            for (std::size_t n = 0; n < zigzag.size(); ++n) {
                const reference::PlainBlock& p = plain_mcu[n % 4];
                reference::count_block(zigzag[n], count_predictors[p.predictor], counts[p.dc], counts[p.ac]);
            }
            for (std::size_t t = 0; t < tables.size(); ++t) {
                tables[t].freq = counts[t];
                build_optimal_table(tables[t]);
                derive_codes(tables[t]);
            }
        }
        std::vector<SymbolCodes> lookups;
        for (const HuffTable& t : tables) lookups.push_back(symbol_codes(t));
        expect_plain_coding(zigzag, lookups, built ? "built tables" : "standard tables");
    }
}

// Dense blocks whose neighbouring AC values each take 29 bits or more with
// their code: two of them are more than one put can take, so the encoder
// must put them apart. Tables where the values of the top categories are
// rare enough for codes of 14 bits and more, and blocks of such values
// with no long zero run, of odd and even counts.
TEST_P(BlockEncoder, EqualsThePlainCoderWhenTwoValuesTakeMoreThanOnePut) {
    for (std::size_t t = 0; t < tables.size(); ++t) {
        SymbolCounts counts{};
        // The common symbols halve in count one after the other, so the
        // rest, the top categories among them, get the longest codes.
        int32_t count = 1 << 24;
        for (std::size_t s = 0; s < 256; ++s) {
            if (s > 0 && (s & 15) == 0 && s != 0xF0) continue;
            counts[s] = count;
            if (count > 1) count /= 2;
        }
        counts[0] = counts[1] = 1 << 25;
        tables[t].freq = counts;
        build_optimal_table(tables[t]);
        derive_codes(tables[t]);
    }
    std::vector<SymbolCodes> lookups;
    for (const HuffTable& t : tables) lookups.push_back(symbol_codes(t));
    for (const std::size_t t : {std::size_t{1}, std::size_t{3}}) {
        ASSERT_GE(lookups[t].value_size[value_index(15, 0, false)] + lookups[t].value_size[value_index(15, 1, true)], 58u)
            << "AC table " << t << ": its codes are too short to need two puts";
    }

    test::Random rng(33);
    std::vector<Block> zigzag;
    for (std::size_t n = 0; n < 4 * 40; ++n) {
        Block b{};
        b[0] = static_cast<int16_t>(rng());
        // 63 values down to 7, a zero now and then, never sixteen in a row.
        const std::size_t count = 63 - n % 57;
        for (std::size_t k = 1; k <= count; ++k) {
            const int c = 13 + static_cast<int>(rng() % 3);
            const int v = (1 << (c - 1)) + static_cast<int>(rng() % (1u << (c - 1)));
            b[k] = rng() % 5 == 0 ? int16_t{0} : static_cast<int16_t>(rng() % 2 ? -v : v);
        }
        b[1] = 32767;
        zigzag.push_back(b);
    }
    expect_plain_coding(zigzag, lookups, "long codes");
}

INSTANTIATE_TEST_SUITE_P(Simd, BlockEncoder, ::testing::ValuesIn(runnable_simd_targets()),
                         test::simd_target_test_name);

// In the sanitizer builds the bytes a segment grows by hold the pattern,
// also where the vector reuses room it had shrunk from.
TEST(UninitializedAllocator, GrownBytesHoldThePatternInCheckedBuilds) {
    if (!pattern_unset_bytes) GTEST_SKIP() << "a build without the unset-byte pattern";
    std::vector<uint8_t, UninitializedAllocator<uint8_t>> bytes(3, 7);
    const auto check = [&bytes](std::size_t kept, std::size_t grown) {
        ASSERT_EQ(bytes.size(), grown);
        std::size_t i = 0;
        while (i < grown && bytes[i] == (i < kept ? 7 : unset_byte_pattern)) ++i;
        EXPECT_EQ(i, grown) << "byte " << i << " is " << int{bytes[i]} << " after growing to " << grown;
    };
    bytes.resize(4000);
    check(3, 4000);
    std::fill(bytes.begin(), bytes.end(), uint8_t{7});
    bytes.resize(10);
    bytes.resize(2000);  // within the room it had
    check(10, 2000);
}

}  // namespace
}  // namespace zr
