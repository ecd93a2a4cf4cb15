// Quantization, categories, and the plain block coder's symbol sequences
// (checked by decoding the emitted bits with the same tables), DC
// prediction and the counting of symbols.
#include "entropy/block_coder.h"

#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <numeric>
#include <vector>

#include "entropy/huffman_codes.h"
#include "entropy/coded_output.h"
#include "reference/plain_coder.h"
#include "entropy/output_buffer.h"
#include "entropy/standard_tables.h"
#include "reference/plain_quantize.h"
#include "support/random.h"
#include "support/standard_huffman.h"

namespace zr {
namespace {

using reference::BitSink;
using reference::finish_bits;
using reference::put_bits;
using reference::reserve_bytes;
using reference::code_block;
using reference::count_block;

// Halves go away from zero because half the quantizer is added to a positive value, or taken from
// a negative one, before a truncating division: 8 / 16 gives (8 + 8) / 16 = 1, 7 / 16 gives 15 /
// 16 = 0, and -2040 / 4080 gives -4080 / 4080 = -1.
TEST(Quantize, RoundsHalvesAwayFromZero) {
    struct Case {
        int16_t x, q, expected;
    };
    const Case cases[] = {
        {0, 16, 0},        {8, 16, 1},          {-8, 16, -1},      {7, 16, 0},
        {-7, 16, 0},       {24, 16, 2},         {-24, 16, -2},     {23, 16, 1},
        {48, 32, 2},       {-47, 32, -1},       {16256, 16, 1016}, {-16384, 16, -1024},
        {16256, 4080, 4},  {-2040, 4080, -1},   {2039, 4080, 0},
    };
    for (const Case& c : cases) EXPECT_EQ(reference::quantize(c.x, c.q), c.expected) << c.x << " / " << c.q;
}

// A positive value is its own additional bits; a negative one is stored as v + 2^size - 1, so its
// leading bit is 0. For -512 the size is 10 and the bits are -512 + 1023 = 511.
TEST(MagnitudeCategory, SizeAndAdditionalBits) {
    struct Case {
        int16_t v;
        int size;
        uint16_t bits;
    };
    const Case cases[] = {
        {1, 1, 1},         {-1, 1, 0},          {2, 2, 2},         {-2, 2, 1},
        {3, 2, 3},         {-3, 2, 0},          {4, 3, 4},         {-7, 3, 0},
        {1023, 10, 1023},  {-1023, 10, 0},      {-512, 10, 511},   {1024, 11, 1024},
        {-1024, 11, 1023}, {2047, 11, 2047},    {-2047, 11, 0},
    };
    for (const Case& c : cases) {
        const Magnitude m = magnitude_category(c.v);
        EXPECT_EQ(m.size, c.size) << c.v;
        EXPECT_EQ(m.bits, c.bits) << c.v;
    }
}

// One decoded symbol and its additional bits.
struct Coded {
    // The category for a DC symbol; for an AC symbol the zero run in the high four bits and the
    // value's size in the low four.
    uint8_t symbol;
    uint16_t bits;
    bool operator==(const Coded&) const = default;
};

// Lets a failed comparison print readable symbols. The symbol is widened to int, since a uint8_t
// would be printed as a character.
std::ostream& operator<<(std::ostream& os, const Coded& c) {
    return os << "{0x" << std::hex << int{c.symbol} << ", 0x" << c.bits << std::dec << "}";
}

// Reads the coded bytes back, most significant bit first, dropping the
// stuffing byte after each 0xFF.
class BitReader {
public:
    // Stuffing is removed up front, so that pos_ counts coded bits only. A 0xFF as the very last
    // byte must have its zero byte too.
    explicit BitReader(const std::vector<uint8_t>& stuffed) {
        for (std::size_t i = 0; i < stuffed.size(); ++i) {
            bytes_.push_back(stuffed[i]);
            if (stuffed[i] == 0xFF) {
                EXPECT_TRUE(i + 1 < stuffed.size() && stuffed[i + 1] == 0x00) << "unstuffed 0xFF at " << i;
                ++i;
            }
        }
    }
    // Reading 0 bits returns 0 and moves nothing, which symbols without additional bits rely on.
    // Past the end it records a failure and returns the bits so far instead of indexing out of
    // range.
    uint16_t read(int n) {
        uint16_t v = 0;
        for (int i = 0; i < n; ++i) {
            if (pos_ / 8 >= bytes_.size()) {
                ADD_FAILURE() << "read past the end";
                return v;
            }
            const int bit = (bytes_[pos_ / 8] >> (7 - pos_ % 8)) & 1;
            v = static_cast<uint16_t>((v << 1) | bit);
            ++pos_;
        }
        return v;
    }
    // Lengthens the code bit by bit and looks for an entry equal in both length and value; the
    // length matters because 00 and 000 are the same number. The list ends at the first zero
    // code_size. With no match it returns 0, which decode_block takes as end of block when it
    // reads an AC symbol, so its loop still ends.
    uint8_t symbol(const HuffTable& t) {
        uint16_t code = 0;
        for (int length = 1; length <= 16; ++length) {
            code = static_cast<uint16_t>((code << 1) | read(1));
            for (std::size_t p = 0; t.code_size[p] != 0; ++p) {
                if (t.code_size[p] == length && t.code[p] == code) return t.huffval[p];
            }
        }
        ADD_FAILURE() << "no code matches";
        return 0;
    }
    // What is left must be the 1-bit padding of the final byte.
    bool only_padding_left() {
        const std::size_t left = bytes_.size() * 8 - pos_;
        // The size check comes first, so read() runs only for fewer than 8 bits. With nothing
        // left, read(0) gives 0 and equals (1 << 0) - 1, so a stream ending on a byte boundary
        // passes.
        return left < 8 && read(static_cast<int>(left)) == (1u << left) - 1;
    }

private:
    std::vector<uint8_t> bytes_;
    std::size_t pos_ = 0;
};

// Here k is the next zigzag position to fill. A block ends at symbol 0x00 or when k reaches 64,
// since a non-zero last coefficient has no end-of-block symbol after it: for a lone value at 63,
// three 0xF0 take k from 1 to 49 and 0xE1 adds 15.
std::vector<Coded> decode_block(BitReader& in, const HuffTable& dc, const HuffTable& ac) {
    std::vector<Coded> out;
    const uint8_t category = in.symbol(dc);
    out.push_back({category, in.read(category)});
    for (int k = 1; k < 64;) {
        const uint8_t s = in.symbol(ac);
        const int size = s & 0x0F;
        out.push_back({s, in.read(size)});
        if (s == 0x00) break;
        k += (s >> 4) + 1;  // the run, then the value (or the sixteenth zero)
    }
    return out;
}

// Quantized values in zigzag order from the decoded symbols of one block.
std::array<int, 64> values_of(const std::vector<Coded>& coded, int& predictor) {
    // Undoes magnitude_category: a set leading bit means a positive value, otherwise 2^size - 1 is
    // subtracted. Bits 1 of size 2 give 1 - 4 + 1 = -2.
    auto extend = [](uint16_t bits, int size) {
        if (size == 0) return 0;
        return bits >= (1 << (size - 1)) ? int{bits} : int{bits} - (1 << size) + 1;
    };
    std::array<int, 64> z{};
    // The caller keeps the predictor from block to block, because only the DC difference is coded.
    predictor += extend(coded[0].bits, coded[0].symbol);
    z[0] = predictor;
    std::size_t k = 1;
    for (std::size_t i = 1; i < coded.size() && coded[i].symbol != 0x00; ++i) {
        const uint8_t s = coded[i].symbol;
        k += s >> 4;
        // 0xF0 stores no value: its run of 15 and the ++k below make sixteen zeros. The bound on k
        // keeps a wrong stream from writing outside z.
        if (s != 0xF0 && k < 64) z[k] = extend(coded[i].bits, s & 0x0F);
        ++k;
    }
    return z;
}

// The sink's bits as the file holds them: stuffed and padded, through a
// real file so that more than one buffer's worth can pass.
std::vector<uint8_t> file_bytes(BitSink& sink) {
    std::unique_ptr<std::FILE, int (*)(std::FILE*)> file(std::tmpfile(), &std::fclose);
    EXPECT_TRUE(file);
    OutputBuffer out;
    out.stream = file.get();
    CodedOutput coded;
    coded.out = &out;
    // The sink has to be finished before its bytes are read; the bit count returned tells
    // append_bits how much of them to take.
    const uint64_t bits = finish_bits(sink);
    EXPECT_TRUE(append_bits(coded, sink.bytes.data(), bits));
    EXPECT_TRUE(pad_to_byte(coded));
    EXPECT_TRUE(write_buffered(out));
    // The position after the last write is the file's length, so this must follow write_buffered.
    // The rewind is also what allows reading after writing on the same stream.
    std::vector<uint8_t> bytes(static_cast<std::size_t>(std::ftell(file.get())));
    std::rewind(file.get());
    EXPECT_EQ(std::fread(bytes.data(), 1, bytes.size(), file.get()), bytes.size());
    return bytes;
}

class BlockCoderTest : public ::testing::Test {
protected:
    // Also called by tests between their cases, to start again with an empty sink and a zero
    // predictor.
    void SetUp() override {
        sink = BitSink{};
        predictor = 0;
        unit.fill(16);  // quantizer 1, as scaled for the scan
        dc = test::derived_table(dc_luminance_table);
        ac = test::derived_table(ac_luminance_table);
        dc_codes = symbol_codes(dc);
        ac_codes = symbol_codes(ac);
    }

