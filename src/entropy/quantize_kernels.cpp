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
// quotient of |y| / 2 by d is that of |y| by q, as q = 2d, and quantize()'s
// division truncates, so the sign of y goes back on the quotient.
#undef HWY_TARGET_INCLUDE
#define HWY_TARGET_INCLUDE "entropy/quantize_kernels.cpp"
#include <hwy/foreach_target.h>  // IWYU pragma: keep

#include <hwy/highway.h>

#include <cstddef>
#include <cstdint>

#include "common/image.h"
#include "entropy/quantize_kernels.h"

HWY_BEFORE_NAMESPACE();
namespace zr::HWY_NAMESPACE {
namespace {

namespace hn = hwy::HWY_NAMESPACE;

// One block in natural order into zigzag order.
HWY_INLINE void quantize_block(const Block& in, const QuantReciprocals& r, Block& out) {
    const hn::ScalableTag<int16_t> d;
    const hn::RebindToUnsigned<decltype(d)> du;
    const auto zero = hn::Zero(d);
    alignas(64) int16_t natural[64];
    for (std::size_t i = 0; i < 64; i += hn::Lanes(d)) {
        const auto x = hn::LoadU(d, in.data() + i);
        const auto half = hn::LoadU(d, r.half.data() + i);
        const auto y = hn::IfThenElse(hn::Gt(x, zero), hn::Add(x, half), hn::Sub(x, half));
        const auto magnitude = hn::ShiftRight<1>(hn::BitCast(du, hn::Abs(y)));
        const auto quotient = hn::MulHigh(hn::MulHigh(magnitude, hn::LoadU(du, r.multiplier.data() + i)),
                                          hn::LoadU(du, r.shift.data() + i));
        const auto sign = hn::ShiftRight<15>(y);  // 0 or -1
        hn::Store(hn::Sub(hn::Xor(hn::BitCast(d, quotient), sign), sign), d, natural + i);
    }
    for (std::size_t k = 0; k < 64; ++k) out[k] = natural[zigzag_to_natural[k]];
}

}  // namespace

void QuantizeBlocks(const Block* natural, const QuantReciprocals* const* tables, std::size_t table_count,
                    std::size_t count, Block* zigzag) {
    for (std::size_t n = 0; n < count; ++n) quantize_block(natural[n], *tables[n % table_count], zigzag[n]);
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
