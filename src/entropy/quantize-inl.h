// The quantizer's lane arithmetic and the zigzag reorder of 8-coefficient
// rows, shared by the quantization kernel and the DCT kernel that quantizes
// its own output. Included once per Highway target; quantize_kernels.cpp
// says why the reciprocal division is exact.
#if defined(ZR_ENTROPY_QUANTIZE_INL_H_) == defined(HWY_TARGET_TOGGLE)
#ifdef ZR_ENTROPY_QUANTIZE_INL_H_
#undef ZR_ENTROPY_QUANTIZE_INL_H_
#else
#define ZR_ENTROPY_QUANTIZE_INL_H_
#endif

#include <hwy/highway.h>

#include <array>
#include <cstddef>
#include <cstdint>
#include <utility>

#include "common/image.h"
#include "entropy/quantize_kernels.h"

HWY_BEFORE_NAMESPACE();
namespace zr::HWY_NAMESPACE {
namespace quantize_detail {

namespace hn = hwy::HWY_NAMESPACE;

// x86 has a single instruction for a with b's sign (zero where b is zero).
#if HWY_ARCH_X86 && HWY_TARGET != HWY_SCALAR && HWY_TARGET != HWY_EMU128
constexpr bool has_sign_op = true;

HWY_INLINE hn::Vec128<int16_t> with_sign_of(hn::Vec128<int16_t> a, hn::Vec128<int16_t> b) {
    return hn::Vec128<int16_t>{_mm_sign_epi16(a.raw, b.raw)};
}

#if HWY_TARGET <= HWY_AVX2
HWY_INLINE hn::Vec256<int16_t> with_sign_of(hn::Vec256<int16_t> a, hn::Vec256<int16_t> b) {
    return hn::Vec256<int16_t>{_mm256_sign_epi16(a.raw, b.raw)};
}
#endif
#else
constexpr bool has_sign_op = false;
#endif

// x / q as the plain division gives it, for the lanes' quantizers, given as
// their q / 2, multipliers and shifts (QuantReciprocals). Where the sign
// instruction exists, x = 0 takes y = 0 instead of -q/2: both quotients are 0.
template <class DT, class V = hn::Vec<DT>, class VU = hn::Vec<hn::RebindToUnsigned<DT>>>
HWY_INLINE V quantized_lanes(DT d, V x, V half, VU multiplier, VU shift) {
    const hn::RebindToUnsigned<DT> du;
    V y;
    if constexpr (has_sign_op) {
        y = hn::Add(x, with_sign_of(half, x));
    } else {
        y = hn::IfThenElse(hn::Gt(x, hn::Zero(d)), hn::Add(x, half), hn::Sub(x, half));
    }
    const auto magnitude = hn::ShiftRight<1>(hn::BitCast(du, hn::Abs(y)));
    const V quotient = hn::BitCast(d, hn::MulHigh(hn::MulHigh(magnitude, multiplier), shift));
    if constexpr (has_sign_op) {
        return with_sign_of(quotient, y);
    } else {
        const V sign = hn::ShiftRight<15>(y);  // 0 or -1
        return hn::Sub(hn::Xor(quotient, sign), sign);
    }
}

// The lanes i .. i + Lanes(d) of one table.
template <class DT, class V = hn::Vec<DT>>
HWY_INLINE V quantized(DT d, V x, const QuantReciprocals& r, std::size_t i) {
    const hn::RebindToUnsigned<DT> du;
    return quantized_lanes(d, x, hn::LoadU(d, r.half.data() + i), hn::LoadU(du, r.multiplier.data() + i),
                           hn::LoadU(du, r.shift.data() + i));
}

#if HWY_TARGET != HWY_SCALAR

// The zigzag reorder as byte shuffles of 8-coefficient rows: output row j
// (zigzag positions 8j .. 8j + 7) is the OR of one shuffle of each natural
// row it draws from, the other lanes of each shuffle zeroed; 36 in all. The
// bytes are there twice so that a 256-bit shuffle reorders two blocks at
// once, one per 128-bit half.
struct ZigzagShuffle {
    uint8_t output_row;
    uint8_t input_row;
    alignas(32) std::array<uint8_t, 32> bytes;  // 0x80: a zero byte
};

constexpr std::size_t zigzag_shuffle_count = [] {
    std::size_t count = 0;
    for (std::size_t j = 0; j < 8; ++j) {
        for (std::size_t r = 0; r < 8; ++r) {
            bool used = false;
            for (std::size_t l = 0; l < 8; ++l) used = used || zigzag_to_natural[8 * j + l] / 8 == r;
            count += used;
        }
    }
    return count;
}();

alignas(32) constexpr std::array<ZigzagShuffle, zigzag_shuffle_count> zigzag_shuffles = [] {
    std::array<ZigzagShuffle, zigzag_shuffle_count> shuffles{};
    std::size_t e = 0;
    for (std::size_t j = 0; j < 8; ++j) {
        for (std::size_t r = 0; r < 8; ++r) {
            ZigzagShuffle s{static_cast<uint8_t>(j), static_cast<uint8_t>(r), {}};
            bool used = false;
            for (std::size_t l = 0; l < 8; ++l) {
                const std::size_t n = zigzag_to_natural[8 * j + l];
                const bool here = n / 8 == r;
                used = used || here;
                for (std::size_t h = 0; h < 32; h += 16) {
                    s.bytes[h + 2 * l] = here ? static_cast<uint8_t>(2 * (n % 8)) : uint8_t{0x80};
                    s.bytes[h + 2 * l + 1] = here ? static_cast<uint8_t>(2 * (n % 8) + 1) : uint8_t{0x80};
                }
            }
            if (used) shuffles[e++] = s;
        }
    }
    return shuffles;
}();

// rows[r]: natural row r of one block per 128-bit part; out[j]: zigzag row
// j of the same blocks. The first shuffle of each output row (they come
// in output order) sets it, the others are ORed in.
template <class DT, class V, std::size_t... E>
HWY_INLINE void reorder(DT d, const V (&rows)[8], V (&out)[8], std::index_sequence<E...>) {
    const hn::Repartition<uint8_t, DT> du8;
    const auto shuffled = [&](std::size_t e) {
        return hn::BitCast(d, hn::TableLookupBytesOr0(hn::BitCast(du8, rows[zigzag_shuffles[e].input_row]),
                                                      hn::Load(du8, zigzag_shuffles[e].bytes.data())));
    };
    ((out[zigzag_shuffles[E].output_row] =
          E == 0 || zigzag_shuffles[E - (E > 0)].output_row != zigzag_shuffles[E].output_row
              ? shuffled(E)
              : hn::Or(out[zigzag_shuffles[E].output_row], shuffled(E))),
     ...);
}

#endif

}  // namespace quantize_detail
}  // namespace zr::HWY_NAMESPACE
HWY_AFTER_NAMESPACE();

#endif  // include guard per target
