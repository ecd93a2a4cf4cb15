// The thumbnail's box filter as plainly as it can be written, row after row
// and byte after byte: the form the banded, parallel pass is held against.
#pragma once

#include <cstdint>
#include <vector>

namespace zr::reference {

// The thumbnail pixels (R, G, B, rows top to bottom) of a width x height
// RGB image reduced by divisor: per box and channel the sum of each byte
// divided by divisor, divided by divisor again.
std::vector<uint8_t> plain_thumbnail(const std::vector<uint8_t>& rgb, int32_t width, int32_t height,
                                     int32_t divisor);

}  // namespace zr::reference
