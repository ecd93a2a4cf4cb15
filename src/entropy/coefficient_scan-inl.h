// The block scan for one target, shared by the scan kernel and the block
// encoder. Included once per Highway target.
//
// Categories: |v| (at most 32768) converts to float exactly, so its exponent
// field is 126 + bit_width(|v|) for v != 0 and 0 for v = 0. Additional bits:
// v - 1 for negative v (v + the sign's -1), masked to the category's width.
#if defined(ZR_ENTROPY_COEFFICIENT_SCAN_INL_H_) == defined(HWY_TARGET_TOGGLE)
#ifdef ZR_ENTROPY_COEFFICIENT_SCAN_INL_H_
#undef ZR_ENTROPY_COEFFICIENT_SCAN_INL_H_
#else
#define ZR_ENTROPY_COEFFICIENT_SCAN_INL_H_
#endif

#include <hwy/highway.h>

#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "common/image.h"
#include "entropy/coefficient_scan.h"

HWY_BEFORE_NAMESPACE();
namespace zr::HWY_NAMESPACE {

namespace hn = hwy::HWY_NAMESPACE;

// Bit k set where coefficient k is not zero.
HWY_INLINE uint64_t nonzero_mask(const Block& z) {
#if HWY_ARCH_X86 && (HWY_TARGET == HWY_AVX2 || HWY_TARGET == HWY_SSE4 || HWY_TARGET == HWY_SSSE3)
    // Packed to bytes with saturation first, which turns no value that is
    // not zero into zero, so that one compare and one byte mask cover twice
    // the coefficients. The 256-bit pack interleaves its inputs' 128-bit halves:
    // the quadword permute puts them back in order.
#if HWY_TARGET == HWY_AVX2
    const __m256i zero = _mm256_setzero_si256();
    const auto* v = reinterpret_cast<const __m256i*>(z.data());
    uint64_t zeros = 0;
    for (std::size_t i = 0; i < 2; ++i) {
        const __m256i packed = _mm256_permute4x64_epi64(
            _mm256_packs_epi16(_mm256_loadu_si256(v + 2 * i), _mm256_loadu_si256(v + 2 * i + 1)), 0xD8);
        zeros |= uint64_t{static_cast<uint32_t>(_mm256_movemask_epi8(_mm256_cmpeq_epi8(packed, zero)))} << (32 * i);
    }
#else
    const __m128i zero = _mm_setzero_si128();
    const auto* v = reinterpret_cast<const __m128i*>(z.data());
    uint64_t zeros = 0;
    for (std::size_t i = 0; i < 4; ++i) {
        const __m128i packed = _mm_packs_epi16(_mm_loadu_si128(v + 2 * i), _mm_loadu_si128(v + 2 * i + 1));
        zeros |= uint64_t{static_cast<uint32_t>(_mm_movemask_epi8(_mm_cmpeq_epi8(packed, zero)))} << (16 * i);
    }
#endif
    return ~zeros;
#else
    const hn::ScalableTag<int16_t> d;
    const auto zero = hn::Zero(d);
#if HWY_TARGET == HWY_SCALAR
    uint64_t mask = 0;
    for (std::size_t k = 0; k < 64; ++k) {
        mask |= static_cast<uint64_t>(!hn::AllTrue(d, hn::Eq(hn::LoadU(d, z.data() + k), zero))) << k;
    }
    return mask;
#else
    // Lane k of a mask is bit k % 8 of byte k / 8, so each vector's mask bits
    // go straight into their bytes of the word; no mask register is widened,
    // since GCC 12 at -O2 with ThreadSanitizer spilled a widened AVX-512 mask
    // as 4 bytes and reloaded it as 8, taking stale stack bytes for lanes.
    static_assert(std::endian::native == std::endian::little);
    constexpr std::size_t lanes = hn::MaxLanes(d);
    static_assert(lanes == 8 || lanes == 16 || lanes == 32);
    uint8_t bytes[sizeof(uint64_t)];
    for (std::size_t k = 0; k < 64; k += lanes) {
        hn::StoreMaskBits(d, hn::Ne(hn::LoadU(d, z.data() + k), zero), bytes + k / 8);
    }
    uint64_t mask;
    std::memcpy(&mask, bytes, sizeof mask);
    return mask;
#endif
#endif
}

// Each coefficient's category and additional bits, into out.size and out.bits.
HWY_INLINE void scan_magnitudes(const Block& z, BlockScan& out) {
    const hn::ScalableTag<int32_t> d32;
    const hn::Rebind<float, decltype(d32)> df;
    const hn::Rebind<int16_t, decltype(d32)> d16;
    const hn::Rebind<uint16_t, decltype(d32)> du16;
    const hn::Rebind<uint8_t, decltype(d32)> du8;
    const auto one = hn::Set(d32, 1);
    const auto exponent_of_one = hn::Set(d32, 126);
    for (std::size_t k = 0; k < 64; k += hn::Lanes(d32)) {
        const auto v = hn::PromoteTo(d32, hn::LoadU(d16, z.data() + k));
        const auto exponent = hn::ShiftRight<23>(hn::BitCast(d32, hn::ConvertTo(df, hn::Abs(v))));
        const auto size = hn::Max(hn::Sub(exponent, exponent_of_one), hn::Zero(d32));
        const auto width_mask = hn::Sub(hn::Shl(one, size), one);
        const auto bits = hn::And(hn::Add(v, hn::ShiftRight<31>(v)), width_mask);
        hn::StoreU(hn::DemoteTo(du8, size), du8, out.size.data() + k);
        hn::StoreU(hn::DemoteTo(du16, bits), du16, out.bits.data() + k);
    }
}

HWY_INLINE void scan_block(const Block& z, BlockScan& out) {
    out.nonzero = nonzero_mask(z);
    scan_magnitudes(z, out);
}

}  // namespace zr::HWY_NAMESPACE
HWY_AFTER_NAMESPACE();

#endif  // include guard per target
