// Frame configuration: grey (one component) or Y/Cb/Cr with 1x1, 2x1 or 2x2
// luminance sampling, their quantization tables and standard Huffman tables;
// the MCU grid.
#include "quant/frame_config.h"

#include <cstddef>

#include "common/fixed_point.h"
#include "common/image.h"
#include "common/settings.h"
#include "entropy/standard_tables.h"
#include "quant/quant_model.h"

namespace zr {
namespace {

// The high digit separates DC (0) from AC (1), the low digit luminance from chrominance.
// Components store these ids, not record positions, and find_huff_table turns an id into a
// position.
constexpr uint16_t dc_luminance_id = 0x00;
constexpr uint16_t dc_chrominance_id = 0x01;
constexpr uint16_t ac_luminance_id = 0x10;
constexpr uint16_t ac_chrominance_id = 0x11;

void load_huff_table(FrameConfig& frame, std::size_t record, uint16_t id, const StandardHuffTable& source) {
    HuffTable& table = frame.huff_tables[record];
    table.table_id = id;
    table.bits = source.bits;
    table.huffval = source.huffval;
}

void set_component(FrameConfig& frame, std::size_t index, int16_t h_samp, int16_t v_samp, int16_t quant_index,
                   uint16_t dc_id, uint16_t ac_id) {
    ComponentInfo& c = frame.components[index];
    c.id = static_cast<uint8_t>(index + 1);
    c.h_samp = h_samp;
    c.v_samp = v_samp;
    c.quant_index = quant_index;
    c.dc_table_id = dc_id;
    c.ac_table_id = ac_id;
}

}  // namespace

FrameConfig make_frame_config(const EncoderSettings& settings) {
    FrameConfig frame;
    set_frame_config(settings, frame);
    return frame;
}

// Entries beyond the table and component counts are not written, which is why the record has to
// arrive empty.
void set_frame_config(const EncoderSettings& settings, FrameConfig& frame) {
    // Must not be 0, since luma_cap and chroma_cap divide by it.
    const int quality = settings.quality;
    const int16_t luma = luma_cap(quality);
    if (settings.monochrome) {
        frame.quant_table_count = 1;
        // The last argument is the table's largest step at quality 50. There luma is 350 / 50 = 7,
        // so the steps run from 7 at the lowest frequencies to 42 at the highest.
        frame.quant_tables[0] = compute_quant_table(quality, luma, luma, 42);

        frame.huff_table_count = 2;
        load_huff_table(frame, 0, dc_luminance_id, dc_luminance_table);
        load_huff_table(frame, 1, ac_luminance_id, ac_luminance_table);

        set_component(frame, 0, 1, 1, 0, dc_luminance_id, ac_luminance_id);
        frame.component_count = 1;
    } else {
        const int16_t chroma = chroma_cap(quality);
        frame.quant_table_count = 2;
        frame.quant_tables[0] = compute_quant_table(quality, luma, luma, 42);
        frame.quant_tables[1] = compute_quant_table(quality, chroma, chroma, 63);

        frame.huff_table_count = 4;
        load_huff_table(frame, 0, dc_luminance_id, dc_luminance_table);
        load_huff_table(frame, 1, dc_chrominance_id, dc_chrominance_table);
        load_huff_table(frame, 2, ac_luminance_id, ac_luminance_table);
        load_huff_table(frame, 3, ac_chrominance_id, ac_chrominance_table);

        // Ratio 1 gives 1x1, 2 gives 2x1, and anything above 2 gives 2x2. With one block each for
        // Cb and Cr, that makes h * v + 2 = 3, 4 or 6 blocks, the counts mcu_builder_for accepts.
        const int16_t h = settings.sampling_ratio == 1 ? 1 : 2;
        const int16_t v = settings.sampling_ratio > 2 ? 2 : 1;
        set_component(frame, 0, h, v, 0, dc_luminance_id, ac_luminance_id);
        set_component(frame, 1, 1, 1, 1, dc_chrominance_id, ac_chrominance_id);
        set_component(frame, 2, 1, 1, 1, dc_chrominance_id, ac_chrominance_id);
        frame.component_count = 3;
    }
    // Component 0 has the largest factors in every frame kind.
    frame.h_max = frame.components[0].h_samp;
    frame.v_max = frame.components[0].v_samp;
    // The symbol counts of the two-pass mode start at zero with the records.
}

// A result of 0 can mean a match or no match, so callers cannot tell an unknown id from record 0.
int find_huff_table(const FrameConfig& frame, uint16_t id) {
    for (std::size_t i = 0; i < frame.huff_tables.size(); ++i) {
        if (frame.huff_tables[i].table_id == id) return static_cast<int>(i);
    }
    return 0;
}

// Rounds up twice, first to whole blocks, then to whole MCUs: width 100 with h_max 2 gives 107 / 8
// = 13 blocks, then 14 / 2 = 7 MCUs.
McuGrid mcu_grid(const FrameConfig& frame, const ImageGeometry& geometry) {
    return {i16(((geometry.width + 7) / 8 + frame.h_max - 1) / frame.h_max),
            i16(((geometry.height + 7) / 8 + frame.v_max - 1) / frame.v_max)};
}

}  // namespace zr