    // Natural-order block holding quantized value v at zigzag position k,
    // given as coefficients before a unit quantizer.
    static Block block_with(std::initializer_list<std::pair<int, int16_t>> values) {
        Block b{};
        // The factor 16 is undone by the unit quantizer, as (16v + 8) / 16 is v again for v >= 0.
        // Values must stay within -2048..2047 for the product to fit 16 bits.
        for (const auto& [k, v] : values) b[zigzag_to_natural[static_cast<std::size_t>(k)]] = i16(v * 16);
        return b;
    }

    // Appends to the sink and moves the predictor on, so repeated calls build one continuous
    // stream.
    void encode_block(const Block& natural, const QuantTable& q) {
        Block zigzag;
        reference::quantize_block(natural, q, zigzag);
        code_block(zigzag, predictor, dc_codes, ac_codes, sink);
    }

    // Expects a fresh sink: it decodes a single block and then accepts nothing but padding.
    std::vector<Coded> encode_and_decode(const Block& b) {
        encode_block(b, unit);
        BitReader in(bytes());
        std::vector<Coded> out = decode_block(in, dc, ac);
        EXPECT_TRUE(in.only_padding_left());
        return out;
    }

    std::vector<uint8_t> bytes() { return file_bytes(sink); }

    QuantTable unit{};
    HuffTable dc, ac;
    SymbolCodes dc_codes, ac_codes;
    BitSink sink;
    int16_t predictor = 0;
};

TEST_F(BlockCoderTest, DcOnlyBlockIsDcCodeThenEndOfBlock) {
    // DC 5: category 3 "100" + "101"; end of block "1010"; padding.
    encode_block(block_with({{0, 5}}), unit);
    // The bits 100 101 1010 and six ones of padding split into 10010110 and 10111111.
    EXPECT_EQ(bytes(), (std::vector<uint8_t>{0x96, 0xBF}));
    EXPECT_EQ(predictor, 5);
}

TEST_F(BlockCoderTest, ZeroRunsSixteenAndEndOfBlock) {
    struct Case {
        const char* what;
        Block block;
        std::vector<Coded> ac;
    };
    const std::vector<Case> cases = {
        {"all AC zero", block_with({}), {{0x00, 0}}},
        {"15 zeros", block_with({{16, 1}}), {{0xF1, 1}, {0x00, 0}}},
        {"16 zeros", block_with({{17, -3}}), {{0xF0, 0}, {0x02, 0}, {0x00, 0}}},
        {"40 zeros", block_with({{41, 200}}), {{0xF0, 0}, {0xF0, 0}, {0x88, 200}, {0x00, 0}}},
        {"62 zeros then position 63", block_with({{63, 1}}), {{0xF0, 0}, {0xF0, 0}, {0xF0, 0}, {0xE1, 1}}},
        {"first and last AC", block_with({{1, -1}, {63, 2}}),
         {{0x01, 0}, {0xF0, 0}, {0xF0, 0}, {0xF0, 0}, {0xD2, 2}}},
        {"48 zeros reaching the end", block_with({{15, 1}}), {{0xE1, 1}, {0x00, 0}}},
        {"largest AC category", block_with({{1, -1023}, {2, 1023}}), {{0x0A, 0}, {0x0A, 1023}, {0x00, 0}}},
    };
    for (const Case& c : cases) {
        // Without this, each case would be appended to the stream of the one before.
        SetUp();
        std::vector<Coded> expected = {{0, 0}};
        expected.insert(expected.end(), c.ac.begin(), c.ac.end());
        EXPECT_EQ(encode_and_decode(c.block), expected) << c.what;
    }
}

TEST_F(BlockCoderTest, QuantizerOfZigzagPositionPairsWithItsCoefficient) {
    QuantTable q{};
    // Each position gets a different quantizer, so one paired with the wrong coefficient shows up
    // as a wrong value.
    for (std::size_t k = 0; k < 64; ++k) q[k] = static_cast<uint16_t>(16 * (k + 1));
    Block b{};
    b[0] = i16(3 * q[0]);
    for (const std::size_t k : {2u, 5u, 20u}) b[zigzag_to_natural[k]] = i16(-static_cast<int>(k) * q[k]);
    b[zigzag_to_natural[9]] = i16(q[9] / 2 - 1);  // rounds to 0

    encode_block(b, q);
    BitReader in(bytes());
    const std::vector<Coded> got = decode_block(in, dc, ac);
    // DC 3, then -2 after one zero, -5 after two zeros, -20 after 14 zeros, EOB.
    const std::vector<Coded> want = {{0x02, 3}, {0x12, 1}, {0x23, 2}, {0xE5, 11}, {0x00, 0}};
    EXPECT_EQ(got, want);
}

TEST_F(BlockCoderTest, DcIsCodedAsDifferenceToThePredictor) {
    for (const int16_t dc_value : std::array<int16_t, 4>{5, 3, 3, -1}) encode_block(block_with({{0, dc_value}}), unit);
    EXPECT_EQ(predictor, -1);
    BitReader in(bytes());
    // Differences 5, -2, 0, -4.
    const std::vector<std::vector<Coded>> want = {
        {{3, 5}, {0x00, 0}}, {{2, 1}, {0x00, 0}}, {{0, 0}, {0x00, 0}}, {{3, 3}, {0x00, 0}}};
    // One reader serves all four blocks, because a block can start in the middle of a byte.
    for (const auto& w : want) EXPECT_EQ(decode_block(in, dc, ac), w);
}

TEST_F(BlockCoderTest, DcDifferencesOfCategoryEleven) {
    struct Case {
        int16_t previous, current;
        uint16_t bits;
    };
    for (const Case c : {Case{0, -1024, 0x3FF}, Case{0, 1024, 0x400}, Case{1016, -1024, 0x007}}) {
        SetUp();
        // Must come after SetUp, which clears the predictor. From 1016 to -1024 the difference is
        // -2040, coded as -2040 + 2047 = 7.
        predictor = c.previous;
        const std::vector<Coded> want = {{11, c.bits}, {0x00, 0}};
        EXPECT_EQ(encode_and_decode(block_with({{0, c.current}})), want) << c.current - c.previous;
    }
}

TEST_F(BlockCoderTest, RandomBlocksRoundTripAndCountingMatchesCoding) {
    test::Random rng(2024);
    std::vector<Block> blocks;
    std::vector<std::array<int, 64>> values;
    for (int n = 0; n < 1000; ++n) {
        Block b{};
        std::array<int, 64> z{};
        z[0] = static_cast<int>(rng() % 2041) - 1024;  // DC -1024..1016
        const int nonzero = static_cast<int>(rng() % 64);
        for (int i = 0; i < nonzero; ++i) {
            // Every category 1..10 equally often, either sign.
            const int magnitude = 1 + static_cast<int>(rng() % 1023) % (1 << (1 + rng() % 10));
            // Positions may repeat and the later value wins, so `nonzero` is only an upper bound.
            z[1 + rng() % 63] = rng() % 2 ? magnitude : -magnitude;
        }
        for (std::size_t k = 0; k < 64; ++k) b[zigzag_to_natural[k]] = i16(z[k] * 16);
        blocks.push_back(b);
        values.push_back(z);
    }

    // More than one buffer's worth.
    for (const Block& b : blocks) encode_block(b, unit);
    const std::vector<uint8_t> coded_bytes = bytes();
    // Guards the test itself: a smaller stream would not show that output survives the buffer
    // filling up.
    ASSERT_GT(coded_bytes.size(), output_buffer_size);

    BitReader in(coded_bytes);
    std::array<int32_t, 257> dc_symbols{}, ac_symbols{};
    int decoded_predictor = 0;
    for (std::size_t n = 0; n < blocks.size(); ++n) {
        const std::vector<Coded> coded = decode_block(in, dc, ac);
        ++dc_symbols[coded[0].symbol];
        // End-of-block and sixteen-zero symbols are tallied too, as the counting pass must include
        // them.
        for (std::size_t i = 1; i < coded.size(); ++i) ++ac_symbols[coded[i].symbol];
        ASSERT_EQ(values_of(coded, decoded_predictor), values[n]) << "block " << n;
    }
    EXPECT_TRUE(in.only_padding_left());

    // Counting has to start from the same predictor as coding did, or the first DC difference
    // would fall in another category.
    predictor = 0;
    SymbolCounts dc_counts{}, ac_counts{};
    for (const Block& b : blocks) {
        Block zigzag;
        reference::quantize_block(b, unit, zigzag);
        count_block(zigzag, predictor, dc_counts, ac_counts);
    }
    EXPECT_EQ(dc_counts, dc_symbols);
    EXPECT_EQ(ac_counts, ac_symbols);
}

TEST(QuantizeBlock, PairsEachZigzagQuantizerWithItsNaturalCoefficient) {
    QuantTable q{};
    for (std::size_t k = 0; k < 64; ++k) q[k] = static_cast<uint16_t>(16 * (k + 1));
    Block natural{};
    // The 3 taken off is less than half the smallest quantizer, 16, so rounding restores k % 7: at
    // k = 6, 6 * 112 - 3 = 669 and (669 + 56) / 112 = 6.
    for (std::size_t k = 0; k < 64; ++k) natural[zigzag_to_natural[k]] = i16(static_cast<int>(q[k]) * static_cast<int>(k % 7) - 3);
    Block zigzag;
    reference::quantize_block(natural, q, zigzag);
    for (std::size_t k = 0; k < 64; ++k) {
        EXPECT_EQ(zigzag[k], reference::quantize(natural[zigzag_to_natural[k]], static_cast<int16_t>(q[k]))) << k;
        EXPECT_EQ(zigzag[k], static_cast<int16_t>(k % 7)) << k;
    }
}

}  // namespace
}  // namespace zr

namespace zr {
namespace {

// The zero shortcut of quantize against the rule as written, for every
// 16-bit coefficient and every scaled quantizer the tables can hold.
TEST(Quantize, EqualsThePlainRuleEverywhere) {
    for (int entry = 1; entry <= 255; ++entry) {
        const auto q = static_cast<int16_t>(16 * entry);
        const auto half = static_cast<int16_t>(q / 2);
        // The counter is an int because an int16_t could never exceed 32767 and end the loop.
        for (int x = -32768; x <= 32767; ++x) {
            const auto v = static_cast<int16_t>(x);
            // The sum goes through i16 before the division, which matters near the ends of the
            // range: 32767 + 8 no longer fits 16 bits, and dividing the wide sum would be a
            // different rule.
            const int16_t plain = v == 0 ? int16_t{0} : i16((v > 0 ? i16(v + half) : i16(v - half)) / q);
            ASSERT_EQ(reference::quantize(v, q), plain) << x << " / " << q;
        }
    }
}

}  // namespace
}  // namespace zr
