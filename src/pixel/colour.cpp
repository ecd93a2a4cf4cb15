// Start-of-run set-up of the colour weights and the byte-to-sample table.
#include "pixel/colour.h"

namespace zr {

namespace {
int16_t scaled_weight(double coefficient) {
    return i16(static_cast<int32_t>(round_nearest(32768.0 * coefficient)));
}
}  // namespace

void init_colour_tables() {
    weight_r = scaled_weight(0.299);
    weight_g = scaled_weight(0.587);
    weight_b = scaled_weight(0.114);
    weight_cb = scaled_weight(0.5 / 0.886);
    weight_cr = scaled_weight(0.5 / 0.701);
    for (int32_t v = 0; v < 256; ++v) {
        sample_table[static_cast<std::size_t>(v)] = i16(v << EncoderSettings::coef_shift);
    }
}

}  // namespace zr
