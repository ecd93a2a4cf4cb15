// The box filter kernel, compiled once per SIMD target.
#undef HWY_TARGET_INCLUDE
#define HWY_TARGET_INCLUDE "pixel/box_sum_kernels.cpp"
#include <hwy/foreach_target.h>  // IWYU pragma: keep

#include <hwy/highway.h>

#include <cstddef>
#include <cstdint>

#include "pixel/box_sum_kernels.h"

HWY_BEFORE_NAMESPACE();
namespace zr::HWY_NAMESPACE {

namespace hn = hwy::HWY_NAMESPACE;

void AddDividedBytes(const uint8_t* bytes, std::size_t count, uint16_t multiplier, bool keep, uint16_t* sums) {
    const hn::ScalableTag<uint16_t> d16;
    const hn::Rebind<uint8_t, decltype(d16)> d8;
    const std::size_t lanes = hn::Lanes(d16);
    std::size_t i = 0;
    if (keep) {
        for (; i + lanes <= count; i += lanes) {
            const auto s = hn::PromoteTo(d16, hn::LoadU(d8, bytes + i));
            hn::StoreU(hn::Add(hn::LoadU(d16, sums + i), s), d16, sums + i);
        }
        for (; i < count; ++i) sums[i] = static_cast<uint16_t>(sums[i] + bytes[i]);
        return;
    }
    const auto m = hn::Set(d16, multiplier);
    for (; i + lanes <= count; i += lanes) {
        const auto q = hn::MulHigh(hn::PromoteTo(d16, hn::LoadU(d8, bytes + i)), m);
        hn::StoreU(hn::Add(hn::LoadU(d16, sums + i), q), d16, sums + i);
    }
    for (; i < count; ++i) sums[i] = static_cast<uint16_t>(sums[i] + ((uint32_t{bytes[i]} * multiplier) >> 16));
}

}  // namespace zr::HWY_NAMESPACE
HWY_AFTER_NAMESPACE();

#if HWY_ONCE
namespace zr {

HWY_EXPORT(AddDividedBytes);

ByteDivisor make_byte_divisor(int32_t divisor) {
    ByteDivisor d;
    if (divisor <= 1) return d;
    if (divisor > 255) {
        d.kind = ByteDivisor::Kind::zero;
        return d;
    }
    d.kind = ByteDivisor::Kind::multiply;
    d.multiplier = static_cast<uint16_t>((uint32_t{65536} + static_cast<uint32_t>(divisor) - 1) /
                                         static_cast<uint32_t>(divisor));
    return d;
}

void add_divided_bytes(std::span<const uint8_t> bytes, const ByteDivisor& divisor, std::span<uint16_t> sums) {
    if (divisor.kind == ByteDivisor::Kind::zero) return;
    HWY_DYNAMIC_DISPATCH(AddDividedBytes)(bytes.data(), bytes.size(), divisor.multiplier,
                                          divisor.kind == ByteDivisor::Kind::keep, sums.data());
}

}  // namespace zr
#endif
