// Mirroring, flipping and transposing stored rows on their way to the target.
#include "common/oriented_sink.h"

#include "common/orientation.h"

namespace zr {

namespace {

// The RGB pixels of `from` into `to`, the last first.
void reversed(std::span<const uint8_t> from, std::span<uint8_t> to) {
    // Needs whole pixels and room in `to` for all of them. Pixels A B C come out as C B A, each
    // keeping its sample order.
    const uint8_t* in = from.data() + from.size();
    for (uint8_t* out = to.data(); in != from.data(); out += 3) {
        in -= 3;
        out[0] = in[0];
        out[1] = in[1];
        out[2] = in[2];
    }
}

}  // namespace

OrientedSink::OrientedSink(RowSink& target, uint16_t orientation)
    : target_(target), orientation_(known_orientation(orientation)) {}

PlugResult OrientedSink::begin(int32_t width, int32_t height) {
    width_ = width;
    height_ = height;
    if (!transposes(orientation_)) {
        // put_rows passes the whole of row_ on as one row, so it is sized to exactly that.
        if (mirrors_rows(orientation_)) row_.resize(static_cast<std::size_t>(width) * 3);
        return target_.begin(width, height);
    }
    // The seen top row needs a pixel from every stored row, so nothing can be passed on until all
    // are in; they wait in store_.
    if (PlugResult r = store_.open(width, height, memory_allowed_, target_.scratch_directory()); !r.ok()) return r;
    row_in_.assign(static_cast<std::size_t>(height), false);
    if (last_row_first(orientation_)) row_.resize(static_cast<std::size_t>(height) * 3);
    // The sides swap: a stored 4 by 3 picture is announced as 3 wide and 4 high.
    return target_.begin(height, width);
}

PlugResult OrientedSink::put_rows(int32_t first_row, int32_t count, std::span<const uint8_t> rgb) {
    const std::size_t row_bytes = static_cast<std::size_t>(width_) * 3;
    if (first_row < 0 || count < 0 || first_row > height_ - count ||
        rgb.size() < row_bytes * static_cast<std::size_t>(count)) {
        return plug_fail(PlugError::write_output, "row outside the image");
    }
    if (orientation_ == orientation_as_stored) return target_.put_rows(first_row, count, rgb);
    for (int32_t i = 0; i < count; ++i) {
        const int32_t stored = first_row + i;
        const std::span<const uint8_t> row = rgb.subspan(static_cast<std::size_t>(i) * row_bytes, row_bytes);
        if (transposes(orientation_)) {
            if (PlugResult r = store_.put_row(stored, row); !r.ok()) return r;
            // Counts distinct rows, so that finish can tell a repeated row from a complete
            // picture.
            if (!row_in_[static_cast<std::size_t>(stored)]) {
                row_in_[static_cast<std::size_t>(stored)] = true;
                ++rows_in_;
            }
            continue;
        }
        // With height 3 and the bottom row first, stored row 0 is seen as row 2.
        const int32_t seen = bottom_first(orientation_) ? height_ - 1 - stored : stored;
        if (mirrors_rows(orientation_)) {
            reversed(row, row_);
            if (PlugResult r = target_.put_rows(seen, 1, row_); !r.ok()) return r;
        } else if (PlugResult r = target_.put_rows(seen, 1, row); !r.ok()) {
            return r;
        }
    }
    return {};
}

// Must follow the last put_rows. Untransposed rows have already reached the target by then; for
// the others this is where all output happens.
PlugResult OrientedSink::finish() {
    if (!transposes(orientation_)) return {};
    if (rows_in_ != height_) return plug_fail(PlugError::write_output, "rows missing");
    for (int32_t column = 0; column < width_; ++column) {
        std::span<const uint8_t> pixels;
        if (PlugResult r = store_.column(column, pixels); !r.ok()) return r;
        // Orientation 6 takes this branch but not the column reversal below: stored column 0, read
        // from bottom to top, becomes the top row.
        if (last_row_first(orientation_)) {
            reversed(pixels, row_);
            pixels = row_;
        }
        // For a stored width of 4 with the last column first, column 0 goes to row 3.
        const int32_t seen = last_column_first(orientation_) ? width_ - 1 - column : column;
        if (PlugResult r = target_.put_rows(seen, 1, pixels); !r.ok()) return r;
    }
    return {};
}

}  // namespace zr
