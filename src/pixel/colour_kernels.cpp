// The MCU layout kernel, compiled once per SIMD target: an MCU's pixels are
// converted a row of 16 or 8 at a time and their samples stored straight
// into the block rows they belong to, chroma averaged in the registers, so
// that each MCU's blocks are written whole, one after the other, with no row
// buffers between the steps.
//
// Luminance terms are products of samples (never negative) and weights, so
// MulFixedPoint15 alone rounds them as fix_mul15 does when the luminance
// weights are not negative; other weights take the tie-corrected product.
// The chroma products skip the tie correction too when the weights put
// every tie out of the differences' reach, as the standard weights do.
// The averages of pixel/chroma_average.h, (s + 1) >> 1 and (s + 2) >> 2 of a wrapped
// 16-bit sum s, are taken in int there and so never wrap again: here they are
// (s >> 1) + (s & 1) and (s >> 2) + ((s >> 1) & 1), the same values without
// the extra bit. The scalar target converts a chunk of a row at a time in
// one-lane vectors and then cuts and averages it.
#undef HWY_TARGET_INCLUDE
#define HWY_TARGET_INCLUDE "pixel/colour_kernels.cpp"
#include <hwy/foreach_target.h>  // IWYU pragma: keep

#include <hwy/highway.h>

#include <algorithm>
#include <array>
#include <bit>
#include <cstddef>
#include <cstdint>

#include "common/fixed_point_simd-inl.h"
#include "common/image.h"
#include "common/settings.h"
#include "pixel/colour.h"
#include "pixel/colour_kernels.h"
#include "pixel/chroma_average.h"
#include "pixel/mcu_layout.h"

