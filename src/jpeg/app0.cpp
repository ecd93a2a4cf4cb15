// APP0 and the preview thumbnail: geometry, the streaming box filter over
// the input rows, and the console lines of the thumbnail pass.
#include "jpeg/app0.h"

#include <algorithm>
#include <cstddef>
#include <cstdio>
#include <new>
#include <vector>

#include "common/errors.h"
#include "common/fixed_point.h"
#include "console/abort.h"
#include "input/raster_input.h"
#include "messages.h"

namespace zr {

namespace {

constexpr int16_t default_divisor = 10;
constexpr int16_t max_dimension = 255;  // one byte each in the segment

template <class T>
bool obtain_zeroed(std::vector<T>& buffer, std::size_t count) {
    try {
        buffer.assign(count, T{});
        return true;
    } catch (const std::bad_alloc&) {
        return false;
    }
}

template <class T>
void release(std::vector<T>& buffer) {
    std::vector<T>().swap(buffer);
}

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

void write_app0(OutputBuffer& out, InputFiles& input, const EncoderSettings& settings, const ImageGeometry& geometry,
                ProgressScale& progress) {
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
    if (settings.embed_preview) {
        rewind_input(input, geometry);
        put_byte(out, static_cast<uint8_t>(thumb.width));
        put_byte(out, static_cast<uint8_t>(thumb.height));
        make_thumbnail(out, input.stream.get(), geometry, thumb.divisor, progress);
        rewind_input(input, geometry);
    } else {
        put_word(out, 0);
    }
}

void make_thumbnail(OutputBuffer& out, std::FILE* in, const ImageGeometry& geometry, int16_t divisor,
                    ProgressScale& progress) {
    const int16_t d = divisor;
    const int32_t width = geometry.width;
    const int32_t height = geometry.height;
    const int32_t thumb_width = width / d;
    const auto row_pixels = static_cast<std::size_t>(width);
    const auto columns = static_cast<std::size_t>(thumb_width);

    std::vector<uint8_t> row;
    if (!obtain_zeroed(row, 3 * row_pixels)) fatal_error(msg::thumbnail_no_memory);

    std::printf(msg::thumbnail_size, thumb_width, static_cast<int>(height / d));
    std::fputs(msg::make_thumbnail, stdout);
    const auto bands = i16((height + 15) >> 4);
    progress_begin(progress, bands);

    std::vector<int32_t> sum_r, sum_g, sum_b;
    if (!obtain_zeroed(sum_r, columns) || !obtain_zeroed(sum_g, columns) ||
        !obtain_zeroed(sum_b, columns)) {
        release(sum_r);
        release(sum_g);
        release(sum_b);
        release(row);
        fatal_error(msg::thumbnail_no_memory);
    }

    for (int32_t r = 0; r < height; ++r) {
        if (escape_requested()) {
            print_repeated(' ', bands);
            std::fputs("\r", stdout);
            abort_run();
        }

        read_image_row(in, row);

        // Each byte is divided before it is summed; the columns right of
        // thumb_width x d contribute nothing.
        const uint8_t* p = row.data();
        for (std::size_t j = 0; j < columns; ++j) {
            int32_t r_sum = 0, g_sum = 0, b_sum = 0;
            for (int16_t k = 0; k < d; ++k, p += 3) {
                r_sum += p[0] / d;
                g_sum += p[1] / d;
                b_sum += p[2] / d;
            }
            sum_r[j] += r_sum;
            sum_g[j] += g_sum;
            sum_b[j] += b_sum;
        }

        if (r % d == d - 1) {
            for (std::size_t j = 0; j < columns; ++j) {
                put_byte(out, static_cast<uint8_t>(std::clamp(sum_r[j] / d, 0, 255)));
                put_byte(out, static_cast<uint8_t>(std::clamp(sum_g[j] / d, 0, 255)));
                put_byte(out, static_cast<uint8_t>(std::clamp(sum_b[j] / d, 0, 255)));
            }
            std::fill(sum_r.begin(), sum_r.end(), 0);
            std::fill(sum_g.begin(), sum_g.end(), 0);
            std::fill(sum_b.begin(), sum_b.end(), 0);
        }

        progress_thumbnail_row(progress, r);
    }
    progress_thumbnail_end(progress);
}

}  // namespace zr
