// The bands of a transposed picture, in memory or in a scratch file.
#include "common/transpose_store.h"

#include <algorithm>
#include <cstring>

namespace zr {

namespace {

// Memory for a band and its transfers (while rows come in) or for a group
// of columns and its transfers (while they go out) when the picture goes
// through the file: bigger transfers gain little beyond this.
constexpr uint64_t file_buffer_budget = uint64_t{32} << 20;

// A group of columns turned from a picture in memory.
constexpr uint64_t group_budget = uint64_t{1} << 20;

// Columns of a band written or read in one transfer.
constexpr uint64_t chunk_columns = 64;

// The side of the tiles in which pixels are turned.
constexpr std::size_t tile = 16;

// Columns first..first+count-1 of `rows` rows of `width` pixels (`from`,
// row by row) into `to`, column by column, `stride` pixels apart.
void rows_to_columns(const uint8_t* from, std::size_t width, std::size_t rows, std::size_t first,
                     std::size_t count, uint8_t* to, std::size_t stride) {
    for (std::size_t r0 = 0; r0 < rows; r0 += tile) {
        const std::size_t r_end = std::min(rows, r0 + tile);
        for (std::size_t c0 = 0; c0 < count; c0 += tile) {
            const std::size_t c_end = std::min(count, c0 + tile);
            for (std::size_t c = c0; c < c_end; ++c) {
                const uint8_t* in = from + (r0 * width + first + c) * 3;
                uint8_t* out = to + (c * stride + r0) * 3;
                for (std::size_t r = r0; r < r_end; ++r, in += width * 3, out += 3) {
                    out[0] = in[0];
                    out[1] = in[1];
                    out[2] = in[2];
                }
            }
        }
    }
}

// The way back: columns of `from`, `stride` pixels apart, into columns
// first..first+count-1 of the rows of `to`.
void columns_to_rows(const uint8_t* from, std::size_t stride, std::size_t rows, std::size_t first,
                     std::size_t count, uint8_t* to, std::size_t width) {
    for (std::size_t r0 = 0; r0 < rows; r0 += tile) {
        const std::size_t r_end = std::min(rows, r0 + tile);
        for (std::size_t c0 = 0; c0 < count; c0 += tile) {
            const std::size_t c_end = std::min(count, c0 + tile);
            for (std::size_t c = c0; c < c_end; ++c) {
                const uint8_t* in = from + (c * stride + r0) * 3;
                uint8_t* out = to + (r0 * width + first + c) * 3;
                for (std::size_t r = r0; r < r_end; ++r, in += 3, out += width * 3) {
                    out[0] = in[0];
                    out[1] = in[1];
                    out[2] = in[2];
                }
            }
        }
    }
}

std::size_t size(int32_t n) { return static_cast<std::size_t>(n); }

}  // namespace

PlugResult TransposeStore::open(int32_t width, int32_t height, uint64_t memory,
                                const std::string& scratch_directory) {
    width_ = width;
    height_ = height;
    const uint64_t row_bytes = uint64_t{size(width)} * 3;
    const uint64_t column_bytes = uint64_t{size(height)} * 3;
    const uint64_t picture = row_bytes * size(height);
    const uint64_t memory_group = std::clamp<uint64_t>(group_budget / column_bytes, 1, size(width));
    if (picture + memory_group * column_bytes <= memory) {
        band_rows_ = height;
        group_columns_ = static_cast<int32_t>(memory_group);
        rows_.resize(picture);
        band_ = 0;
        return {};
    }
    // A band and the transfer of a chunk of its columns, then a group of
    // columns and its piece of each band: at least one row and one column.
    const uint64_t budget = std::min(memory, file_buffer_budget);
    const uint64_t chunk = std::min<uint64_t>(chunk_columns, size(width));
    const uint64_t band_rows = budget / (row_bytes + chunk * 3);
    const uint64_t group_columns = band_rows == 0 ? 0 : budget / (column_bytes + band_rows * 3);
    if (band_rows == 0 || group_columns == 0) {
        return plug_fail(PlugError::memory_bound, "turning " + std::to_string(width) + " x " + std::to_string(height));
    }
    band_rows_ = static_cast<int32_t>(std::min<uint64_t>(band_rows, size(height)));
    group_columns_ = static_cast<int32_t>(std::min<uint64_t>(group_columns, size(width)));
    chunk_columns_ = static_cast<int32_t>(chunk);
    band_on_file_.assign(size((height - 1) / band_rows_ + 1), false);
    if (PlugResult r = file_.open(scratch_directory); !r.ok()) return r;
    rows_.resize(row_bytes * size(band_rows_));
    transfer_.resize(size(chunk_columns_) * size(band_rows_) * 3);
    return {};
}

int32_t TransposeStore::rows_in_band(int32_t band) const { return std::min(band_rows_, height_ - band * band_rows_); }

uint64_t TransposeStore::band_offset(int32_t band) const {
    return uint64_t{size(band)} * size(width_) * size(band_rows_) * 3;
}

// Column by column, a chunk of columns at a time: column x of band b at
// band_offset(b) + x * band_rows_ * 3, a band's height apart whatever rows
// the last band has.
PlugResult TransposeStore::flush_band() {
    if (band_ < 0 || !band_changed_ || in_memory()) return {};
    const std::size_t rows = size(rows_in_band(band_));
    for (int32_t first = 0; first < width_; first += chunk_columns_) {
        const std::size_t count = size(std::min(chunk_columns_, width_ - first));
        rows_to_columns(rows_.data(), size(width_), rows, size(first), count, transfer_.data(), size(band_rows_));
        const std::span<const uint8_t> chunk(transfer_.data(), count * size(band_rows_) * 3);
        if (PlugResult r = file_.write_at(band_offset(band_) + uint64_t{size(first)} * size(band_rows_) * 3, chunk);
            !r.ok()) {
            return r;
        }
    }
    band_on_file_[size(band_)] = true;
    band_changed_ = false;
    return {};
}

PlugResult TransposeStore::switch_band(int32_t band) {
    if (PlugResult r = flush_band(); !r.ok()) return r;
    band_ = band;
    if (!band_on_file_[size(band)]) return {};
    const std::size_t rows = size(rows_in_band(band));
    for (int32_t first = 0; first < width_; first += chunk_columns_) {
        const std::size_t count = size(std::min(chunk_columns_, width_ - first));
        const std::span<uint8_t> chunk(transfer_.data(), count * size(band_rows_) * 3);
        if (PlugResult r = file_.read_at(band_offset(band) + uint64_t{size(first)} * size(band_rows_) * 3, chunk);
            !r.ok()) {
            return r;
        }
        columns_to_rows(transfer_.data(), size(band_rows_), rows, size(first), count, rows_.data(), size(width_));
    }
    return {};
}

PlugResult TransposeStore::put_row(int32_t row, std::span<const uint8_t> rgb) {
    if (reading_ || row < 0 || row >= height_) return plug_fail(PlugError::write_output, "row outside the image");
    const int32_t band = row / band_rows_;
    if (band != band_) {
        if (PlugResult r = switch_band(band); !r.ok()) return r;
    }
    const std::size_t row_bytes = size(width_) * 3;
    std::memcpy(rows_.data() + size(row - band * band_rows_) * row_bytes, rgb.data(), row_bytes);
    band_changed_ = true;
    return {};
}

PlugResult TransposeStore::start_reading() {
    reading_ = true;
    const std::size_t column_bytes = size(height_) * 3;
    if (!in_memory()) {
        if (PlugResult r = flush_band(); !r.ok()) return r;
        std::vector<uint8_t>().swap(rows_);
        transfer_.assign(size(band_rows_) * 3 * size(group_columns_), 0);
    }
    group_.resize(column_bytes * size(group_columns_));
    return {};
}

PlugResult TransposeStore::load_group(int32_t first) {
    const std::size_t count = size(std::min(group_columns_, width_ - first));
    if (in_memory()) {
        rows_to_columns(rows_.data(), size(width_), size(height_), size(first), count, group_.data(), size(height_));
        group_first_ = first;
        return {};
    }
    // Each band's piece of the group, in one read.
    const std::size_t piece_bytes = size(band_rows_) * 3;
    for (int32_t band = 0; band * band_rows_ < height_; ++band) {
        const std::span<uint8_t> piece(transfer_.data(), piece_bytes * count);
        if (PlugResult r = file_.read_at(band_offset(band) + uint64_t{size(first)} * piece_bytes, piece); !r.ok()) {
            return r;
        }
        const std::size_t rows = size(rows_in_band(band));
        for (std::size_t i = 0; i < count; ++i) {
            std::memcpy(group_.data() + (i * size(height_) + size(band * band_rows_)) * 3,
                        piece.data() + i * piece_bytes, rows * 3);
        }
    }
    group_first_ = first;
    return {};
}

PlugResult TransposeStore::column(int32_t column, std::span<const uint8_t>& pixels) {
    if (column < 0 || column >= width_) return plug_fail(PlugError::write_output, "column outside the image");
    if (!reading_) {
        if (PlugResult r = start_reading(); !r.ok()) return r;
    }
    if (group_first_ < 0 || column < group_first_ || column >= group_first_ + group_columns_) {
        if (PlugResult r = load_group(column / group_columns_ * group_columns_); !r.ok()) return r;
    }
    const std::size_t column_bytes = size(height_) * 3;
    pixels = {group_.data() + size(column - group_first_) * column_bytes, column_bytes};
    return {};
}

}  // namespace zr
