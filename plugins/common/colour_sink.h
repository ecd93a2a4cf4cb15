// A row sink that converts the rows it is given to sRGB before it passes
// them on: for readers whose library hands over finished 8-bit RGB rows.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "common/colour.h"
#include "common/row_sink.h"

namespace zr {

class ColourSink final : public RowSink {
public:
    // Rows go to `next` through `transform` (8-bit, without alpha; a grey
    // one reads the first sample of each pixel and writes all three), or
    // unchanged when there is none.
    ColourSink(RowSink& next, std::optional<ColourTransform> transform);

    PlugResult begin(int32_t width, int32_t height) override;
    PlugResult put_rows(int32_t first_row, int32_t count, std::span<const uint8_t> rgb) override;
    void warn(PlugWarning warning, const std::string& detail) override { next_.warn(warning, detail); }
    std::string scratch_directory() const override { return next_.scratch_directory(); }

private:
    RowSink& next_;
    std::optional<ColourTransform> transform_;
    std::size_t width_ = 0;
    std::vector<uint8_t> row_;
};

}  // namespace zr
