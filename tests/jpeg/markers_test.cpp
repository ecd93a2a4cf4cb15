// Marker segments: exact bytes of SOI, DQT, SOF0, DRI, SOS, EOI and the
// trailer, the in-place scaling of DQT, the block plan of SOS and the MCU grid.
#include "jpeg/markers.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "common/image.h"
#include "common/settings.h"
#include "entropy/output_buffer.h"
#include "quant/frame_config.h"

namespace zr {
namespace {

using Bytes = std::vector<uint8_t>;

class MarkersTest : public ::testing::Test {
protected:
    void SetUp() override {
        run = RunState{};
        settings = EncoderSettings{};
        frame = FrameConfig{};
        plan = BlockPlan{};
        mcu = McuBuffer{};
        geometry = {640, 480, 0};
        output_buffer.fill = 0;
    }
    void TearDown() override {
        output_buffer.fill = 0;
        settings = EncoderSettings{};
        frame = FrameConfig{};
        plan = BlockPlan{};
        mcu = McuBuffer{};
        geometry = ImageGeometry{};
    }
    static void configure(bool grey, uint8_t ratio) {
        settings.monochrome = grey;
        settings.sampling_ratio = ratio;
        configure_tables();
    }
    // Everything written since the last call.
    static Bytes written() {
        Bytes b(output_buffer.bytes.begin(), output_buffer.bytes.begin() + output_buffer.fill);
        output_buffer.fill = 0;
        return b;
    }
};

TEST_F(MarkersTest, SoiEoiAndTrailer) {
    write_soi();
    EXPECT_EQ(written(), (Bytes{0xFF, 0xD8}));
    write_eoi_and_trailer();
    const Bytes tail = written();
    ASSERT_EQ(tail.size(), 13u);
    EXPECT_EQ(tail[0], 0xFF);
    EXPECT_EQ(tail[1], 0xD9);
    EXPECT_EQ(std::string(tail.begin() + 2, tail.end()), "lum/tik/DOS");
}

TEST_F(MarkersTest, GreyFrameAndScanHeaders) {
    configure(true, 4);
    write_sof0();
    EXPECT_EQ(written(), (Bytes{0xFF, 0xC0, 0x00, 0x0B, 0x08, 0x01, 0xE0, 0x02, 0x80, 0x01, 0x01, 0x11, 0x00}));
    write_sos();
    EXPECT_EQ(written(), (Bytes{0xFF, 0xDA, 0x00, 0x08, 0x01, 0x01, 0x00, 0x00, 0x3F, 0x00}));
    ASSERT_EQ(mcu.blocks_per_mcu, 1);
    const BlockRef& y = plan.blocks[0];
    EXPECT_EQ(y.quant_table, &frame.quant_tables[0]);
    EXPECT_EQ(y.dc_table, &frame.huff_tables[0]);
    EXPECT_EQ(y.ac_table, &frame.huff_tables[1]);
    EXPECT_EQ(y.dc_predictor, &frame.components[0].last_dc);
}

TEST_F(MarkersTest, ColourFrameAndScanHeadersAndBlockPlan) {
    struct Case {
        uint8_t ratio;
        uint8_t sampling;
        int16_t luma_blocks;
    };
    for (const Case c : {Case{1, 0x11, 1}, Case{2, 0x21, 2}, Case{4, 0x22, 4}}) {
        SetUp();
        geometry = {100, 60, 0};
        configure(false, c.ratio);
        SCOPED_TRACE(testing::Message() << "sampling ratio " << int{c.ratio});

        write_sof0();
        EXPECT_EQ(written(), (Bytes{0xFF, 0xC0, 0x00, 0x11, 0x08, 0x00, 60, 0x00, 100, 0x03, 0x01, c.sampling,
                                    0x00, 0x02, 0x11, 0x01, 0x03, 0x11, 0x01}));
        write_sos();
        EXPECT_EQ(written(), (Bytes{0xFF, 0xDA, 0x00, 0x0C, 0x03, 0x01, 0x00, 0x02, 0x11, 0x03, 0x11, 0x00,
                                    0x3F, 0x00}));

        ASSERT_EQ(mcu.blocks_per_mcu, c.luma_blocks + 2);
        for (int16_t b = 0; b < mcu.blocks_per_mcu; ++b) {
            const BlockRef& ref = plan.blocks[static_cast<std::size_t>(b)];
            const bool luma = b < c.luma_blocks;
            const std::size_t component = luma ? 0 : static_cast<std::size_t>(b - c.luma_blocks + 1);
            EXPECT_EQ(ref.quant_table, &frame.quant_tables[luma ? 0 : 1]) << "block " << b;
            EXPECT_EQ(ref.dc_table, &frame.huff_tables[luma ? 0 : 1]) << "block " << b;
            EXPECT_EQ(ref.ac_table, &frame.huff_tables[luma ? 2 : 3]) << "block " << b;
            EXPECT_EQ(ref.dc_predictor, &frame.components[component].last_dc) << "block " << b;
        }
    }
}

TEST_F(MarkersTest, SosBuildsThePlanInTheCountingPassToo) {
    configure(false, 2);
    run.counting_pass = true;
    write_sos();
    EXPECT_EQ(output_buffer.fill, 0);
    EXPECT_EQ(mcu.blocks_per_mcu, 4);
    EXPECT_EQ(plan.blocks[3].dc_predictor, &frame.components[2].last_dc);
}

TEST_F(MarkersTest, DqtWritesTablesThenScalesThemBySixteen) {
    for (const bool grey : {true, false}) {
        SetUp();
        configure(grey, 2);
        frame.quant_tables[0][5] = 2;
        const auto before = frame.quant_tables;
        write_dqt();
        const Bytes out = written();
        const std::size_t tables = grey ? 1 : 2;
        ASSERT_EQ(out.size(), 4 + 65 * tables);
        EXPECT_EQ(out[0], 0xFF);
        EXPECT_EQ(out[1], 0xDB);
        EXPECT_EQ((out[2] << 8) | out[3], grey ? 67 : 132);
        for (std::size_t t = 0; t < tables; ++t) {
            EXPECT_EQ(out[4 + 65 * t], t);
            for (std::size_t k = 0; k < 64; ++k) {
                ASSERT_EQ(out[5 + 65 * t + k], before[t][k]) << "table " << t << " entry " << k;
                ASSERT_EQ(frame.quant_tables[t][k], 16 * before[t][k]) << "table " << t << " entry " << k;
            }
        }
        EXPECT_EQ(frame.quant_tables[0][5], 32);
        if (grey) {
            EXPECT_EQ(frame.quant_tables[1], before[1]);  // slot not in use stays as it was
        }
    }
}

TEST_F(MarkersTest, DriIntervalIsOneMcuRow) {
    struct Case {
        int16_t width;
        bool grey;
        uint8_t ratio;
        uint8_t interval;
    };
    const Case cases[] = {{100, false, 2, 7}, {8, true, 2, 1}, {100, false, 1, 13}, {9, true, 1, 2},
                          {640, false, 4, 40}};
    for (const Case& c : cases) {
        SetUp();
        geometry.width = c.width;
        configure(c.grey, c.ratio);
        write_dri();
        EXPECT_EQ(written(), Bytes{}) << "restart markers off";
        settings.restart_markers = true;
        write_dri();
        EXPECT_EQ(written(), (Bytes{0xFF, 0xDD, 0x00, 0x04, 0x00, c.interval})) << "width " << c.width;
    }
}

TEST_F(MarkersTest, McuGrid) {
    struct Case {
        int16_t width, height;
        bool grey;
        uint8_t ratio;
        int16_t across, rows;
    };
    const Case cases[] = {{100, 60, false, 2, 7, 8}, {100, 60, false, 4, 7, 4}, {100, 60, false, 1, 13, 8},
                          {8, 8, true, 4, 1, 1},     {1, 1, false, 4, 1, 1},    {17, 17, false, 4, 2, 2}};
    for (const Case& c : cases) {
        SetUp();
        geometry = {c.width, c.height, 0};
        configure(c.grey, c.ratio);
        EXPECT_EQ(mcus_across(), c.across) << c.width << "x" << c.height << " ratio " << int{c.ratio};
        EXPECT_EQ(mcu_rows(), c.rows) << c.width << "x" << c.height << " ratio " << int{c.ratio};
    }
}

}  // namespace
}  // namespace zr