HWY_BEFORE_NAMESPACE();
namespace zr::HWY_NAMESPACE {
namespace {

namespace hn = hwy::HWY_NAMESPACE;

// How the products are taken: any weights (every product tie-corrected);
// luminance weights not negative (MulFixedPoint15 alone for luminance); and
// besides, chroma weights whose negative ties lie beyond every difference
// of a sample and the luminance (MulFixedPoint15 alone throughout).
enum class Products { any, unsigned_luma, no_chroma_ties };

constexpr int32_t max_sample = 255 << EncoderSettings::coef_shift;

// For a weight b with k trailing zero bits, a * b is a tie exactly when a
// is 2^(14-k) modulo 2^(15-k) (common/fixed_point_simd-inl.h), so no a with
// |a| < 2^(14-k) makes one. b = 0 and b = -32768 make none at all.
bool ties_beyond(int16_t b, int32_t reach) {
    if (b == 0 || b == INT16_MIN) return true;
    const int k = std::countr_zero(static_cast<uint16_t>(b));
    return k <= 14 && (int32_t{1} << (14 - k)) > reach;
}

Products products_for(const ColourWeights& w) {
    if (w.r < 0 || w.g < 0 || w.b < 0) return Products::any;
    // Each luminance term is at most its weight times the largest sample,
    // rounded; so the luminance lies in 0..y_max, the samples in
    // 0..max_sample, and their differences within max(y_max, max_sample).
    int32_t y_max = 0;
    for (const int16_t c : {w.r, w.g, w.b}) y_max += (max_sample * c + 16384) >> 15;
    const int32_t reach = std::max(y_max, max_sample);
    return ties_beyond(w.cb, reach) && ties_beyond(w.cr, reach) ? Products::no_chroma_ties : Products::unsigned_luma;
}

// A chroma product: the tie correction left out where no tie is in reach.
template <Products kProducts, class D>
HWY_INLINE hn::Vec<D> chroma_product(D d, const Mul15By<D>& weight, hn::Vec<D> a) {
    if constexpr (kProducts == Products::no_chroma_ties) {
        return hn::MulFixedPoint15(a, weight.factor);
    } else {
        return mul15(d, weight, a);
    }
}

template <class D>
using V = hn::Vec<D>;

// The weights as vectors of one width, prepared once per call.
template <class D>
struct Weights {
    V<D> r, g, b;
    Mul15By<D> r_any, g_any, b_any, cb, cr;
    V<D> level;
};

template <class D>
Weights<D> prepare(D d, const ColourWeights& w) {
    return {hn::Set(d, w.r),  hn::Set(d, w.g),   hn::Set(d, w.b),   mul15_by(d, w.r),
            mul15_by(d, w.g), mul15_by(d, w.b),  mul15_by(d, w.cb), mul15_by(d, w.cr),
            hn::Set(d, EncoderSettings::level_shift)};
}

// Channels of Lanes(d) pixels, lifted into the sample scale.
template <class D>
struct Channels {
    V<D> r, g, b;
};

template <Products kProducts, class D>
HWY_INLINE V<D> luma_unshifted(D d, const Weights<D>& w, const Channels<D>& c) {
    if constexpr (kProducts == Products::any) {
        return hn::Add(hn::Add(mul15(d, w.r_any, c.r), mul15(d, w.g_any, c.g)), mul15(d, w.b_any, c.b));
    } else {
        return hn::Add(hn::Add(hn::MulFixedPoint15(c.r, w.r), hn::MulFixedPoint15(c.g, w.g)),
                       hn::MulFixedPoint15(c.b, w.b));
    }
}

#if HWY_TARGET == HWY_SCALAR

// The portable fallback: up to 1024 pixels of a row (64 MCUs or more) at a
// time, converted into sample rows, then averaged and cut into the blocks.
constexpr std::size_t chunk_pixels = 1024;

struct RowSamples {
    std::array<int16_t, chunk_pixels> y, cb, cr;
};

using D1 = hn::ScalableTag<int16_t>;

// The conversion in one-lane vectors, as the SIMD targets convert.
template <Products kProducts, bool kChroma>
void convert_row(const uint8_t* rgb, std::size_t count, const Weights<D1>& w, int16_t* y, int16_t* cb, int16_t* cr) {
    const D1 d;
    const hn::Rebind<uint8_t, D1> d8;
    constexpr int shift = EncoderSettings::coef_shift;
    for (std::size_t x = 0; x < count; ++x) {
        hn::Vec<decltype(d8)> r, g, b;
        hn::LoadInterleaved3(d8, rgb + 3 * x, r, g, b);
        const Channels<D1> c{hn::ShiftLeft<shift>(hn::PromoteTo(d, r)), hn::ShiftLeft<shift>(hn::PromoteTo(d, g)),
                             hn::ShiftLeft<shift>(hn::PromoteTo(d, b))};
        const V<D1> y0 = luma_unshifted<kProducts>(d, w, c);
        hn::StoreU(hn::Sub(y0, w.level), d, y + x);
        if constexpr (kChroma) {
            hn::StoreU(chroma_product<kProducts>(d, w.cb, hn::Sub(c.b, y0)), d, cb + x);
            hn::StoreU(chroma_product<kProducts>(d, w.cr, hn::Sub(c.r, y0)), d, cr + x);
        }
    }
}

// Averages over a whole chunk, in loops that vectorize like the conversion.
void average_pairs(const int16_t* HWY_RESTRICT in, std::size_t count, int16_t* HWY_RESTRICT out) {
    for (std::size_t j = 0; j < count; ++j) out[j] = pair_average(in[2 * j], in[2 * j + 1]);
}

void average_groups(const int16_t* HWY_RESTRICT upper, const int16_t* HWY_RESTRICT lower, std::size_t count,
                    int16_t* HWY_RESTRICT out) {
    for (std::size_t j = 0; j < count; ++j) {
        out[j] = group_average(i16(upper[2 * j] + upper[2 * j + 1]), i16(lower[2 * j] + lower[2 * j + 1]));
    }
}

void store_row(const int16_t* samples, Block& block, std::size_t row) {
    std::copy_n(samples, 8, block.data() + 8 * row);
}

template <McuLayout Layout, Products kProducts>
void lay_out_with(const McuPixelRows& pixels, const ColourWeights& weights, Block* out) {
    constexpr McuShape shape = mcu_shape(Layout);
    constexpr auto width = static_cast<std::size_t>(shape.width);
    constexpr auto blocks = static_cast<std::size_t>(shape.blocks);
    constexpr std::size_t chunk_mcus = chunk_pixels / width;
    const Weights<D1> w = prepare(D1(), weights);
    std::array<RowSamples, 2> rows{};  // by the row's parity: 2x2 groups take both
    std::array<std::array<int16_t, chunk_pixels / 2>, 2> averages{};  // Cb, Cr
    for (std::size_t first = 0; first < pixels.mcus; first += chunk_mcus) {
        const std::size_t count = std::min(chunk_mcus, pixels.mcus - first);
        for (std::size_t dy = 0; dy < static_cast<std::size_t>(shape.height); ++dy) {
            RowSamples& row = rows[dy % 2];
            convert_row<kProducts, Layout != McuLayout::grey>(pixels.rows[dy] + 3 * width * first, width * count, w,
                                                                row.y.data(), row.cb.data(), row.cr.data());
            const bool averaged = Layout == McuLayout::ycc_2x1 || (Layout == McuLayout::ycc_2x2 && dy % 2 == 1);
            if (Layout == McuLayout::ycc_2x1) {
                average_pairs(row.cb.data(), 8 * count, averages[0].data());
                average_pairs(row.cr.data(), 8 * count, averages[1].data());
            } else if (averaged) {
                average_groups(rows[0].cb.data(), row.cb.data(), 8 * count, averages[0].data());
                average_groups(rows[0].cr.data(), row.cr.data(), 8 * count, averages[1].data());
            }
            for (std::size_t m = 0; m < count; ++m) {
                Block* mcu = out + blocks * (first + m);
                const std::size_t x = width * m;
                if constexpr (Layout == McuLayout::grey) {
                    store_row(&row.y[x], mcu[0], dy);
                } else if constexpr (Layout == McuLayout::ycc_1x1) {
                    store_row(&row.y[x], mcu[0], dy);
                    store_row(&row.cb[x], mcu[1], dy);
                    store_row(&row.cr[x], mcu[2], dy);
                } else {
                    const std::size_t y_block = 2 * (dy / 8);
                    store_row(&row.y[x], mcu[y_block], dy % 8);
                    store_row(&row.y[x + 8], mcu[y_block + 1], dy % 8);
                    if (averaged) {
                        const std::size_t chroma_row = Layout == McuLayout::ycc_2x1 ? dy : dy / 2;
                        store_row(&averages[0][8 * m], mcu[blocks - 2], chroma_row);
                        store_row(&averages[1][8 * m], mcu[blocks - 1], chroma_row);
                    }
                }
            }
        }
    }
}

#else

// The bytes of 8 pixels (24) lie in two overlapping 16-byte windows, at
// bytes 0 and 8: one byte shuffle of each per channel puts the channel's
// bytes in the low halves of 16-bit lanes, zeros above (0x80: a zero byte),
// and their OR is the channel. With 16 lanes each 128-bit half does the same
// for its 8 pixels.
struct ChannelShuffles {
    std::array<uint8_t, 16> first;
    std::array<uint8_t, 16> second;
};

constexpr std::array<ChannelShuffles, 3> channel_shuffles = [] {
    std::array<ChannelShuffles, 3> shuffles{};
    for (std::size_t c = 0; c < 3; ++c) {
        shuffles[c].first.fill(0x80);
        shuffles[c].second.fill(0x80);
        for (std::size_t p = 0; p < 8; ++p) {
            const std::size_t byte = 3 * p + c;
            if (byte < 16) {
                shuffles[c].first[2 * p] = static_cast<uint8_t>(byte);
            } else {
                shuffles[c].second[2 * p] = static_cast<uint8_t>(byte - 8);
            }
        }
    }
    return shuffles;
}();

template <class D>
HWY_INLINE V<D> channel(D d, hn::Vec<hn::Repartition<uint8_t, D>> first, hn::Vec<hn::Repartition<uint8_t, D>> second,
                        const ChannelShuffles& shuffle) {
    // One 128-bit table for every half: with 8 lanes LoadDup128 is a plain load.
    const hn::Repartition<uint8_t, D> du8;
    const V<D> lanes =
        hn::BitCast(d, hn::Or(hn::TableLookupBytesOr0(first, hn::LoadDup128(du8, shuffle.first.data())),
                              hn::TableLookupBytesOr0(second, hn::LoadDup128(du8, shuffle.second.data()))));
    return hn::ShiftLeft<EncoderSettings::coef_shift>(lanes);
}

template <class D>
HWY_INLINE Channels<D> load_channels(D d, const uint8_t* rgb) {
    const hn::Repartition<uint8_t, D> du8;
    hn::Vec<decltype(du8)> first, second;
    if constexpr (hn::MaxLanes(D()) == 16) {
        const hn::Half<decltype(du8)> half;
        first = hn::Combine(du8, hn::LoadU(half, rgb + 24), hn::LoadU(half, rgb));
        second = hn::Combine(du8, hn::LoadU(half, rgb + 32), hn::LoadU(half, rgb + 8));
    } else {
        first = hn::LoadU(du8, rgb);
        second = hn::LoadU(du8, rgb + 8);
    }
    return {channel(d, first, second, channel_shuffles[0]), channel(d, first, second, channel_shuffles[1]),
            channel(d, first, second, channel_shuffles[2])};
}

template <class D>
struct Samples {
    V<D> y, cb, cr;
};

template <Products kProducts, class D>
HWY_INLINE V<D> grey_of(D d, const Weights<D>& w, const uint8_t* rgb) {
    return hn::Sub(luma_unshifted<kProducts>(d, w, load_channels(d, rgb)), w.level);
}

template <Products kProducts, class D>
HWY_INLINE Samples<D> ycc_of(D d, const Weights<D>& w, const uint8_t* rgb) {
    const Channels<D> c = load_channels(d, rgb);
    const V<D> y0 = luma_unshifted<kProducts>(d, w, c);
    return {hn::Sub(y0, w.level), chroma_product<kProducts>(d, w.cb, hn::Sub(c.b, y0)),
            chroma_product<kProducts>(d, w.cr, hn::Sub(c.r, y0))};
}

// Sums of the pairs 2j, 2j + 1, wrapped to 16 bits: those of lo in the
// lower half of the result, those of hi in the upper half.
template <class D>
HWY_INLINE V<D> pair_sums(D d, V<D> hi, V<D> lo) {
    return hn::Add(hn::ConcatEven(d, hi, lo), hn::ConcatOdd(d, hi, lo));
}

// pair_sums(d, cr, cb) of one row's 16 lanes. On x86 in fewer steps: each
// pair's sum lands in one lane of its 32-bit part by a shift and an add
// (Cb's in the lower, Cr's in the upper 16 bits), a blend takes both, a
// byte shuffle gathers Cb's before Cr's in each 128-bit half, and one
// 64-bit permute puts the halves' Cb's side by side.
template <class D>
HWY_INLINE V<D> chroma_pair_sums(D d, V<D> cb, V<D> cr) {
    static_assert(hn::MaxLanes(D()) == 16);
#if HWY_ARCH_X86 && HWY_TARGET <= HWY_AVX2
    const hn::Repartition<uint32_t, D> d32;
    const hn::Repartition<uint8_t, D> du8;
    const V<D> cb_sums = hn::Add(cb, hn::BitCast(d, hn::ShiftRight<16>(hn::BitCast(d32, cb))));
    const V<D> cr_sums = hn::Add(cr, hn::BitCast(d, hn::ShiftLeft<16>(hn::BitCast(d32, cr))));
    // Cb0 Cr0 Cb1 Cr1 .. per 128-bit half, then Cb0..3 Cr0..3 | Cb4..7 Cr4..7.
    alignas(16) static constexpr uint8_t by_channel[16] = {0, 1, 4, 5, 8, 9, 12, 13, 2, 3, 6, 7, 10, 11, 14, 15};
    const V<D> halves = hn::BitCast(d, hn::TableLookupBytes(hn::BitCast(du8, hn::OddEven(cr_sums, cb_sums)),
                                                            hn::LoadDup128(du8, by_channel)));
    return V<D>{_mm256_permute4x64_epi64(halves.raw, _MM_SHUFFLE(3, 1, 2, 0))};
#else
    return pair_sums(d, cr, cb);
#endif
}

template <class D>
HWY_INLINE V<D> pair_average_of(D d, V<D> s) {
    return hn::Add(hn::ShiftRight<1>(s), hn::And(s, hn::Set(d, int16_t{1})));
}

template <class D>
HWY_INLINE V<D> group_average_of(D d, V<D> s) {
    return hn::Add(hn::ShiftRight<2>(s), hn::And(hn::ShiftRight<1>(s), hn::Set(d, int16_t{1})));
}

using D16 = hn::CappedTag<int16_t, 16>;  // 16 lanes where vectors hold them, else 8
using D8 = hn::CappedTag<int16_t, 8>;

template <class V8>
HWY_INLINE void store_row(D8 d, V8 v, Block& block, std::size_t row) {
    hn::StoreU(v, d, block.data() + 8 * row);
}

// The lower half of a 16-lane v into one block row, the upper half into another.
template <class V16>
HWY_INLINE void store_halves(V16 v, Block& lower, Block& upper, std::size_t row) {
    const D8 d8;
    store_row(d8, hn::LowerHalf(d8, v), lower, row);
    store_row(d8, hn::UpperHalf(d8, v), upper, row);
}

// Grey and 1x1: an MCU is 8 x 8 pixels; two MCUs side by side where vectors
// hold 16 lanes.
template <Products kProducts, bool kChroma, class DW = D16>
void lay_out_8_wide(const McuPixelRows& pixels, const ColourWeights& weights, Block* out) {
    constexpr std::size_t blocks = kChroma ? 3 : 1;
    const D8 d8;
    std::size_t m = 0;
    if constexpr (hn::MaxLanes(DW()) == 16) {
        const DW d;
        const Weights<DW> w = prepare(d, weights);
        for (; m + 2 <= pixels.mcus; m += 2) {
            Block* mcu = out + blocks * m;
            for (std::size_t dy = 0; dy < 8; ++dy) {
                const uint8_t* rgb = pixels.rows[dy] + 24 * m;
                if constexpr (kChroma) {
                    const Samples<DW> s = ycc_of<kProducts>(d, w, rgb);
                    store_halves(s.y, mcu[0], mcu[3], dy);
                    store_halves(s.cb, mcu[1], mcu[4], dy);
                    store_halves(s.cr, mcu[2], mcu[5], dy);
                } else {
                    store_halves(grey_of<kProducts>(d, w, rgb), mcu[0], mcu[1], dy);
                }
            }
        }
    }
    if (m == pixels.mcus) return;
    const Weights<D8> w = prepare(d8, weights);
    for (; m < pixels.mcus; ++m) {
        Block* mcu = out + blocks * m;
        for (std::size_t dy = 0; dy < 8; ++dy) {
            const uint8_t* rgb = pixels.rows[dy] + 24 * m;
            if constexpr (kChroma) {
                const Samples<D8> s = ycc_of<kProducts>(d8, w, rgb);
                store_row(d8, s.y, mcu[0], dy);
                store_row(d8, s.cb, mcu[1], dy);
                store_row(d8, s.cr, mcu[2], dy);
            } else {
                store_row(d8, grey_of<kProducts>(d8, w, rgb), mcu[0], dy);
            }
        }
    }
}

// 2x1: an MCU is 16 x 8 pixels, Y0 Y1 Cb Cr.
template <Products kProducts, class D = D16>
void lay_out_2x1(const McuPixelRows& pixels, const ColourWeights& weights, Block* out) {
    const D d;
    const D8 d8;
    const Weights<D> w = prepare(d, weights);
    for (std::size_t m = 0; m < pixels.mcus; ++m) {
        Block* mcu = out + 4 * m;
        for (std::size_t dy = 0; dy < 8; ++dy) {
            const uint8_t* rgb = pixels.rows[dy] + 48 * m;
            if constexpr (hn::MaxLanes(D()) == 16) {
                const Samples<D> s = ycc_of<kProducts>(d, w, rgb);
                store_halves(s.y, mcu[0], mcu[1], dy);
                store_halves(pair_average_of(d, chroma_pair_sums(d, s.cb, s.cr)), mcu[2], mcu[3], dy);
            } else {
                const Samples<D> left = ycc_of<kProducts>(d, w, rgb);
                const Samples<D> right = ycc_of<kProducts>(d, w, rgb + 24);
                store_row(d8, left.y, mcu[0], dy);
                store_row(d8, right.y, mcu[1], dy);
                store_row(d8, pair_average_of(d, pair_sums(d, right.cb, left.cb)), mcu[2], dy);
                store_row(d8, pair_average_of(d, pair_sums(d, right.cr, left.cr)), mcu[3], dy);
            }
        }
    }
}

// 2x2: an MCU is 16 x 16 pixels, Y0..Y3 Cb Cr; two pixel rows at a time.
template <Products kProducts, class D = D16>
void lay_out_2x2(const McuPixelRows& pixels, const ColourWeights& weights, Block* out) {
    const D d;
    const D8 d8;
    const Weights<D> w = prepare(d, weights);
    for (std::size_t m = 0; m < pixels.mcus; ++m) {
        Block* mcu = out + 6 * m;
        for (std::size_t dy = 0; dy < 16; dy += 2) {
            const uint8_t* upper = pixels.rows[dy] + 48 * m;
            const uint8_t* lower = pixels.rows[dy + 1] + 48 * m;
            Block& left_y = mcu[2 * (dy / 8)];
            Block& right_y = mcu[2 * (dy / 8) + 1];
            const std::size_t y_row = dy % 8;
            const std::size_t chroma_row = dy / 2;
            if constexpr (hn::MaxLanes(D()) == 16) {
                const Samples<D> up = ycc_of<kProducts>(d, w, upper);
                const Samples<D> down = ycc_of<kProducts>(d, w, lower);
                store_halves(up.y, left_y, right_y, y_row);
                store_halves(down.y, left_y, right_y, y_row + 1);
                // The rows added first: the 16-bit sums wrap the same in any order.
                const V<D> sums = chroma_pair_sums(d, hn::Add(up.cb, down.cb), hn::Add(up.cr, down.cr));
                store_halves(group_average_of(d, sums), mcu[4], mcu[5], chroma_row);
            } else {
                const Samples<D> up_left = ycc_of<kProducts>(d, w, upper);
                const Samples<D> up_right = ycc_of<kProducts>(d, w, upper + 24);
                const Samples<D> down_left = ycc_of<kProducts>(d, w, lower);
                const Samples<D> down_right = ycc_of<kProducts>(d, w, lower + 24);
                store_row(d8, up_left.y, left_y, y_row);
                store_row(d8, up_right.y, right_y, y_row);
                store_row(d8, down_left.y, left_y, y_row + 1);
                store_row(d8, down_right.y, right_y, y_row + 1);
                const V<D> cb = pair_sums(d, hn::Add(up_right.cb, down_right.cb), hn::Add(up_left.cb, down_left.cb));
                const V<D> cr = pair_sums(d, hn::Add(up_right.cr, down_right.cr), hn::Add(up_left.cr, down_left.cr));
                store_row(d8, group_average_of(d, cb), mcu[4], chroma_row);
                store_row(d8, group_average_of(d, cr), mcu[5], chroma_row);
            }
        }
    }
}

template <McuLayout Layout, Products kProducts>
void lay_out_with(const McuPixelRows& pixels, const ColourWeights& w, Block* out) {
    if constexpr (Layout == McuLayout::grey) lay_out_8_wide<kProducts, false>(pixels, w, out);
    if constexpr (Layout == McuLayout::ycc_1x1) lay_out_8_wide<kProducts, true>(pixels, w, out);
    if constexpr (Layout == McuLayout::ycc_2x1) lay_out_2x1<kProducts>(pixels, w, out);
    if constexpr (Layout == McuLayout::ycc_2x2) lay_out_2x2<kProducts>(pixels, w, out);
}

#endif

template <McuLayout Layout>
void lay_out_any_weights(const McuPixelRows& pixels, const ColourWeights& w, Block* out) {
    switch (products_for(w)) {
        case Products::any: lay_out_with<Layout, Products::any>(pixels, w, out); break;
        case Products::unsigned_luma: lay_out_with<Layout, Products::unsigned_luma>(pixels, w, out); break;
        case Products::no_chroma_ties: lay_out_with<Layout, Products::no_chroma_ties>(pixels, w, out); break;
    }
}

}  // namespace

void LayOutMcus(McuLayout layout, const McuPixelRows& pixels, const ColourWeights& weights, Block* out) {
    switch (layout) {
        case McuLayout::grey: lay_out_any_weights<McuLayout::grey>(pixels, weights, out); break;
        case McuLayout::ycc_1x1: lay_out_any_weights<McuLayout::ycc_1x1>(pixels, weights, out); break;
        case McuLayout::ycc_2x1: lay_out_any_weights<McuLayout::ycc_2x1>(pixels, weights, out); break;
        case McuLayout::ycc_2x2: lay_out_any_weights<McuLayout::ycc_2x2>(pixels, weights, out); break;
    }
}

}  // namespace zr::HWY_NAMESPACE
HWY_AFTER_NAMESPACE();

