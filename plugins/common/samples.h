// Sample arithmetic the converters share: a sample of any range scaled to
// 8 bits, and a colour under an alpha value composited over white.
#pragma once

#include <cstdint>

namespace zr {

// Rounded to nearest: v * 255 / maxval, for 1 <= maxval <= 65535.
constexpr uint8_t scale_to_8(uint32_t v, uint32_t maxval) {
    return static_cast<uint8_t>((v * 255 + maxval / 2) / maxval);
}

// Colour c under coverage a, over white, rounded to nearest.
constexpr uint8_t over_white(uint8_t c, uint8_t a) {
    return static_cast<uint8_t>((c * a + 255 * (255 - a) + 127) / 255);
}

}  // namespace zr
