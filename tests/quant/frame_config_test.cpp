// Frame configuration: components, sampling, table slots and the Huffman
// records for grey and colour output, the table lookup and the MCU grid.
#include "quant/frame_config.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "common/image.h"
#include "common/settings.h"
#include "entropy/standard_tables.h"

namespace zr {
namespace {

// Everything else keeps its default, quality included, so the quality 50 values expected below
// depend on that default.
EncoderSettings settings_with(bool monochrome, uint8_t sampling_ratio) {
    EncoderSettings settings;
    settings.monochrome = monochrome;
    settings.sampling_ratio = sampling_ratio;
    return settings;
}

// The expected values for one component, in the order the brace lists below use. In the table ids
// the high digit is 0 for DC and 1 for AC, and the low digit is the slot, so 0x11 is the second AC
// table.
struct Component {
    uint8_t id;
    int16_t h, v, quant;
    uint16_t dc, ac;
};

void expect_component(const FrameConfig& frame, std::size_t i, const Component& want) {
    const ComponentInfo& c = frame.components[i];
    EXPECT_EQ(c.id, want.id) << "component " << i;
    EXPECT_EQ(c.h_samp, want.h) << "component " << i;
    EXPECT_EQ(c.v_samp, want.v) << "component " << i;
    EXPECT_EQ(c.quant_index, want.quant) << "component " << i;
    EXPECT_EQ(c.dc_table_id, want.dc) << "component " << i;
    EXPECT_EQ(c.ac_table_id, want.ac) << "component " << i;
}

// Compares the code counts and symbols with the standard table in full, and probes one frequency
// entry to see that counting starts from zero.
void expect_record(const FrameConfig& frame, std::size_t r, uint16_t id, const StandardHuffTable& source) {
    const HuffTable& t = frame.huff_tables[r];
    EXPECT_EQ(t.table_id, id) << "record " << r;
    EXPECT_EQ(t.bits, source.bits) << "record " << r;
    EXPECT_EQ(t.huffval, source.huffval) << "record " << r;
    EXPECT_EQ(t.freq[7], 0) << "record " << r;
}

// Checks that whatever lies past the counts in use is zero, up to 8 Huffman records and 4
// components. An unused record thus carries id 0x00, the same as the luminance DC table in record
// 0.
void expect_unused_from(const FrameConfig& frame, std::size_t first_record, std::size_t first_component) {
    for (std::size_t r = first_record; r < 8; ++r) {
        const HuffTable& t = frame.huff_tables[r];
        EXPECT_EQ(t.table_id, 0) << "record " << r;
        EXPECT_EQ(t.bits, decltype(t.bits){}) << "record " << r;
        EXPECT_EQ(t.huffval[200], 0) << "record " << r;
        EXPECT_EQ(t.freq[7], 0) << "record " << r;
    }
    for (std::size_t i = first_component; i < 4; ++i) expect_component(frame, i, {0, 0, 0, 0, 0, 0});
}

// Quality 50 tables: luminance caps 7, chrominance caps 11 (10.5 rounded up).
const std::vector<uint16_t> luma_q50_start = {7, 7, 7, 8, 7, 8, 10, 8, 8, 10, 16};

// Takes as many leading entries as luma_q50_start holds; the two lengths must change together.
std::vector<uint16_t> start_of(const QuantTable& q) { return {q.begin(), q.begin() + 11}; }

TEST(FrameConfigTest, GreyIgnoresSamplingRatio) {
    // Ratio 4 would double both luminance factors in colour, as the next test shows. Grey must
    // stay at 1 x 1, with one component and one table of each kind.
    const FrameConfig frame = make_frame_config(settings_with(true, 4));

    EXPECT_EQ(frame.quant_table_count, 1);
    EXPECT_EQ(start_of(frame.quant_tables[0]), luma_q50_start);
    EXPECT_EQ(frame.huff_table_count, 2);
    expect_record(frame, 0, 0x00, dc_luminance_table);
    expect_record(frame, 1, 0x10, ac_luminance_table);
    EXPECT_EQ(frame.component_count, 1);
    expect_component(frame, 0, {1, 1, 1, 0, 0x00, 0x10});
    EXPECT_EQ(frame.h_max, 1);
    EXPECT_EQ(frame.v_max, 1);
    expect_unused_from(frame, 2, 1);
}

TEST(FrameConfigTest, ColourSamplingRatios) {
    struct Case {
        uint8_t ratio;
        int16_t h, v;
    };
    // Ratio 2 halves chroma across only and ratio 4 in both directions. This shows as larger
    // luminance factors, while both chrominance components stay at 1 x 1.
    for (const Case c : {Case{1, 1, 1}, Case{2, 2, 1}, Case{4, 2, 2}}) {
        const FrameConfig frame = make_frame_config(settings_with(false, c.ratio));
        // The ratio is a uint8_t, which a stream would print as a character, hence the conversion
        // to int.
        SCOPED_TRACE(testing::Message() << "sampling ratio " << int{c.ratio});

        EXPECT_EQ(frame.quant_table_count, 2);
        EXPECT_EQ(start_of(frame.quant_tables[0]), luma_q50_start);
        EXPECT_EQ(frame.quant_tables[1][0], 11);
        EXPECT_EQ(frame.quant_tables[1][63], 63);
        EXPECT_EQ(frame.huff_table_count, 4);
        // The order is part of the expectation: both DC tables come before both AC tables,
        // luminance first in each pair. FindHuffTableFallsBackToRecordZero relies on the same
        // positions.
        expect_record(frame, 0, 0x00, dc_luminance_table);
        expect_record(frame, 1, 0x01, dc_chrominance_table);
        expect_record(frame, 2, 0x10, ac_luminance_table);
        expect_record(frame, 3, 0x11, ac_chrominance_table);
        EXPECT_EQ(frame.component_count, 3);
        expect_component(frame, 0, {1, c.h, c.v, 0, 0x00, 0x10});
        expect_component(frame, 1, {2, 1, 1, 1, 0x01, 0x11});
        expect_component(frame, 2, {3, 1, 1, 1, 0x01, 0x11});
        EXPECT_EQ(frame.h_max, c.h);
        EXPECT_EQ(frame.v_max, c.v);
        expect_unused_from(frame, 4, 3);
    }
}

TEST(FrameConfigTest, QualityReachesBothTables) {
    EncoderSettings settings;
    settings.quality = 75;  // caps 4 and 6
    const FrameConfig frame = make_frame_config(settings);
    // Looking at the first and last entry of each table shows that the quality acts at both ends,
    // on luminance and chrominance separately.
    EXPECT_EQ(frame.quant_tables[0][0], 4);
    EXPECT_EQ(frame.quant_tables[0][63], 14);
    EXPECT_EQ(frame.quant_tables[1][0], 6);
    EXPECT_EQ(frame.quant_tables[1][63], 25);
}

// A result of 0 has two meanings, a match in record 0 or no match at all, so a caller cannot tell
// a missing table from the return value.
TEST(FrameConfigTest, FindHuffTableFallsBackToRecordZero) {
    const FrameConfig colour = make_frame_config(EncoderSettings{});
    EXPECT_EQ(find_huff_table(colour, 0x00), 0);
    EXPECT_EQ(find_huff_table(colour, 0x01), 1);
    EXPECT_EQ(find_huff_table(colour, 0x10), 2);
    EXPECT_EQ(find_huff_table(colour, 0x11), 3);
    EXPECT_EQ(find_huff_table(colour, 0x12), 0);

    FrameConfig frame = make_frame_config(settings_with(true, 2));
    // Grey has only two records, so the AC luminance table moves up from index 2 to 1, and both
    // chrominance ids fall back to 0.
    EXPECT_EQ(find_huff_table(frame, 0x10), 1);
    EXPECT_EQ(find_huff_table(frame, 0x11), 0);
    EXPECT_EQ(find_huff_table(frame, 0x01), 0);

    // The first match in array order wins, records not in use included.
    frame.huff_tables[5].table_id = 0x21;
    frame.huff_tables[6].table_id = 0x21;
    EXPECT_EQ(find_huff_table(frame, 0x21), 5);
}

TEST(FrameConfigTest, McuGrid) {
    struct Case {
        int16_t width, height;
        bool grey;
        uint8_t ratio;
        int16_t across, rows;
    };
    // An MCU covers 8 pixels times the largest sampling factor each way, and a partial one counts
    // as whole. At ratio 2 the 100 x 60 image has 16 x 8 MCUs: 6.25 becomes 7 across and 7.5
    // becomes 8 rows. At ratio 4 they are 16 high, so 3.75 becomes 4 rows.
    const Case cases[] = {{100, 60, false, 2, 7, 8}, {100, 60, false, 4, 7, 4}, {100, 60, false, 1, 13, 8},
                          {8, 8, true, 4, 1, 1},     {1, 1, false, 4, 1, 1},    {17, 17, false, 4, 2, 2}};
    for (const Case& c : cases) {
        const McuGrid grid = mcu_grid(make_frame_config(settings_with(c.grey, c.ratio)), ImageGeometry{c.width, c.height, 0});
        EXPECT_EQ(grid.across, c.across) << c.width << "x" << c.height << " ratio " << int{c.ratio};
        EXPECT_EQ(grid.rows, c.rows) << c.width << "x" << c.height << " ratio " << int{c.ratio};
    }
}

}  // namespace
}  // namespace zr
