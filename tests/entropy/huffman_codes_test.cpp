// Code assignment from BITS/HUFFVAL and the DHT segments.
#include "entropy/huffman_codes.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "entropy/block_coder.h"
#include "entropy/output_buffer.h"
#include "entropy/standard_tables.h"

namespace zr {
namespace {

// Derives Huffman codes from code counts and symbol lists, and checks them along with the DHT
// bytes written for them. Codes and sizes are stored by position in huffval, and symbol_index
// leads from a symbol to its position. A table made here has only its counts, symbols and id set,
// so derive_codes has to run before codes are read or a per-symbol lookup is built. The fixture
// supplies an output buffer and a frame, new for each test.
HuffTable table_from(const StandardHuffTable& source, uint16_t id) {
    HuffTable t;
    t.bits = source.bits;
    t.huffval = source.huffval;
    t.table_id = id;
    return t;
}

class HuffmanCodesTest : public ::testing::Test {
protected:
    std::vector<uint8_t> buffered() const { return {out.bytes.begin(), out.bytes.begin() + out.fill}; }

    OutputBuffer out;
    FrameConfig frame;
};

TEST_F(HuffmanCodesTest, DcLuminanceCodesAndSegment) {
    HuffTable t = table_from(dc_luminance_table, 0x00);
    derive_codes(t);
    const uint8_t sizes[12] = {2, 3, 3, 3, 3, 3, 4, 5, 6, 7, 8, 9};
    // Each code is the last plus one, shifted left when the size grows: 0 in two bits gives (0 +
    // 1) << 1 = 2 in three, and 6 gives (6 + 1) << 1 = 14 in four.
    const uint16_t codes[12] = {0, 2, 3, 4, 5, 6, 14, 30, 62, 126, 254, 510};
    for (uint8_t s = 0; s < 12; ++s) {
        const uint8_t p = t.symbol_index[s];
        EXPECT_EQ(p, s);
        EXPECT_EQ(t.code_size[p], sizes[s]) << "symbol " << int{s};
        EXPECT_EQ(t.code[p], codes[s]) << "symbol " << int{s};
    }
    // The position after the last symbol keeps size 0.
    EXPECT_EQ(t.code_size[12], 0);

    write_dht(out, t);
    // The length 0x1F is 31: 2 for itself, 1 for the id, 16 counts and 12 symbols. The marker is
    // not included, so the segment takes 33 bytes.
    const std::vector<uint8_t> expected = {0xFF, 0xC4, 0x00, 0x1F, 0x00, 0, 1, 5, 1, 1, 1, 1, 1, 1, 0, 0, 0,
                                           0,    0,    0,    0,    0,    1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11};
    EXPECT_EQ(buffered(), expected);
}

TEST_F(HuffmanCodesTest, SymbolIndexFollowsHuffvalOrder) {
    HuffTable t = table_from(ac_chrominance_table, 0x11);
    derive_codes(t);
    for (std::size_t p = 0; p < 162; ++p) {
        ASSERT_EQ(t.symbol_index[t.huffval[p]], p);
        // Canonical codes: each one more than the last, widened at each new length.
        if (p > 0) {
            // Zero within one length; a step over an unused length gives 2 or more, and the code
            // is shifted by that many bits.
            const int widen = t.code_size[p] - t.code_size[p - 1];
            ASSERT_EQ(t.code[p], (t.code[p - 1] + 1) << widen) << "position " << p;
        }
    }
}

TEST_F(HuffmanCodesTest, SingleSymbolTable) {
    HuffTable t;
    t.table_id = 0x10;
    t.bits[1] = 1;
    t.huffval[0] = 5;
    derive_codes(t);
    EXPECT_EQ(t.symbol_index[5], 0);
    EXPECT_EQ(t.code_size[0], 1);
    EXPECT_EQ(t.code_size[1], 0);
    EXPECT_EQ(t.code[0], 0);

    write_dht(out, t);
    std::vector<uint8_t> expected = {0xFF, 0xC4, 0x00, 20, 0x10, 1};
    // Five bytes stand before the counts and the count for length 1 is already there, so this adds
    // 15 zeros. The symbol makes 22 bytes: the length of 20 plus the marker.
    expected.resize(5 + 16);  // BITS for lengths 2..16 are zero
    expected.push_back(5);
    EXPECT_EQ(buffered(), expected);
}

TEST_F(HuffmanCodesTest, ColourTablesWriteFourSegmentsInRecordOrder) {
    frame.huff_table_count = 4;
    frame.huff_tables[0] = table_from(dc_luminance_table, 0x00);
    frame.huff_tables[1] = table_from(dc_chrominance_table, 0x01);
    frame.huff_tables[2] = table_from(ac_luminance_table, 0x10);
    frame.huff_tables[3] = table_from(ac_chrominance_table, 0x11);
    // A complete table, so that only huff_table_count can keep it from being derived and written.
    frame.huff_tables[4] = table_from(ac_chrominance_table, 0x11);  // not in use

    derive_huffman_codes(frame);
    write_huffman_tables(out, frame);
    const std::vector<uint8_t> bytes = buffered();
    ASSERT_EQ(bytes.size(), 432u);
    struct Segment {
        std::size_t offset;
        uint16_t length;
        uint8_t id;
    };
    // Each offset is the one before plus its length and 2 for the marker: 66 + 181 + 2 = 249. The
    // last segment ends at 249 + 183 = 432, the size checked above.
    for (const Segment s : {Segment{0, 31, 0x00}, Segment{33, 31, 0x01}, Segment{66, 181, 0x10},
                            Segment{249, 181, 0x11}}) {
        EXPECT_EQ(bytes[s.offset], 0xFF);
        EXPECT_EQ(bytes[s.offset + 1], 0xC4);
        EXPECT_EQ((bytes[s.offset + 2] << 8) | bytes[s.offset + 3], s.length);
        EXPECT_EQ(bytes[s.offset + 4], s.id);
    }
    for (std::size_t r = 0; r < 4; ++r) EXPECT_NE(frame.huff_tables[r].code_size[0], 0) << "record " << r;
    EXPECT_EQ(frame.huff_tables[4].code_size[0], 0);
}

TEST_F(HuffmanCodesTest, DerivingCodesWritesNothing) {
    frame.huff_table_count = 2;
    frame.huff_tables[0] = table_from(dc_luminance_table, 0x00);
    frame.huff_tables[1] = table_from(ac_luminance_table, 0x10);
    derive_huffman_codes(frame);
    EXPECT_EQ(out.fill, 0);
    // Sizes are stored by position, so the symbol 0xF0 has to go through symbol_index first.
    EXPECT_EQ(frame.huff_tables[1].code_size[frame.huff_tables[1].symbol_index[0xF0]], 11);
}

// The per-symbol lookup the coder uses gives each symbol its position's code.
TEST_F(HuffmanCodesTest, SymbolCodesFollowThePositions) {
    HuffTable t = table_from(ac_luminance_table, 0x10);
    derive_codes(t);
    // Indexed by symbol instead of position, and made from the derived codes, so derive_codes
    // comes first.
    const SymbolCodes codes = symbol_codes(t);
    for (std::size_t p = 0; p < 162; ++p) {
        ASSERT_EQ(codes.code[t.huffval[p]], t.code[p]) << "position " << p;
        ASSERT_EQ(codes.size[t.huffval[p]], t.code_size[p]) << "position " << p;
    }
    // 0x0B is not in the table: it falls back to position 0.
    EXPECT_EQ(codes.code[0x0B], t.code[0]);
    EXPECT_EQ(codes.size[0x0B], t.code_size[0]);
}

}  // namespace
}  // namespace zr
