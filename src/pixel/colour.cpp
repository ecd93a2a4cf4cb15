// Start-of-run set-up of the colour weights and the byte-to-sample table.
#include "pixel/colour.h"

namespace zr {

namespace {
int16_t scaled_weight(double coefficient) {
    return i16(static_cast<int32_t>(round_nearest(32768.0 * coefficient)));
}
}  // namespace

ColourWeights make_colour_weights() {
    return {scaled_weight(0.299), scaled_weight(0.587), scaled_weight(0.114), scaled_weight(0.5 / 0.886),
            scaled_weight(0.5 / 0.701)};
}

void init_colour_tables() {
    const ColourWeights w = make_colour_weights();
    weight_r = w.r;
    weight_g = w.g;
    weight_b = w.b;
    weight_cb = w.cb;
    weight_cr = w.cr;
    for (int32_t v = 0; v < 256; ++v) {
        sample_table[static_cast<std::size_t>(v)] = i16(v << EncoderSettings::coef_shift);
    }
}

}  // namespace zr
