// The eight orientations a TIFF directory or Exif data gives (tag 274): how
// the stored rows and columns lie in the picture as it is meant to be seen.
#pragma once

#include <cstdint>

namespace zr {

// 1: rows top to bottom, left to right, as stored. 2 to 4 mirror and flip;
// 5 to 8 transpose (a stored row is a column of the picture seen).
inline constexpr uint16_t orientation_as_stored = 1;

// The code itself for 1 to 8; as stored for any other value.
constexpr uint16_t known_orientation(uint32_t code) {
    return code >= 1 && code <= 8 ? static_cast<uint16_t>(code) : orientation_as_stored;
}

constexpr bool transposes(uint16_t orientation) { return orientation >= 5 && orientation <= 8; }

// Untransposed orientations: whether a stored row is seen right to left, and
// whether the last stored row is seen at the top.
constexpr bool mirrors_rows(uint16_t orientation) { return orientation == 2 || orientation == 3; }
constexpr bool bottom_first(uint16_t orientation) { return orientation == 3 || orientation == 4; }

// Transposed orientations, where each seen row is a stored column: whether
// it runs from the last stored row to the first, and whether the last
// stored column is the seen top row.
constexpr bool last_row_first(uint16_t orientation) { return orientation == 6 || orientation == 7; }
constexpr bool last_column_first(uint16_t orientation) { return orientation == 7 || orientation == 8; }

}  // namespace zr
