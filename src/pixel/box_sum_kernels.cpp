// The box filter kernel, compiled once per SIMD target.
#undef HWY_TARGET_INCLUDE
// foreach_target.h includes the file named here again for each SIMD target, so the path has to
// keep leading back to this source.
#define HWY_TARGET_INCLUDE "pixel/box_sum_kernels.cpp"
#include <hwy/foreach_target.h>  // IWYU pragma: keep

#include <hwy/highway.h>

#include <cstddef>
#include <cstdint>

#include "pixel/box_sum_kernels.h"

HWY_BEFORE_NAMESPACE();
namespace zr::HWY_NAMESPACE {

namespace hn = hwy::HWY_NAMESPACE;

// Each vector of sums stays in a register over all the rows.
template <bool keep>
void add_rows(const uint8_t* rows, std::size_t stride, std::size_t row_count, std::size_t count, uint16_t multiplier,
              uint16_t* sums) {
    const hn::ScalableTag<uint16_t> d16;
    // Bytes are loaded with as many lanes as d16 has, so one promoted load fills exactly one
    // vector of sums.
    const hn::Rebind<uint8_t, decltype(d16)> d8;
    const std::size_t lanes = hn::Lanes(d16);
    const auto m = hn::Set(d16, multiplier);
    const auto quotient = [&](const uint8_t* p) {
        const auto s = hn::PromoteTo(d16, hn::LoadU(d8, p));
        if constexpr (keep) {
            return s;
        } else {
            // The high half of the 32-bit product is (s * m) >> 16: for divisor 3, m is 21846 and
            // s = 255 gives 5570730 >> 16 = 85.
            return hn::MulHigh(s, m);
        }
    };
    std::size_t i = 0;
    for (; i + 2 * lanes <= count; i += 2 * lanes) {
        auto a = hn::LoadU(d16, sums + i);
        auto b = hn::LoadU(d16, sums + i + lanes);
        const uint8_t* p = rows + i;
        for (std::size_t r = 0; r < row_count; ++r, p += stride) {
            a = hn::Add(a, quotient(p));
            b = hn::Add(b, quotient(p + lanes));
        }
        hn::StoreU(a, d16, sums + i);
        hn::StoreU(b, d16, sums + i + lanes);
    }
    // Fewer than two vectors of columns remain; the same formula, cut to 16 bits at the store,
    // wraps as the lanes do, so results don't depend on the vector width.
    for (; i < count; ++i) {
        uint32_t sum = sums[i];
        const uint8_t* p = rows + i;
        for (std::size_t r = 0; r < row_count; ++r, p += stride) {
            sum += keep ? uint32_t{*p} : (uint32_t{*p} * multiplier) >> 16;
        }
        sums[i] = static_cast<uint16_t>(sum);
    }
}

// Turns the run-time flag into a template argument, which keeps the choice out of the inner loop.
void AddDividedRows(const uint8_t* rows, std::size_t stride, std::size_t row_count, std::size_t count,
                    uint16_t multiplier, bool keep, uint16_t* sums) {
    if (keep) {
        add_rows<true>(rows, stride, row_count, count, multiplier, sums);
    } else {
        add_rows<false>(rows, stride, row_count, count, multiplier, sums);
    }
}

}  // namespace zr::HWY_NAMESPACE
HWY_AFTER_NAMESPACE();

#if HWY_ONCE
namespace zr {

HWY_EXPORT(AddDividedRows);

ByteDivisor make_byte_divisor(int32_t divisor) {
    ByteDivisor d;
    if (divisor <= 1) return d;
    if (divisor > 255) {
        d.kind = ByteDivisor::Kind::zero;
        return d;
    }
    d.kind = ByteDivisor::Kind::multiply;
    // Rounded up: 255 gives 258, so byte 254 yields 65532 >> 16 = 0 and byte 255 yields 1. The
    // largest, 32768 for divisor 2, fits 16 bits; divisor 1 would need 65536, hence its own kind.
    d.multiplier = static_cast<uint16_t>((uint32_t{65536} + static_cast<uint32_t>(divisor) - 1) /
                                         static_cast<uint32_t>(divisor));
    return d;
}

void add_divided_rows(const uint8_t* rows, std::size_t stride, int32_t row_count, const ByteDivisor& divisor,
                      std::span<uint16_t> sums) {
    // Zero quotients leave the sums as they are. A negative row_count must stop here, before the
    // cast makes it a huge unsigned count.
    if (divisor.kind == ByteDivisor::Kind::zero || row_count <= 0) return;
    HWY_DYNAMIC_DISPATCH(AddDividedRows)(rows, stride, static_cast<std::size_t>(row_count), sums.size(),
                                         divisor.multiplier, divisor.kind == ByteDivisor::Kind::keep, sums.data());
}

}  // namespace zr
#endif
