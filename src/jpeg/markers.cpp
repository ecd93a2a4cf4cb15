// Marker segment writers.
#include "jpeg/markers.h"

#include <cstddef>
#include <string_view>

namespace zr {
namespace {

// Writes the fixed JPEG segments into the output buffer, each as a marker word, a length word and
// fields taken from the arguments; SOI and EOI are bare markers without a length. A length counts
// its own two bytes but not the marker, and is worked out from the table or component count before
// the fields go out. No state is kept between calls, so the caller's order is the order in the
// stream.
constexpr uint16_t marker_soi = 0xFFD8;
constexpr uint16_t marker_eoi = 0xFFD9;
constexpr uint16_t marker_dqt = 0xFFDB;
constexpr uint16_t marker_sof0 = 0xFFC0;
constexpr uint16_t marker_dri = 0xFFDD;
constexpr uint16_t marker_sos = 0xFFDA;
constexpr std::string_view trailer = "lum/tik/DOS";

uint8_t low_byte(int v) { return static_cast<uint8_t>(v); }

std::size_t component_count(const FrameConfig& frame) { return static_cast<std::size_t>(frame.component_count); }

}  // namespace

void write_soi(OutputBuffer& out) { put_word(out, marker_soi); }

void write_dqt(OutputBuffer& out, const FrameConfig& frame) {
    put_word(out, marker_dqt);
    // A table takes 65 bytes, its number and 64 entries, so two tables give 65 * 2 + 2 = 132.
    put_word(out, static_cast<uint16_t>(65 * frame.quant_table_count + 2));
    for (int16_t t = 0; t < frame.quant_table_count; ++t) {
        put_byte(out, low_byte(t));  // 8-bit precision, table number t
        // Only the low eight bits go out, so an entry must not exceed 255.
        for (const uint16_t entry : frame.quant_tables[static_cast<std::size_t>(t)]) put_byte(out, low_byte(entry));
    }
}

void write_sof0(OutputBuffer& out, const FrameConfig& frame, const ImageGeometry& geometry) {
    put_word(out, marker_sof0);
    put_word(out, static_cast<uint16_t>(3 * frame.component_count + 8));
    put_byte(out, 8);  // sample precision
    put_word(out, static_cast<uint16_t>(geometry.height));
    put_word(out, static_cast<uint16_t>(geometry.width));
    put_byte(out, low_byte(frame.component_count));
    for (std::size_t i = 0; i < component_count(frame); ++i) {
        const ComponentInfo& c = frame.components[i];
        put_byte(out, c.id);
        // Horizontal factor in the high four bits, vertical in the low four: 2 and 1 give 0x21.
        put_byte(out, low_byte(c.h_samp * 16 + c.v_samp));
        put_byte(out, low_byte(c.quant_index));
    }
}

void write_dri(OutputBuffer& out, int16_t mcus_across) {
    put_word(out, marker_dri);
    put_word(out, 4);
    put_word(out, static_cast<uint16_t>(mcus_across));
}

void write_sos(OutputBuffer& out, const FrameConfig& frame) {
    put_word(out, marker_sos);
    put_word(out, static_cast<uint16_t>(2 * frame.component_count + 6));
    put_byte(out, low_byte(frame.component_count));
    for (std::size_t i = 0; i < component_count(frame); ++i) {
        const ComponentInfo& c = frame.components[i];
        put_byte(out, c.id);
        // The mask keeps the AC number out of the DC half of the byte: DC 1 and AC 0x11 give 0x11.
        put_byte(out, low_byte(c.dc_table_id * 16 + (c.ac_table_id & 0x0F)));
    }
    put_byte(out, 0);   // spectral selection start
    put_byte(out, 63);  // spectral selection end
    put_byte(out, 0);   // successive approximation
}

void write_eoi_and_trailer(OutputBuffer& out) {
    put_word(out, marker_eoi);
    for (const char ch : trailer) put_byte(out, static_cast<uint8_t>(ch));
}

}  // namespace zr
