// Colour conversion: input bytes to level-shifted Y, Cb, Cr samples in
// 16-bit fixed point (1/16 of a level). convert_ycc and convert_grey are the
// plain per-pixel rules with the sample table; the row converters that the
// MCU builders use compute the same values for 8 pixels side by side.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

#include "common/fixed_point.h"
#include "common/settings.h"

namespace zr {

struct Ycc {
    int16_t y;
    int16_t cb;
    int16_t cr;
};

// Entry v is v << coef_shift: a byte lifted into the sample scale.
inline std::array<int16_t, 256> sample_table{};

// Fractions scaled by 32768. The three luminance weights add up to 32769.
inline int16_t weight_r = 0;
inline int16_t weight_g = 0;
inline int16_t weight_b = 0;
inline int16_t weight_cb = 0;
inline int16_t weight_cr = 0;

// The same weights as one read-only record, for the kernels that take their
// constants as a parameter.
struct ColourWeights {
    int16_t r;
    int16_t g;
    int16_t b;
    int16_t cb;
    int16_t cr;
};

ColourWeights make_colour_weights();

// Computes the weights and fills sample_table; once, before the first pixel.
void init_colour_tables();

namespace detail {
// Luminance before the level shift. Each term is rounded on its own, so a
// neutral grey can land one unit off its sample value.
inline int16_t luma_unshifted(int16_t r, int16_t g, int16_t b) {
    return i16(fix_mul15(r, weight_r) + fix_mul15(g, weight_g) + fix_mul15(b, weight_b));
}
}  // namespace detail

inline Ycc convert_ycc(uint8_t r, uint8_t g, uint8_t b) {
    const int16_t rs = sample_table[r];
    const int16_t gs = sample_table[g];
    const int16_t bs = sample_table[b];
    const int16_t y0 = detail::luma_unshifted(rs, gs, bs);
    // Chroma is taken from the unshifted luminance, so it is centred on zero.
    return Ycc{i16(y0 - EncoderSettings::level_shift), fix_mul15(i16(bs - y0), weight_cb),
               fix_mul15(i16(rs - y0), weight_cr)};
}

// Eight pixels at once, each exactly as convert_ycc converts it. The byte is
// lifted by a shift (what sample_table holds) so that the lanes can run in
// vector registers.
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
    constexpr int shift = EncoderSettings::coef_shift;
    ChannelRows c;
    for (std::size_t k = 0; k < 8; ++k) {
        c.r[k] = i16(pixels[k].r << shift);
        c.g[k] = i16(pixels[k].g << shift);
        c.b[k] = i16(pixels[k].b << shift);
    }
    return c;
}
}  // namespace detail

template <class PixelRow>
inline void convert_ycc_row(const PixelRow& pixels, YccRow& out) {
    const detail::ChannelRows c = detail::lift_channels(pixels);
    for (std::size_t k = 0; k < 8; ++k) {
        const int16_t y0 = detail::luma_unshifted(c.r[k], c.g[k], c.b[k]);
        out.y[k] = i16(y0 - EncoderSettings::level_shift);
        out.cb[k] = fix_mul15(i16(c.b[k] - y0), weight_cb);
        out.cr[k] = fix_mul15(i16(c.r[k] - y0), weight_cr);
    }
}

template <class PixelRow>
inline void convert_grey_row(const PixelRow& pixels, std::array<int16_t, 8>& y) {
    const detail::ChannelRows c = detail::lift_channels(pixels);
    for (std::size_t k = 0; k < 8; ++k) {
        y[k] = i16(detail::luma_unshifted(c.r[k], c.g[k], c.b[k]) - EncoderSettings::level_shift);
    }
}

// The same luminance as convert_ycc gives, for grey output.
inline int16_t convert_grey(uint8_t r, uint8_t g, uint8_t b) {
    return i16(detail::luma_unshifted(sample_table[r], sample_table[g], sample_table[b]) -
               EncoderSettings::level_shift);
}

}  // namespace zr
