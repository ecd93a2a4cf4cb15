// APP0: its fields, the thumbnail's geometry and size limit, and the
// thumbnail pass called in its place.
#include "jpeg/app0.h"

#include <algorithm>
#include <cstdio>

#include "common/errors.h"
#include "common/fixed_point.h"
#include "jpeg/thumbnail.h"
#include "messages.h"

namespace zr {

namespace {

constexpr int16_t default_divisor = 10;
constexpr int16_t max_dimension = 255;  // one byte each in the segment

}  // namespace

ThumbnailGeometry thumbnail_geometry(int16_t width, int16_t height, int16_t target,
                                     bool explicit_target) {
    const int16_t t = std::max<int16_t>(target, 1);
    ThumbnailGeometry g;
    g.divisor = default_divisor;
    g.width = i16(width / g.divisor);
    if (g.width < 30 || g.width >= 100 || explicit_target) {
        g.divisor = i16(static_cast<int32_t>(static_cast<double>(width) / t + 0.9));
        // Narrower than a tenth of the target would give 0: keep full size.
        g.divisor = std::max<int16_t>(g.divisor, 1);
        g.width = i16(width / g.divisor);
    }
    g.height = i16(height / g.divisor);
    if (g.height > max_dimension) {
        g.divisor = i16(static_cast<int32_t>(height * (1.0 / 255) + 0.5));
        g.width = i16(width / g.divisor);
        g.height = i16(height / g.divisor);
    }
    // The segment holds each dimension in one byte: reduce further until both fit.
    while (g.width > max_dimension || g.height > max_dimension) {
        ++g.divisor;
        g.width = i16(width / g.divisor);
        g.height = i16(height / g.divisor);
    }
    g.size_bytes = 3 * int32_t{g.width} * int32_t{g.height};
    return g;
}

ThumbnailGeometry write_app0_fields(OutputBuffer& out, const EncoderSettings& settings, const ImageGeometry& geometry) {
    put_word(out, 0xFFE0);
    ThumbnailGeometry thumb{};
    uint16_t length = 16;
    if (settings.embed_preview) {
        thumb = thumbnail_geometry(geometry.width, geometry.height, settings.preview_width,
                                   settings.preview_width_explicit);
        if (thumb.size_bytes > max_thumbnail_bytes) {
            char text[96];
            std::snprintf(text, sizeof text, msg::thumbnail_too_large, thumb.size_bytes);
            fatal_error(text);
        }
        length = static_cast<uint16_t>(16 + thumb.size_bytes);
    }
    put_word(out, length);
    for (char c : {'J', 'F', 'I', 'F', '\0'}) put_byte(out, static_cast<uint8_t>(c));
    put_word(out, 0x0101);  // version 1.01
    put_byte(out, 0);       // no units: the densities give the aspect ratio
    put_word(out, 1);
    put_word(out, 1);
    put_byte(out, static_cast<uint8_t>(thumb.width));
    put_byte(out, static_cast<uint8_t>(thumb.height));
    return thumb;
}

void write_app0(OutputBuffer& out, InputFiles& input, const EncoderSettings& settings, const ImageGeometry& geometry,
                ProgressScale& progress, WorkerPool& pool) {
    const ThumbnailGeometry thumb = write_app0_fields(out, settings, geometry);
    if (settings.embed_preview) make_thumbnail(out, input.stream.get(), geometry, thumb.divisor, progress, pool);
}

}  // namespace zr
