// The bands of a transposed picture, in memory or in a scratch file.
#include "common/transpose_store.h"

#include <algorithm>

namespace zr {

namespace {

// Memory for a band (while rows come in) or a group of columns (while they
// go out) when the picture goes through the file: bigger transfers gain
// little beyond this.
constexpr uint64_t file_buffer_budget = uint64_t{32} << 20;

}  // namespace

PlugResult TransposeStore::open(int32_t width, int32_t height, uint64_t memory,
                                const std::string& scratch_directory) {
    width_ = width;
    height_ = height;
    const uint64_t row_bytes = uint64_t{static_cast<uint32_t>(width)} * 3;
    const uint64_t column_bytes = uint64_t{static_cast<uint32_t>(height)} * 3;
    if (row_bytes * static_cast<uint32_t>(height) <= memory) {
        band_rows_ = height;
        band_pixels_.resize(static_cast<std::size_t>(row_bytes) * static_cast<std::size_t>(height));
        band_ = 0;
        return {};
    }
    const uint64_t budget = std::min(memory, file_buffer_budget);
    // Both at least one: a band of one row, a group of one column and that
    // column's piece of a band.
    const uint64_t band_rows = budget / row_bytes;
    const uint64_t group_columns = budget / (column_bytes + 3 * std::max<uint64_t>(band_rows, 1));
    if (band_rows == 0 || group_columns == 0) {
        return plug_fail(PlugError::memory_bound,
                         "turning " + std::to_string(width) + " x " + std::to_string(height));
    }
    band_rows_ = static_cast<int32_t>(std::min<uint64_t>(band_rows, static_cast<uint32_t>(height)));
    group_columns_ = static_cast<int32_t>(std::min<uint64_t>(group_columns, static_cast<uint32_t>(width)));
    band_on_file_.assign(static_cast<std::size_t>((height - 1) / band_rows_ + 1), false);
    if (PlugResult r = file_.open(scratch_directory); !r.ok()) return r;
    band_pixels_.resize(static_cast<std::size_t>(row_bytes) * static_cast<std::size_t>(band_rows_));
    return {};
}

uint64_t TransposeStore::band_offset(int32_t band) const {
    return uint64_t{static_cast<uint32_t>(band)} * static_cast<uint32_t>(width_) *
           static_cast<uint32_t>(band_rows_) * 3;
}

PlugResult TransposeStore::flush_band() {
    if (band_ < 0 || !band_changed_ || in_memory()) return {};
    if (PlugResult r = file_.write_at(band_offset(band_), band_pixels_); !r.ok()) return r;
    band_on_file_[static_cast<std::size_t>(band_)] = true;
    band_changed_ = false;
    return {};
}

PlugResult TransposeStore::switch_band(int32_t band) {
    if (PlugResult r = flush_band(); !r.ok()) return r;
    band_ = band;
    if (band_on_file_[static_cast<std::size_t>(band)]) return file_.read_at(band_offset(band), band_pixels_);
    return {};
}

PlugResult TransposeStore::put_row(int32_t row, std::span<const uint8_t> rgb) {
    if (reading_ || row < 0 || row >= height_) return plug_fail(PlugError::write_output, "row outside the image");
    const int32_t band = row / band_rows_;
    if (band != band_) {
        if (PlugResult r = switch_band(band); !r.ok()) return r;
    }
    const auto step = static_cast<std::size_t>(band_rows_) * 3;
    uint8_t* out = band_pixels_.data() + static_cast<std::size_t>(row - band * band_rows_) * 3;
    const uint8_t* in = rgb.data();
    for (int32_t x = 0; x < width_; ++x, in += 3, out += step) {
        out[0] = in[0];
        out[1] = in[1];
        out[2] = in[2];
    }
    band_changed_ = true;
    return {};
}

PlugResult TransposeStore::load_group(int32_t first) {
    const int32_t count = std::min(group_columns_, width_ - first);
    const auto column_bytes = static_cast<std::size_t>(height_) * 3;
    const auto piece_bytes = static_cast<std::size_t>(band_rows_) * 3;
    for (int32_t band = 0; band * band_rows_ < height_; ++band) {
        const auto rows = static_cast<std::size_t>(std::min(band_rows_, height_ - band * band_rows_));
        const std::span<uint8_t> piece(piece_.data(), piece_bytes * static_cast<std::size_t>(count));
        if (PlugResult r = file_.read_at(band_offset(band) + uint64_t{static_cast<uint32_t>(first)} * piece_bytes, piece);
            !r.ok()) {
            return r;
        }
        for (int32_t i = 0; i < count; ++i) {
            std::copy_n(piece.data() + static_cast<std::size_t>(i) * piece_bytes, rows * 3,
                        group_.data() + static_cast<std::size_t>(i) * column_bytes +
                            static_cast<std::size_t>(band * band_rows_) * 3);
        }
    }
    group_first_ = first;
    return {};
}

PlugResult TransposeStore::column(int32_t column, std::span<const uint8_t>& pixels) {
    if (column < 0 || column >= width_) return plug_fail(PlugError::write_output, "column outside the image");
    const auto column_bytes = static_cast<std::size_t>(height_) * 3;
    reading_ = true;
    if (in_memory()) {
        pixels = {band_pixels_.data() + static_cast<std::size_t>(column) * column_bytes, column_bytes};
        return {};
    }
    if (group_.empty()) {
        if (PlugResult r = flush_band(); !r.ok()) return r;
        std::vector<uint8_t>().swap(band_pixels_);
        group_.resize(column_bytes * static_cast<std::size_t>(group_columns_));
        piece_.resize(static_cast<std::size_t>(band_rows_) * 3 * static_cast<std::size_t>(group_columns_));
    }
    if (group_first_ < 0 || column < group_first_ || column >= group_first_ + group_columns_) {
        if (PlugResult r = load_group(column / group_columns_ * group_columns_); !r.ok()) return r;
    }
    pixels = {group_.data() + static_cast<std::size_t>(column - group_first_) * column_bytes, column_bytes};
    return {};
}

}  // namespace zr
