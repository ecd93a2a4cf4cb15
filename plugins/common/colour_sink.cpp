// Row by row conversion on the way to the next sink, so that a delivery of
// many rows costs no more memory than one.
#include "common/colour_sink.h"

#include <algorithm>
#include <utility>

namespace zr {

ColourSink::ColourSink(RowSink& next, std::optional<ColourTransform> transform)
    : next_(next), transform_(std::move(transform)) {}

PlugResult ColourSink::begin(int32_t width, int32_t height) {
    width_ = static_cast<std::size_t>(width);
    if (transform_) row_.resize(width_ * 3);
    return next_.begin(width, height);
}

PlugResult ColourSink::put_rows(int32_t first_row, int32_t count, std::span<const uint8_t> rgb) {
    if (!transform_) return next_.put_rows(first_row, count, rgb);
    const std::size_t row_bytes = width_ * 3;
    const bool grey = transform_->layout().grey;
    for (int32_t i = 0; i < count; ++i) {
        const std::span<const uint8_t> in = rgb.subspan(static_cast<std::size_t>(i) * row_bytes, row_bytes);
        if (grey) {
            for (std::size_t x = 0; x < width_; ++x) row_[x] = in[3 * x];
            transform_->apply(row_.data(), width_);
            // Backwards, so that no grey sample is overwritten before it is spread.
            for (std::size_t x = width_; x-- > 0;) std::fill_n(&row_[3 * x], 3, row_[x]);
        } else {
            std::copy(in.begin(), in.end(), row_.begin());
            transform_->apply(row_.data(), width_);
        }
        if (PlugResult r = next_.put_rows(first_row + i, 1, row_); !r.ok()) return r;
    }
    return {};
}

}  // namespace zr
