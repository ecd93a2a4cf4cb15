// The colour and chroma-averaging kernels, compiled once per SIMD target.
//
// Luminance terms are products of samples (never negative) and weights, so
// MulFixedPoint15 alone rounds them as fix_mul15 does when the luminance
// weights are not negative; other weights take the tie-corrected product.
// The averages of the builders, (s + 1) >> 1 and (s + 2) >> 2 of a wrapped
// 16-bit sum s, are taken in int there and so never wrap again: here they are
// (s >> 1) + (s & 1) and (s >> 2) + ((s >> 1) & 1), the same values without
// the extra bit.
#undef HWY_TARGET_INCLUDE
#define HWY_TARGET_INCLUDE "pixel/colour_kernels.cpp"
#include <hwy/foreach_target.h>  // IWYU pragma: keep

#include <hwy/highway.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "common/fixed_point_simd-inl.h"
#include "common/settings.h"
#include "pixel/colour.h"

HWY_BEFORE_NAMESPACE();
namespace zr::HWY_NAMESPACE {
namespace {

namespace hn = hwy::HWY_NAMESPACE;

using D16 = hn::ScalableTag<int16_t>;
using D8 = hn::Rebind<uint8_t, D16>;
using V16 = hn::Vec<D16>;
constexpr std::size_t max_lanes = hn::MaxLanes(D16());

// The weights as vectors, prepared once per row.
struct Weights {
    V16 r, g, b;
    Mul15By<D16> r_any, g_any, b_any, cb, cr;
};

Weights prepare(D16 d, const ColourWeights& w) {
    return {hn::Set(d, w.r),     hn::Set(d, w.g),     hn::Set(d, w.b),      mul15_by(d, w.r),
            mul15_by(d, w.g),    mul15_by(d, w.b),    mul15_by(d, w.cb),    mul15_by(d, w.cr)};
}

// Channels of Lanes(d) pixels, lifted into the sample scale.
struct Channels {
    V16 r, g, b;
};

HWY_INLINE Channels load_channels(D16 d, const uint8_t* rgb) {
    const D8 d8;
    hn::Vec<D8> r, g, b;
    hn::LoadInterleaved3(d8, rgb, r, g, b);
    constexpr int shift = EncoderSettings::coef_shift;
    return {hn::ShiftLeft<shift>(hn::PromoteTo(d, r)), hn::ShiftLeft<shift>(hn::PromoteTo(d, g)),
            hn::ShiftLeft<shift>(hn::PromoteTo(d, b))};
}

template <bool kAnyLumaSign>
HWY_INLINE V16 luma_unshifted(D16 d, const Weights& w, const Channels& c) {
    if constexpr (kAnyLumaSign) {
        return hn::Add(hn::Add(mul15(d, w.r_any, c.r), mul15(d, w.g_any, c.g)), mul15(d, w.b_any, c.b));
    } else {
        return hn::Add(hn::Add(hn::MulFixedPoint15(c.r, w.r), hn::MulFixedPoint15(c.g, w.g)),
                       hn::MulFixedPoint15(c.b, w.b));
    }
}

bool luma_weights_signed(const ColourWeights& w) { return w.r < 0 || w.g < 0 || w.b < 0; }

// whole(i) for each whole vector of samples i.., then tail(i, rest) for the
// rest (fewer than a vector), which the kernels run on zero-padded copies.
template <class WholeVector, class Tail>
HWY_INLINE void over_vectors(std::size_t count, std::size_t lanes, WholeVector&& whole, Tail&& tail) {
    std::size_t i = 0;
    for (; i + lanes <= count; i += lanes) whole(i);
    if (i < count) tail(i, count - i);
}

template <bool kAnyLumaSign>
void convert_ycc(const uint8_t* rgb, std::size_t count, const ColourWeights& weights, int16_t* y, int16_t* cb,
                 int16_t* cr) {
    const D16 d;
    const Weights w = prepare(d, weights);
    const V16 level = hn::Set(d, EncoderSettings::level_shift);
    const auto convert = [&](const uint8_t* pixels, int16_t* y_out, int16_t* cb_out, int16_t* cr_out) {
        const Channels c = load_channels(d, pixels);
        const V16 y0 = luma_unshifted<kAnyLumaSign>(d, w, c);
        hn::StoreU(hn::Sub(y0, level), d, y_out);
        hn::StoreU(mul15(d, w.cb, hn::Sub(c.b, y0)), d, cb_out);
        hn::StoreU(mul15(d, w.cr, hn::Sub(c.r, y0)), d, cr_out);
    };
    const std::size_t lanes = hn::Lanes(d);
    over_vectors(
        count, lanes, [&](std::size_t i) { convert(rgb + 3 * i, y + i, cb + i, cr + i); },
        [&](std::size_t i, std::size_t rest) {
            uint8_t pixels[3 * max_lanes] = {};
            int16_t out[3][max_lanes];
            std::memcpy(pixels, rgb + 3 * i, 3 * rest);
            convert(pixels, out[0], out[1], out[2]);
            std::copy_n(out[0], rest, y + i);
            std::copy_n(out[1], rest, cb + i);
            std::copy_n(out[2], rest, cr + i);
        });
}

template <bool kAnyLumaSign>
void convert_grey(const uint8_t* rgb, std::size_t count, const ColourWeights& weights, int16_t* y) {
    const D16 d;
    const Weights w = prepare(d, weights);
    const V16 level = hn::Set(d, EncoderSettings::level_shift);
    const auto convert = [&](const uint8_t* pixels, int16_t* y_out) {
        hn::StoreU(hn::Sub(luma_unshifted<kAnyLumaSign>(d, w, load_channels(d, pixels)), level), d, y_out);
    };
    over_vectors(
        count, hn::Lanes(d), [&](std::size_t i) { convert(rgb + 3 * i, y + i); },
        [&](std::size_t i, std::size_t rest) {
            uint8_t pixels[3 * max_lanes] = {};
            int16_t out[max_lanes];
            std::memcpy(pixels, rgb + 3 * i, 3 * rest);
            convert(pixels, out);
            std::copy_n(out, rest, y + i);
        });
}

// Sums of the pairs 2j, 2j + 1 of 2 Lanes(d) samples, wrapped to 16 bits.
HWY_INLINE V16 pair_sums(D16 d, const int16_t* in) {
    const V16 lo = hn::LoadU(d, in);
    const V16 hi = hn::LoadU(d, in + hn::Lanes(d));
#if HWY_TARGET == HWY_SCALAR
    return hn::Add(lo, hi);  // one lane: the pair itself
#else
    return hn::Add(hn::ConcatEven(d, hi, lo), hn::ConcatOdd(d, hi, lo));
#endif
}

}  // namespace

void ConvertYccPixels(const uint8_t* rgb, std::size_t count, const ColourWeights& weights, int16_t* y,
                      int16_t* cb, int16_t* cr) {
    if (luma_weights_signed(weights)) {
        convert_ycc<true>(rgb, count, weights, y, cb, cr);
    } else {
        convert_ycc<false>(rgb, count, weights, y, cb, cr);
    }
}

void ConvertGreyPixels(const uint8_t* rgb, std::size_t count, const ColourWeights& weights, int16_t* y) {
    if (luma_weights_signed(weights)) {
        convert_grey<true>(rgb, count, weights, y);
    } else {
        convert_grey<false>(rgb, count, weights, y);
    }
}

void AverageChromaPairs(const int16_t* in, std::size_t count, int16_t* out) {
    const D16 d;
    const V16 one = hn::Set(d, int16_t{1});
    const auto average = [&](const int16_t* pairs, int16_t* to) {
        const V16 s = pair_sums(d, pairs);
        hn::StoreU(hn::Add(hn::ShiftRight<1>(s), hn::And(s, one)), d, to);
    };
    over_vectors(
        count, hn::Lanes(d), [&](std::size_t i) { average(in + 2 * i, out + i); },
        [&](std::size_t i, std::size_t rest) {
            int16_t pairs[2 * max_lanes] = {};
            int16_t result[max_lanes];
            std::copy_n(in + 2 * i, 2 * rest, pairs);
            average(pairs, result);
            std::copy_n(result, rest, out + i);
        });
}

void AverageChromaQuads(const int16_t* upper, const int16_t* lower, std::size_t count, int16_t* out) {
    const D16 d;
    const V16 one = hn::Set(d, int16_t{1});
    const auto average = [&](const int16_t* up, const int16_t* down, int16_t* to) {
        const V16 s = hn::Add(pair_sums(d, up), pair_sums(d, down));
        hn::StoreU(hn::Add(hn::ShiftRight<2>(s), hn::And(hn::ShiftRight<1>(s), one)), d, to);
    };
    over_vectors(
        count, hn::Lanes(d), [&](std::size_t i) { average(upper + 2 * i, lower + 2 * i, out + i); },
        [&](std::size_t i, std::size_t rest) {
            int16_t up[2 * max_lanes] = {};
            int16_t down[2 * max_lanes] = {};
            int16_t result[max_lanes];
            std::copy_n(upper + 2 * i, 2 * rest, up);
            std::copy_n(lower + 2 * i, 2 * rest, down);
            average(up, down, result);
            std::copy_n(result, rest, out + i);
        });
}

}  // namespace zr::HWY_NAMESPACE
HWY_AFTER_NAMESPACE();

#if HWY_ONCE
#include "pixel/colour_kernels.h"

namespace zr {

HWY_EXPORT(ConvertYccPixels);
HWY_EXPORT(ConvertGreyPixels);
HWY_EXPORT(AverageChromaPairs);
HWY_EXPORT(AverageChromaQuads);

void convert_ycc_pixels(const uint8_t* rgb, std::size_t count, const ColourWeights& weights, int16_t* y,
                        int16_t* cb, int16_t* cr) {
    HWY_DYNAMIC_DISPATCH(ConvertYccPixels)(rgb, count, weights, y, cb, cr);
}

void convert_grey_pixels(const uint8_t* rgb, std::size_t count, const ColourWeights& weights, int16_t* y) {
    HWY_DYNAMIC_DISPATCH(ConvertGreyPixels)(rgb, count, weights, y);
}

void average_chroma_pairs(const int16_t* in, std::size_t count, int16_t* out) {
    HWY_DYNAMIC_DISPATCH(AverageChromaPairs)(in, count, out);
}

void average_chroma_quads(const int16_t* upper, const int16_t* lower, std::size_t count, int16_t* out) {
    HWY_DYNAMIC_DISPATCH(AverageChromaQuads)(upper, lower, count, out);
}

}  // namespace zr
#endif
