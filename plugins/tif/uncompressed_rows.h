// Rows of uncompressed strips read straight from the file, one scanline at
// a time: libtiff would read a whole strip into memory first, and a file
// may store a whole plane of the image as one strip. The bytes come out as
// libtiff's scanline reader gives them (bits in the host's order, 16-bit
// samples byte-swapped from a file of the other byte order).
#pragma once

#include <tiffio.h>

#include <cstdint>
#include <span>

#include "common/plug_result.h"

namespace zr {

class UncompressedRows {
public:
    // Whether `tif` stores its image in uncompressed strips.
    static bool applies(TIFF* tif);

    // Rows of `line_size` bytes (the scanline size of the directory).
    UncompressedRows(TIFF* tif, uint64_t line_size);

    // Row `row` of plane `plane` into `line` (line_size bytes).
    PlugResult read(uint32_t row, uint16_t plane, std::span<uint8_t> line) const;

private:
    TIFF* tif_;
    uint64_t line_size_;
    uint32_t rows_per_strip_ = 1;
    bool reverse_bits_ = false;
    bool swap_shorts_ = false;
};

}  // namespace zr
