// Scan preparation: the block plan of each frame kind, the scaled
// quantizers, the layout and grid.
#include "scan/scan_plan.h"

#include <gtest/gtest.h>

#include "common/settings.h"
#include "quant/frame_config.h"

namespace zr {
namespace {

// Turns encoder settings into frame configurations, runs prepare_scan on them and checks the plan
// that comes back: block order, table choices, grid, quantizers and constants. The tests get their
// frames from frame_for, which sets colour mode, sampling ratio and quality and leaves the other
// settings at their defaults. They share no state, so their order does not matter.
FrameConfig frame_for(bool grey, uint8_t ratio, uint8_t quality = 50) {
    EncoderSettings settings;
    settings.monochrome = grey;
    settings.sampling_ratio = ratio;
    settings.quality = quality;
    return make_frame_config(settings);
}

TEST(ScanPlan, GreyFrame) {
    const FrameConfig frame = frame_for(true, 4);
    const ScanPlan plan = prepare_scan(frame, ImageGeometry{640, 480, 0}, false);
    EXPECT_EQ(plan.layout, McuLayout::grey);
    EXPECT_EQ(plan.shape.blocks, 1);
    EXPECT_EQ(plan.blocks[0].component, 0);
    EXPECT_EQ(plan.blocks[0].quant, 0);
    EXPECT_EQ(plan.blocks[0].dc_table, 0);
    EXPECT_EQ(plan.blocks[0].ac_table, 1);
    // The sampling ratio of 4 has no effect on a grey frame: units stay 8 pixels wide and high, so
    // 640 / 8 = 80 and 480 / 8 = 60.
    EXPECT_EQ(plan.grid.across, 80);
    EXPECT_EQ(plan.grid.rows, 60);
}

TEST(ScanPlan, ColourFramesListLuminanceBlocksThenCbAndCr) {
    struct Case {
        uint8_t ratio;
        McuLayout layout;
        int16_t luma_blocks;
    };
    for (const Case c : {Case{1, McuLayout::ycc_1x1, 1}, Case{2, McuLayout::ycc_2x1, 2},
                         Case{4, McuLayout::ycc_2x2, 4}}) {
        SCOPED_TRACE(testing::Message() << "sampling ratio " << int{c.ratio});
        const ScanPlan plan = prepare_scan(frame_for(false, c.ratio), ImageGeometry{100, 60, 0}, true);
        EXPECT_EQ(plan.layout, c.layout);
        // A wrong count ends the test here, because the loop below indexes the blocks by it.
        ASSERT_EQ(plan.shape.blocks, c.luma_blocks + 2);
        EXPECT_TRUE(plan.restart_every_row);
        for (int16_t b = 0; b < plan.shape.blocks; ++b) {
            const BlockCoding& coding = plan.blocks[static_cast<std::size_t>(b)];
            const bool luma = b < c.luma_blocks;
            // Chroma components count up from 1: with four luminance blocks, block 4 gives 4 - 4 +
            // 1 = 1 and block 5 gives 2.
            EXPECT_EQ(coding.component, luma ? 0 : b - c.luma_blocks + 1) << "block " << b;
            EXPECT_EQ(coding.quant, luma ? 0 : 1) << "block " << b;
            EXPECT_EQ(coding.dc_table, luma ? 0 : 1) << "block " << b;
            EXPECT_EQ(coding.ac_table, luma ? 2 : 3) << "block " << b;
        }
    }
}

TEST(ScanPlan, QuantizersAreScaledBySixteenAndTheFrameKeepsItsOwn) {
    for (const bool grey : {true, false}) {
        const FrameConfig frame = frame_for(grey, 2, 75);
        const ScanPlan plan = prepare_scan(frame, ImageGeometry{16, 16, 0}, false);
        for (std::size_t t = 0; t < 2; ++t) {
            for (std::size_t k = 0; k < 64; ++k) {
                // Both tables must be scaled for a grey frame too, though its single block uses
                // table 0.
                ASSERT_EQ(plan.scaled_quant[t][k], 16 * frame.quant_tables[t][k]) << "table " << t << " entry " << k;
            }
        }
    }
}

TEST(ScanPlan, ConstantsAreMadeForTheScan) {
    const ScanPlan plan = prepare_scan(frame_for(false, 2), ImageGeometry{16, 16, 0}, false);
    EXPECT_EQ(plan.colour.r, 9798);
    EXPECT_EQ(plan.colour.cr, 23372);
    EXPECT_EQ(plan.dct.cos1, 32138);
    EXPECT_EQ(plan.dct.rsqrt2, 23170);
}

}  // namespace
}  // namespace zr
