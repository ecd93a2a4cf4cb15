// The quantization kernel, compiled once per SIMD target, and the
// preparation of its tables.
//
// Why the division is exact: the dividend |y| / 2 is below 2^15, and for a
// divisor d = q / 2 with 2^(l-1) < d <= 2^l the multiplier m = ceil(2^(15+l)
// / d) satisfies 2^(15+l) <= m d < 2^(15+l) + 2^l, which makes
// floor(n m / 2^(15+l)) = floor(n / d) for every n < 2^15 (Granlund and
// Montgomery, division by invariant integers, theorem 4.2). m lies in
// 2^15..2^16 - 1. The first high product drops 16 of the 15 + l bits; the
// second, by 2^(17-l), drops the other l - 1 (l >= 2 as d >= 3). The
// quotient of |y| / 2 by d is that of |y| by q, as q = 2d, and the plain
// division truncates, so the sign of y goes back on the quotient.
#undef HWY_TARGET_INCLUDE
#define HWY_TARGET_INCLUDE "entropy/quantize_kernels.cpp"
#include <hwy/foreach_target.h>  // IWYU pragma: keep

#include <hwy/highway.h>

#include <array>
#include <cstddef>
#include <cstdint>
#include <utility>

#include "common/image.h"
#include "entropy/quantize_kernels.h"
#include "entropy/quantize-inl.h"

