// The standard Huffman tables: symbol counts, completeness, symbol sets and
// known codes.
#include "entropy/standard_tables.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <numeric>
#include <set>
#include <string>

#include "entropy/huffman_codes.h"
#include "support/standard_huffman.h"

namespace zr {
namespace {

// Entry l of bits counts the codes of length l, so the sum starts at entry 1; entry 0 counts no
// code.
int symbol_count(const StandardHuffTable& t) { return std::accumulate(t.bits.begin() + 1, t.bits.end(), 0); }

// Goes from symbol to position p, which indexes both code and code_size, then writes the code's
// bits from the highest down. The length sets the digit count, so leading zeros stay: code 0 of
// length 2 gives "00".
std::string code_of(const HuffTable& t, uint8_t symbol) {
    const uint8_t p = t.symbol_index[symbol];
    std::string s;
    for (int i = t.code_size[p] - 1; i >= 0; --i) s += ((t.code[p] >> i) & 1) ? '1' : '0';
    return s;
}

// What a table must hold; longest also fixes the size of the gap expected in the Kraft sum.
struct Named {
    const char* name;
    const StandardHuffTable* table;
    int symbols;
    int longest;  // code length
};

const Named all_tables[] = {
    {"DC luminance", &dc_luminance_table, 12, 9},
    {"DC chrominance", &dc_chrominance_table, 12, 11},
    {"AC luminance", &ac_luminance_table, 162, 16},
    {"AC chrominance", &ac_chrominance_table, 162, 16},
};

TEST(StandardTables, CountsKraftSumsAndPadding) {
    for (const Named& n : all_tables) {
        EXPECT_EQ(n.table->bits[0], 0) << n.name;
        EXPECT_EQ(symbol_count(*n.table), n.symbols) << n.name;
        // Kraft sum in units of 2^-16: a full tree but for the one unused
        // all-ones code of the longest length.
        int kraft = 0;
        // A code of length l takes 2^(16-l) of the 65536 units. With a longest length of 9 the
        // unused code is worth 128, so the sum must be 65408.
        for (int l = 1; l <= 16; ++l) kraft += n.table->bits[static_cast<std::size_t>(l)] << (16 - l);
        EXPECT_EQ(kraft + (1 << (16 - n.longest)), 65536) << n.name;
        // The sum alone could come out right with no code of the longest length.
        EXPECT_NE(n.table->bits[static_cast<std::size_t>(n.longest)], 0) << n.name;
        for (std::size_t i = static_cast<std::size_t>(n.symbols); i < 256; ++i) {
            ASSERT_EQ(n.table->huffval[i], 0) << n.name << " entry " << i;
        }
    }
}

// Checks order as well as membership, since huffval lists symbols by increasing code length.
TEST(StandardTables, DcTablesHoldCategoriesZeroToEleven) {
    for (const StandardHuffTable* t : {&dc_luminance_table, &dc_chrominance_table}) {
        for (int i = 0; i < 12; ++i) EXPECT_EQ(t->huffval[static_cast<std::size_t>(i)], i);
    }
}

TEST(StandardTables, AcTablesHoldExactlyTheLegalAcSymbols) {
    // A symbol is run * 16 + size. The two with size 0, end of block and a run of sixteen zeros,
    // join 16 * 10 others to make 162.
    std::set<int> legal = {0x00, 0xF0};
    for (int run = 0; run < 16; ++run) {
        for (int size = 1; size <= 10; ++size) legal.insert(run * 16 + size);
    }
    ASSERT_EQ(legal.size(), 162u);
    for (const StandardHuffTable* t : {&ac_luminance_table, &ac_chrominance_table}) {
        // A duplicate would collapse in the set and leave fewer than 162, so equality also proves
        // that no symbol repeats.
        const std::set<int> present(t->huffval.begin(), t->huffval.begin() + 162);
        EXPECT_EQ(present, legal);
    }
}

TEST(StandardTables, KnownCodes) {
    struct Case {
        const StandardHuffTable* table;
        uint8_t symbol;
        const char* code;
    };
    // Symbols 0x06 and 0x13 have neighbouring seven-bit codes: swapping them in huffval would pass
    // the set comparison above but fail here.
    const Case cases[] = {
        {&dc_luminance_table, 0, "00"},
        {&dc_luminance_table, 6, "1110"},
        {&dc_luminance_table, 11, "111111110"},
        {&dc_chrominance_table, 0, "00"},
        {&dc_chrominance_table, 3, "110"},
        {&dc_chrominance_table, 11, "11111111110"},
        {&ac_luminance_table, 0x00, "1010"},
        {&ac_luminance_table, 0x01, "00"},
        {&ac_luminance_table, 0x03, "100"},
        {&ac_luminance_table, 0x11, "1100"},
        {&ac_luminance_table, 0x06, "1111000"},
        {&ac_luminance_table, 0x13, "1111001"},
        {&ac_luminance_table, 0xF0, "11111111001"},
        {&ac_luminance_table, 0x09, "1111111110000010"},
        {&ac_luminance_table, 0xFA, "1111111111111110"},
        {&ac_chrominance_table, 0x00, "00"},
        {&ac_chrominance_table, 0x01, "01"},
        {&ac_chrominance_table, 0x02, "100"},
        {&ac_chrominance_table, 0xF0, "1111111010"},
        {&ac_chrominance_table, 0xFA, "1111111111111110"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(code_of(test::derived_table(*c.table), c.symbol), c.code) << "symbol " << int{c.symbol};
    }
}

}  // namespace
}  // namespace zr
