// Quantization tables from the quality setting: quantizers follow a
// logistic curve over the radial frequency, from a small value at the
// lowest AC frequencies to a quality-dependent maximum at (7, 7).
#pragma once

#include <cstdint>

#include "common/image.h"

namespace zr {

// Logistic weight of frequency (u, v), 0..7 each; symmetric in u and v.
double frequency_weight(int16_t u, int16_t v);

// One table in zigzag order, entries 1..255 (all 1 at quality 100).
// quality is 1..100; dc_cap and min_cap bound the DC and smallest AC
// quantizers; base is the maximum quantizer at quality 50.
QuantTable compute_quant_table(int quality, int16_t dc_cap, int16_t min_cap, int16_t base);

// Caps passed for the luminance table: 350 div quality.
int16_t luma_cap(int quality);

// Caps passed for the chrominance table: (350 div quality) x 1.5, halves
// away from zero.
int16_t chroma_cap(int quality);

}  // namespace zr
