// A picture's stored rows kept until every one is in, then handed out by
// stored column, as a transposed picture needs them. In memory when the
// whole picture fits the memory it is allowed; otherwise in a scratch file,
// in bands of rows, each band laid out column by column, so that a group of
// columns is read back with one transfer per band. Rows go in whole and are
// turned into columns in small tiles, which keeps the turning within the
// processor's caches.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "common/plug_result.h"
#include "common/scratch_file.h"

namespace zr {

class TransposeStore {
public:
    // Plans for `width` x `height` RGB pixels within `memory` bytes, the
    // scratch file (if one is needed) in `scratch_directory`. memory_bound
    // when not even one row of a band fits.
    PlugResult open(int32_t width, int32_t height, uint64_t memory, const std::string& scratch_directory);

    // Stored row `row` (width x 3 bytes). A row put again replaces the first.
    PlugResult put_row(int32_t row, std::span<const uint8_t> rgb);

    // Stored column `column`: height x 3 bytes, the first stored row first,
    // valid until the next call. Once a column is asked for, no row may be
    // put any more; columns come fastest in ascending order.
    PlugResult column(int32_t column, std::span<const uint8_t>& pixels);

    bool in_memory() const { return band_rows_ == height_; }

private:
    PlugResult switch_band(int32_t band);
    PlugResult flush_band();
    PlugResult start_reading();
    PlugResult load_group(int32_t first);
    int32_t rows_in_band(int32_t band) const;
    uint64_t band_offset(int32_t band) const;

    int32_t width_ = 0;
    int32_t height_ = 0;
    int32_t band_rows_ = 0;      // stored rows a band holds
    int32_t group_columns_ = 0;  // columns turned (and read back) at once
    int32_t chunk_columns_ = 0;  // columns of a band written or read at once
    std::vector<uint8_t> rows_;  // the current band, row by row
    int32_t band_ = -1;
    bool band_changed_ = false;
    std::vector<bool> band_on_file_;
    std::vector<uint8_t> transfer_;  // a band's columns on their way to or from the file
    bool reading_ = false;
    std::vector<uint8_t> group_;  // columns from group_first_, height x 3 bytes each
    int32_t group_first_ = -1;
    ScratchFile file_;
};

}  // namespace zr