#if HWY_ONCE
#include "common/fixed_point.h"

namespace zr {

HWY_EXPORT(LayOutMcus);

void lay_out_mcus(McuLayout layout, const McuPixelRows& pixels, const ColourWeights& weights, Block* out) {
    HWY_DYNAMIC_DISPATCH(LayOutMcus)(layout, pixels, weights, out);
}

namespace {

// With weights not negative each luminance term grows with its byte, from
// 0 at 0, so the luminance's extremes are at the corners. A sample less the
// luminance, s - Y, is (s - term of s's channel) less the other two terms;
// the first part grows with s's byte too (a term grows by at most 16 a
// step, the sample by 16), so its extremes are at bytes 0 and 255 with the
// other two at 255 and 0. The chroma product by one weight grows or falls
// with s - Y; the averages stay within their samples' range unless their
// 16-bit sums wrap.
int32_t term(int32_t byte, int16_t weight) {
    return fix_mul15(static_cast<int16_t>(byte << EncoderSettings::coef_shift), weight);
}

struct Extent {
    int32_t lowest;
    int32_t highest;
};

// The range of fix_mul15(s - Y, chroma) for s in the channel of own_weight.
Extent chroma_extent(int16_t own_weight, int16_t other1, int16_t other2, int16_t chroma) {
    const int32_t low = -term(255, other1) - term(255, other2);
    const int32_t high = (255 << EncoderSettings::coef_shift) - term(255, own_weight);
    const int32_t a = fix_mul15(static_cast<int16_t>(low), chroma);
    const int32_t b = fix_mul15(static_cast<int16_t>(high), chroma);
    return {std::min(a, b), std::max(a, b)};
}

}  // namespace

SampleRange layout_sample_range(McuLayout layout, const ColourWeights& w) {
    if (w.r < 0 || w.g < 0 || w.b < 0) return {};
    const int32_t level = EncoderSettings::level_shift;
    Extent all{-level, term(255, w.r) + term(255, w.g) + term(255, w.b) - level};
    if (layout != McuLayout::grey) {
        for (const Extent e : {chroma_extent(w.b, w.r, w.g, w.cb), chroma_extent(w.r, w.g, w.b, w.cr)}) {
            all = {std::min(all.lowest, e.lowest), std::max(all.highest, e.highest)};
        }
    }
    // Four samples of a 2x2 group add up in 16 bits.
    if (4 * std::max(-all.lowest, all.highest) > 32767) return {};
    return {static_cast<int16_t>(all.lowest), static_cast<int16_t>(all.highest)};
}

}  // namespace zr
#endif
