// Where a converter delivers its pixels: the size once, then whole RGB rows in
// any order, so readers of bottom-up files need not hold the image.
#pragma once

#include <cstdint>
#include <span>
#include <string>

#include "common/plug_result.h"

namespace zr {

// The .DJP header holds 16-bit signed sizes.
inline constexpr int64_t max_dimension = 32767;

// What a converter tells the user without stopping.
enum class PlugWarning {
    colour_ignored,  // a colour profile or colour chunk that cannot be used
};

class RowSink {
public:
    virtual ~RowSink() = default;

    // Called once, before any row, with a size that passed check_dimensions.
    virtual PlugResult begin(int32_t width, int32_t height) = 0;

    // `count` consecutive rows starting at image row `first_row` (0 = top),
    // each width x 3 bytes R, G, B. A row may be delivered more than once;
    // the last delivery counts.
    virtual PlugResult put_rows(int32_t first_row, int32_t count,
                                std::span<const uint8_t> rgb) = 0;

    // Something the user should know that does not stop the conversion;
    // the programs print it on standard error.
    virtual void warn(PlugWarning warning, const std::string& detail) {
        static_cast<void>(warning);
        static_cast<void>(detail);
    }

    // Where a reader may keep a scratch file beside the output; empty for
    // the system's temporary directory.
    virtual std::string scratch_directory() const { return {}; }
};

// bad_size for an empty image, too_large beyond 32767 in either direction.
PlugResult check_dimensions(int64_t width, int64_t height);

}  // namespace zr
