// Scan preparation from the frame: block plan, scaled quantizers, layout.
#include "scan/scan_plan.h"

#include <cstddef>

#include "common/settings.h"

namespace zr {
namespace {

// Turns a frame and an image's geometry into the values the scan's bands share. The first
// component's sampling picks the MCU layout, the layout gives the shape, and each block of an MCU
// gets its component and table indices. Symbol codes are built separately, since a counting pass
// runs without them.
McuLayout layout_of(const FrameConfig& frame) {
    if (frame.component_count == 1) return McuLayout::grey;
    const ComponentInfo& luma = frame.components[0];
    if (luma.h_samp == 1) return McuLayout::ycc_1x1;
    return luma.v_samp == 1 ? McuLayout::ycc_2x1 : McuLayout::ycc_2x2;
}

}  // namespace

ScanPlan prepare_scan(const FrameConfig& frame, const ImageGeometry& geometry, bool restart_every_row) {
    ScanPlan plan;
    plan.geometry = geometry;
    plan.layout = layout_of(frame);
    plan.shape = mcu_shape(plan.layout);
    plan.grid = mcu_grid(frame, geometry);
    plan.restart_every_row = restart_every_row;
    // One entry per block of a component, rows of h_samp blocks, components
    // in frame order.
    std::size_t blocks = 0;
    for (std::size_t i = 0; i < static_cast<std::size_t>(frame.component_count); ++i) {
        const ComponentInfo& c = frame.components[i];
        const BlockCoding coding{static_cast<uint8_t>(i), static_cast<uint8_t>(c.quant_index),
                                 static_cast<uint8_t>(find_huff_table(frame, c.dc_table_id)),
                                 static_cast<uint8_t>(find_huff_table(frame, c.ac_table_id))};
        // The index runs on across components: 2x2 luma fills entries 0 to 3, then two 1x1 chroma
        // components take 4 and 5. The bound keeps larger sampling products from writing past the
        // array.
        for (int16_t n = 0; n < c.v_samp * c.h_samp && blocks < plan.blocks.size(); ++n) plan.blocks[blocks++] = coding;
    }
    for (std::size_t t = 0; t < plan.scaled_quant.size(); ++t) {
        for (std::size_t k = 0; k < 64; ++k) {
            // The cast keeps the low 16 bits; at the scale of 16, a quantizer of 255 becomes 4080.
            plan.scaled_quant[t][k] = static_cast<uint16_t>(frame.quant_tables[t][k] << EncoderSettings::coef_shift);
        }
        // Only the frame's tables: a slot it leaves empty has no quantizers.
        if (t < static_cast<std::size_t>(frame.quant_table_count)) {
            plan.reciprocals[t] = make_quant_reciprocals(plan.scaled_quant[t]);
        }
    }
    plan.colour = make_colour_weights();
    plan.dct = make_dct_constants();
    return plan;
}

ScanCodes scan_codes(const FrameConfig& frame) {
    ScanCodes codes;
    for (std::size_t t = 0; t < static_cast<std::size_t>(frame.huff_table_count); ++t) {
        // Codes keep the frame's table order; slots from huff_table_count on are not filled here.
        codes[t] = symbol_codes(frame.huff_tables[t]);
    }
    return codes;
}

}  // namespace zr
