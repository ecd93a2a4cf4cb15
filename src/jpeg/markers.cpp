// Marker segment writers. DQT also scales the quantization tables in place;
// SOS also lays out which tables and predictor each block of an MCU uses.
#include "jpeg/markers.h"

#include <cstddef>
#include <string_view>

#include "common/fixed_point.h"
#include "common/image.h"
#include "common/settings.h"
#include "entropy/output_buffer.h"
#include "quant/frame_config.h"

namespace zr {
namespace {

constexpr uint16_t marker_soi = 0xFFD8;
constexpr uint16_t marker_eoi = 0xFFD9;
constexpr uint16_t marker_dqt = 0xFFDB;
constexpr uint16_t marker_sof0 = 0xFFC0;
constexpr uint16_t marker_dri = 0xFFDD;
constexpr uint16_t marker_sos = 0xFFDA;
constexpr std::string_view trailer = "lum/tik/DOS";

uint8_t low_byte(int v) { return static_cast<uint8_t>(v); }

std::size_t component_count() { return static_cast<std::size_t>(frame.component_count); }

}  // namespace

void write_soi() { put_word(marker_soi); }

void write_dqt() {
    put_word(marker_dqt);
    put_word(static_cast<uint16_t>(65 * frame.quant_table_count + 2));
    for (int16_t t = 0; t < frame.quant_table_count; ++t) {
        put_byte(low_byte(t));  // 8-bit precision, table number t
        for (uint16_t& entry : frame.quant_tables[static_cast<std::size_t>(t)]) {
            put_byte(low_byte(entry));
            entry = static_cast<uint16_t>(entry << EncoderSettings::coef_shift);
        }
    }
}

void write_sof0() {
    put_word(marker_sof0);
    put_word(static_cast<uint16_t>(3 * frame.component_count + 8));
    put_byte(8);  // sample precision
    put_word(static_cast<uint16_t>(geometry.height));
    put_word(static_cast<uint16_t>(geometry.width));
    put_byte(low_byte(frame.component_count));
    for (std::size_t i = 0; i < component_count(); ++i) {
        const ComponentInfo& c = frame.components[i];
        put_byte(c.id);
        put_byte(low_byte(c.h_samp * 16 + c.v_samp));
        put_byte(low_byte(c.quant_index));
    }
}

void write_dri() {
    if (!settings.restart_markers) return;
    put_word(marker_dri);
    put_word(4);
    put_word(static_cast<uint16_t>(mcus_across()));
}

void write_sos() {
    put_word(marker_sos);
    put_word(static_cast<uint16_t>(2 * frame.component_count + 6));
    put_byte(low_byte(frame.component_count));
    std::size_t blocks = 0;
    for (std::size_t i = 0; i < component_count(); ++i) {
        ComponentInfo& c = frame.components[i];
        put_byte(c.id);
        put_byte(low_byte(c.dc_table_id * 16 + (c.ac_table_id & 0x0F)));
        const BlockRef ref = {
            &frame.quant_tables[static_cast<std::size_t>(c.quant_index)],
            &frame.huff_tables[static_cast<std::size_t>(find_huff_table(c.dc_table_id))],
            &frame.huff_tables[static_cast<std::size_t>(find_huff_table(c.ac_table_id))],
            &c.last_dc,
        };
        // One entry per block of the component, rows of h_samp blocks.
        for (int16_t v = 0; v < c.v_samp; ++v) {
            for (int16_t h = 0; h < c.h_samp && blocks < plan.blocks.size(); ++h) plan.blocks[blocks++] = ref;
        }
    }
    mcu.blocks_per_mcu = static_cast<int16_t>(blocks);
    put_byte(0);   // spectral selection start
    put_byte(63);  // spectral selection end
    put_byte(0);   // successive approximation
}

void write_eoi_and_trailer() {
    put_word(marker_eoi);
    for (const char ch : trailer) put_byte(static_cast<uint8_t>(ch));
}

int16_t mcus_across() { return i16(((geometry.width + 7) / 8 + frame.h_max - 1) / frame.h_max); }

int16_t mcu_rows() { return i16(((geometry.height + 7) / 8 + frame.v_max - 1) / frame.v_max); }

}  // namespace zr
