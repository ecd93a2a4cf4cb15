// The orientation in Exif data (a PNG's eXIf chunk): a small TIFF structure
// whose first directory may hold tag 274.
#pragma once

#include <cstdint>
#include <span>

namespace zr {

// The orientation the first directory gives, 1 to 8; as stored (1) when the
// data has none, a value out of range, or is not laid out as it should be.
uint16_t exif_orientation(std::span<const uint8_t> exif);

}  // namespace zr
