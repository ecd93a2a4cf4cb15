// Baseline Huffman coding of quantized 8x8 blocks: DC differences and AC
// run-lengths, or, in the counting pass, only the symbol counts.
#pragma once

#include <cstdint>

#include "common/fixed_point.h"
#include "common/image.h"

namespace zr {

// x / q rounded to nearest, halves away from zero; q is a scaled quantizer.
inline int16_t quantize(int16_t x, int16_t q) {
    const int16_t half = i16(q / 2);
    // Most coefficients quantize to zero: |x| < q / 2 (q is even) needs no division.
    if (x < half && x > -half) return 0;
    return i16((x > 0 ? i16(x + half) : i16(x - half)) / q);
}

// Category (number of significant bits of |v|) and the additional bits of a
// nonzero value: the low size bits of v, or of v - 1 when v is negative.
struct Magnitude {
    int size;
    uint16_t bits;
};

Magnitude magnitude_category(int16_t v);

// Codes (or counts) one block with its tables and DC predictor.
void encode_block(const Block& coefficients, const BlockRef& ref);

// Codes (or counts) the blocks of the current MCU with the block plan.
void encode_mcu();

// Pads the pending bits to a byte and clears every DC predictor: the start
// of a scan and of each restart interval.
void reset_entropy_state();

}  // namespace zr