HWY_BEFORE_NAMESPACE();
namespace zr::HWY_NAMESPACE {
namespace {

namespace hn = hwy::HWY_NAMESPACE;

// Up to 16 lanes: one or two rows of the block per vector.
using D = hn::CappedTag<int16_t, 16>;

using quantize_detail::quantized;

#if HWY_TARGET == HWY_SCALAR

template <class DT>
HWY_INLINE void quantize_block(DT d, const Block& in, const QuantReciprocals& r, Block& out) {
    int16_t natural[64];
    for (std::size_t i = 0; i < 64; ++i) hn::StoreU(quantized(d, hn::LoadU(d, in.data() + i), r, i), d, natural + i);
    for (std::size_t k = 0; k < 64; ++k) out[k] = natural[zigzag_to_natural[k]];
}

#else

using D8 = hn::Full128<int16_t>;
using V8 = hn::Vec<D8>;

// With 16 lanes a vector holds two rows, natural rows 2i | 2i + 1 as they
// come out of the quantizer and zigzag rows 2p | 2p + 1 as they are stored.
// Byte shuffles stay within 128-bit halves, so each pair of natural rows is
// also taken with its halves swapped (2i + 1 | 2i): output pair p is the OR
// of one shuffle of each such source it draws from, 24 in all instead of 36
// half-width ones.
struct PairShuffle {
    uint8_t output_pair;
    uint8_t source;  // 2i: rows 2i | 2i + 1; 2i + 1: rows 2i + 1 | 2i
    std::array<uint8_t, 32> bytes;
};

// Which natural row source s puts in half h (0: low, 1: high).
constexpr std::size_t source_row(std::size_t s, std::size_t h) { return 2 * (s / 2) + ((s % 2) ^ h); }

constexpr bool pair_draws_on(std::size_t p, std::size_t s) {
    for (std::size_t h = 0; h < 2; ++h) {
        for (std::size_t l = 0; l < 8; ++l) {
            if (zigzag_to_natural[8 * (2 * p + h) + l] / 8 == source_row(s, h)) return true;
        }
    }
    return false;
}

constexpr std::size_t pair_shuffle_count = [] {
    std::size_t count = 0;
    for (std::size_t p = 0; p < 4; ++p) {
        for (std::size_t s = 0; s < 8; ++s) count += pair_draws_on(p, s);
    }
    return count;
}();

constexpr std::array<PairShuffle, pair_shuffle_count> pair_shuffles = [] {
    std::array<PairShuffle, pair_shuffle_count> shuffles{};
    std::size_t e = 0;
    for (std::size_t p = 0; p < 4; ++p) {
        for (std::size_t s = 0; s < 8; ++s) {
            if (!pair_draws_on(p, s)) continue;
            PairShuffle& out = shuffles[e++];
            out.output_pair = static_cast<uint8_t>(p);
            out.source = static_cast<uint8_t>(s);
            for (std::size_t h = 0; h < 2; ++h) {
                for (std::size_t l = 0; l < 8; ++l) {
                    const std::size_t n = zigzag_to_natural[8 * (2 * p + h) + l];
                    const bool here = n / 8 == source_row(s, h);
                    out.bytes[16 * h + 2 * l] = here ? static_cast<uint8_t>(2 * (n % 8)) : uint8_t{0x80};
                    out.bytes[16 * h + 2 * l + 1] = here ? static_cast<uint8_t>(2 * (n % 8) + 1) : uint8_t{0x80};
                }
            }
        }
    }
    return shuffles;
}();

template <class DT, class V, std::size_t... E>
HWY_INLINE void reorder_pairs(DT d, const V (&sources)[8], V (&out)[4], std::index_sequence<E...>) {
    const hn::Repartition<uint8_t, DT> du8;
    ((out[pair_shuffles[E].output_pair] = hn::Or(
          out[pair_shuffles[E].output_pair],
          hn::BitCast(d, hn::TableLookupBytesOr0(hn::BitCast(du8, sources[pair_shuffles[E].source]),
                                                 hn::LoadU(du8, pair_shuffles[E].bytes.data()))))),
     ...);
}

template <class DT>
HWY_INLINE void quantize_block(DT d, const Block& in, const QuantReciprocals& r, Block& out) {
    if constexpr (hn::MaxLanes(d) == 8) {
        const D8 d8;
        V8 rows[8];
        for (std::size_t row = 0; row < 8; ++row) rows[row] = quantized(d, hn::LoadU(d, in.data() + 8 * row), r, 8 * row);
        V8 zigzag[8];
        quantize_detail::reorder(d8, rows, zigzag, std::make_index_sequence<quantize_detail::zigzag_shuffle_count>());
        for (std::size_t j = 0; j < 8; ++j) hn::StoreU(zigzag[j], d8, out.data() + 8 * j);
    } else {
        using V = hn::Vec<DT>;
        V sources[8];
        for (std::size_t i = 0; i < 4; ++i) {
            sources[2 * i] = quantized(d, hn::LoadU(d, in.data() + 16 * i), r, 16 * i);
            sources[2 * i + 1] = hn::ConcatLowerUpper(d, sources[2 * i], sources[2 * i]);
        }
        V zigzag[4];
        for (V& v : zigzag) v = hn::Zero(d);
        reorder_pairs(d, sources, zigzag, std::make_index_sequence<pair_shuffle_count>());
        for (std::size_t p = 0; p < 4; ++p) hn::StoreU(zigzag[p], d, out.data() + 16 * p);
    }
}

#endif

}  // namespace

void QuantizeBlocks(const Block* natural, const QuantReciprocals* const* tables, std::size_t table_count,
                    std::size_t count, Block* zigzag) {
    for (std::size_t n = 0, t = 0; n < count; ++n, t = t + 1 == table_count ? 0 : t + 1) {
        quantize_block(D(), natural[n], *tables[t], zigzag[n]);
    }
}

}  // namespace zr::HWY_NAMESPACE
HWY_AFTER_NAMESPACE();

#if HWY_ONCE
#include <bit>

namespace zr {

HWY_EXPORT(QuantizeBlocks);

QuantReciprocals make_quant_reciprocals(const QuantTable& scaled) {
    QuantReciprocals r;
    for (std::size_t k = 0; k < 64; ++k) {
        const uint32_t d = scaled[k] / 2u;
        const auto l = static_cast<uint32_t>(std::bit_width(d - 1));  // 2^(l-1) < d <= 2^l
        const std::size_t i = zigzag_to_natural[k];
        r.half[i] = static_cast<int16_t>(d);
        r.multiplier[i] = static_cast<uint16_t>(((uint32_t{1} << (15 + l)) + d - 1) / d);
        r.shift[i] = static_cast<uint16_t>(uint32_t{1} << (17 - l));
    }
    return r;
}

void quantize_blocks(std::span<const Block> natural, std::span<const QuantReciprocals* const> tables,
                     std::span<Block> zigzag) {
    HWY_DYNAMIC_DISPATCH(QuantizeBlocks)(natural.data(), tables.data(), tables.size(), natural.size(),
                                         zigzag.data());
}

}  // namespace zr
#endif
