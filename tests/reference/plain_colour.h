// Colour conversion written plainly, the forms the SIMD layout kernel
// (pixel/colour_kernels.h) is held against: convert_ycc and convert_grey are
// the per-pixel rules; the row converters compute the same values for 8
// pixels side by side.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

#include "common/fixed_point.h"
#include "common/settings.h"
#include "pixel/colour.h"

namespace zr::reference {

struct Ycc {
    int16_t y;
    int16_t cb;
    int16_t cr;
};

// A byte lifted into the sample scale.
constexpr int16_t to_sample(uint8_t v) { return i16(v << EncoderSettings::coef_shift); }

namespace detail {
// Luminance before the level shift. Each term is rounded on its own, so a
// neutral grey can land one unit off its sample value.
inline int16_t luma_unshifted(int16_t r, int16_t g, int16_t b, const ColourWeights& w) {
    return i16(fix_mul15(r, w.r) + fix_mul15(g, w.g) + fix_mul15(b, w.b));
}
}  // namespace detail

inline Ycc convert_ycc(uint8_t r, uint8_t g, uint8_t b, const ColourWeights& w) {
    const int16_t rs = to_sample(r);
    const int16_t gs = to_sample(g);
    const int16_t bs = to_sample(b);
    const int16_t y0 = detail::luma_unshifted(rs, gs, bs, w);
    // Chroma is taken from the unshifted luminance, so it is centred on zero.
    return Ycc{i16(y0 - EncoderSettings::level_shift), fix_mul15(i16(bs - y0), w.cb), fix_mul15(i16(rs - y0), w.cr)};
}

// The same luminance as convert_ycc gives, for grey output.
inline int16_t convert_grey(uint8_t r, uint8_t g, uint8_t b, const ColourWeights& w) {
    return i16(detail::luma_unshifted(to_sample(r), to_sample(g), to_sample(b), w) - EncoderSettings::level_shift);
}

// Eight pixels at once, each exactly as convert_ycc converts it, written so
// that the lanes can run in vector registers.
struct YccRow {
    std::array<int16_t, 8> y;
    std::array<int16_t, 8> cb;
    std::array<int16_t, 8> cr;
};

namespace detail {
// The channels of 8 pixels, each lifted into the sample scale, side by side.
struct ChannelRows {
    std::array<int16_t, 8> r;
    std::array<int16_t, 8> g;
    std::array<int16_t, 8> b;
};

template <class PixelRow>
inline ChannelRows lift_channels(const PixelRow& pixels) {
    ChannelRows c;
    for (std::size_t k = 0; k < 8; ++k) {
        c.r[k] = to_sample(pixels[k].r);
        c.g[k] = to_sample(pixels[k].g);
        c.b[k] = to_sample(pixels[k].b);
    }
    return c;
}
}  // namespace detail

template <class PixelRow>
inline void convert_ycc_row(const PixelRow& pixels, const ColourWeights& w, YccRow& out) {
    const detail::ChannelRows c = detail::lift_channels(pixels);
    for (std::size_t k = 0; k < 8; ++k) {
        const int16_t y0 = detail::luma_unshifted(c.r[k], c.g[k], c.b[k], w);
        out.y[k] = i16(y0 - EncoderSettings::level_shift);
        out.cb[k] = fix_mul15(i16(c.b[k] - y0), w.cb);
        out.cr[k] = fix_mul15(i16(c.r[k] - y0), w.cr);
    }
}

template <class PixelRow>
inline void convert_grey_row(const PixelRow& pixels, const ColourWeights& w, std::array<int16_t, 8>& y) {
    const detail::ChannelRows c = detail::lift_channels(pixels);
    for (std::size_t k = 0; k < 8; ++k) {
        y[k] = i16(detail::luma_unshifted(c.r[k], c.g[k], c.b[k], w) - EncoderSettings::level_shift);
    }
}

}  // namespace zr::reference
