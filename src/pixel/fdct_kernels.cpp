// The DCT kernel, compiled once per SIMD target. One butterfly transforms a
// vector of independent 8-point inputs per lane. A block's rows are loaded
// into eight vectors and transposed, so that lane v carries row v; after the
// row pass a second transpose makes lane u carry column u, and the column
// pass leaves row k of the result in vector k. With 16 lanes two blocks share
// the vectors, one per 128-bit half, which the interleaves keep apart. The
// scalar target runs the same butterfly on one row or column at a time.
// The quantizing form takes the column pass's rows straight into the
// quantizer's lanes and the zigzag shuffles (entropy/quantize-inl.h), two
// blocks per 256-bit shuffle, so the coefficients never go through memory.
//
// Products: fix_mul15 and fix_mul16 by the tie-corrected MulFixedPoint15 when
// the constant is even (fix_mul16 by 2c is fix_mul15 by c), else through
// MulHigh and the carry; see common/fixed_point_simd-inl.h. The constants
// make_dct_constants gives take the fast form but for sin1 and sin3, which
// are odd; any other set takes the general form throughout. There the
// halves of cos1..cos4 are odd and positive, and for such a c a product
// a * c is a negative tie exactly when a = -16384 (all 16 bits decide), so
// those eight products per butterfly test a alone, against one shared value.
// The form also asks for an odd sin1 in 1..16383 (6393 here): then 2 sin1
// fits, q = MulHigh(a, 2 sin1) is floor(p / 2^15) for p = a * sin1, and
// fix_mul16 is (q + 1) >> 1 (the rest of p below 2^15 cannot carry past a
// half), but for a = -32768, where p is a negative multiple of 2^15 whose
// tie rounds down: there q >> 1. One product in place of two.
//
// Samples in a narrow range keep the row pass's products by cos1..cos4,
// sin2 and rsqrt2 away from their ties (rows_meet_no_ties says when): there
// MulFixedPoint15 alone is exact, and the tie corrections are left out.
#undef HWY_TARGET_INCLUDE
#define HWY_TARGET_INCLUDE "pixel/fdct_kernels.cpp"
#include <hwy/foreach_target.h>  // IWYU pragma: keep

#include <hwy/highway.h>

#include <algorithm>
#include <array>
#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <utility>

#include "common/fixed_point_simd-inl.h"
#include "common/image.h"
#include "entropy/quantize-inl.h"
#include "entropy/quantize_kernels.h"
#include "pixel/fdct.h"

HWY_BEFORE_NAMESPACE();
namespace zr::HWY_NAMESPACE {
namespace {

namespace hn = hwy::HWY_NAMESPACE;

// fix_mul16 by one constant: by its half (even constants, fast kernel) or
// by itself (general form).
template <class D>
struct Mul16By {
    Mul15By<D> half;
    hn::Vec<D> whole;
};

template <class D>
Mul16By<D> mul16_by(D d, int16_t c) {
    return {mul15_by(d, static_cast<int16_t>(c / 2)), hn::Set(d, c)};
}

// How the products by cos1..cos4 and sin2 are taken.
enum class Form {
    general,   // any constants: MulHigh and the carry
    even,      // even: the tie-corrected fix_mul15 by the half
    odd_half,  // even, the halves of cos1..cos4 odd and positive, sin1 odd in 1..16383
};

template <class D>
struct Constants {
    Mul16By<D> cos1, cos2, cos3, cos4, sin2;
    hn::Vec<D> sin1, sin3;  // any
    Mul15By<D> rsqrt2;
    hn::Vec<D> odd_half_tie;  // -16384: a negative tie by an odd positive half
    hn::Vec<D> sin1_twice;    // 2 sin1, where it fits
    hn::Vec<D> lowest;        // -32768
};

template <class D>
Constants<D> prepare(D d, const DctConstants& k) {
    return {mul16_by(d, k.cos1), mul16_by(d, k.cos2), mul16_by(d, k.cos3), mul16_by(d, k.cos4),
            mul16_by(d, k.sin2), hn::Set(d, k.sin1),  hn::Set(d, k.sin3),  mul15_by(d, k.rsqrt2),
            hn::Set(d, int16_t{-16384}), hn::Set(d, static_cast<int16_t>(2 * k.sin1)), hn::Set(d, INT16_MIN)};
}

Form form_of(const DctConstants& k) {
    for (const int16_t c : {k.cos1, k.cos2, k.cos3, k.cos4, k.sin2}) {
        if (c % 2 != 0) return Form::general;
    }
    for (const int16_t c : {k.cos1, k.cos2, k.cos3, k.cos4}) {
        if (c <= 0 || c % 4 != 2) return Form::even;
    }
    if (k.sin1 <= 0 || k.sin1 > 16383 || k.sin1 % 2 == 0) return Form::even;
    return Form::odd_half;
}

// The least |a| for which a * b can be a tie of fix_mul15 by b: 2^(14-k)
// for b with k trailing zero bits (common/fixed_point_simd-inl.h); none
// for b = 0 or -32768.
int32_t least_tie(int16_t b) {
    if (b == 0 || b == INT16_MIN) return INT32_MAX;
    return int32_t{1} << (14 - std::countr_zero(static_cast<uint16_t>(b)));
}

// The most |fix_mul16(a, c)| for |a| <= a_max.
int32_t most_product16(int32_t a_max, int16_t c) { return (a_max * std::abs(int32_t{c}) + 32768) / 65536; }

// Whether, with the samples in the range, no product of the row pass by
// cos1..cos4 (fix_mul15 by the halves), sin2 (the same) or rsqrt2 meets a
// tie and no sum wraps. With the differences of two samples within w and
// the samples within m of zero, the butterfly's inputs to those products
// are: x0 - x7 and the like, within w, for cos1 and cos3; the sums of four,
// within 4m, for cos4; s07 - s34 and s16 - s25, within 2w, for cos2 and
// sin2; and t1 - t3, t2 - t4, within the sum of the products' bounds, for
// rsqrt2.
bool rows_meet_no_ties(const DctConstants& k, SampleRange range) {
    if (form_of(k) == Form::general) return false;
    const int32_t w = int32_t{range.highest} - range.lowest;
    const int32_t m = std::max(-int32_t{range.lowest}, int32_t{range.highest});
    if (w < 0 || 4 * m > 32767 || 2 * w > 32767) return false;
    const int32_t t = most_product16(w, k.cos1) + most_product16(w, k.sin1) + most_product16(w, k.cos3) +
                      most_product16(w, k.sin3);
    return w < least_tie(static_cast<int16_t>(k.cos1 / 2)) && w < least_tie(static_cast<int16_t>(k.cos3 / 2)) &&
           4 * m < least_tie(static_cast<int16_t>(k.cos4 / 2)) && 2 * w < least_tie(static_cast<int16_t>(k.cos2 / 2)) &&
           2 * w < least_tie(static_cast<int16_t>(k.sin2 / 2)) && t < least_tie(k.rsqrt2);
}

template <Form kForm, class D, class V = hn::Vec<D>>
HWY_INLINE V mul16(D d, const Mul16By<D>& c, V a) {
    if constexpr (kForm == Form::general) {
        return mul16_any(d, c.whole, a);
    } else {
        return mul15(d, c.half, a);
    }
}

// A product by cos1..cos4: in the odd-half form the tie test needs no mask.
template <Form kForm, class D, class V = hn::Vec<D>>
HWY_INLINE V mul16_cos(D d, const Constants<D>& k, const Mul16By<D>& c, V a) {
    if constexpr (kForm == Form::odd_half) {
        return hn::Add(hn::MulFixedPoint15(a, c.half.factor), hn::VecFromMask(hn::Eq(a, k.odd_half_tie)));
    } else {
        return mul16<kForm>(d, c, a);
    }
}

// A product by sin1: in the odd-half form one high product and the tie test.
template <Form kForm, class D, class V = hn::Vec<D>>
HWY_INLINE V mul16_sin1(D d, const Constants<D>& k, V a) {
    if constexpr (kForm == Form::odd_half) {
        // q + 1, or q where a = -32768 (the compare's -1 is left out there).
        const V rounded = hn::Sub(hn::MulHigh(a, k.sin1_twice), hn::VecFromMask(hn::Gt(a, k.lowest)));
        return hn::ShiftRight<1>(rounded);
    } else {
        return mul16_any(d, k.sin1, a);
    }
}

// The 8-point transform on every lane: x[k] is input k of each lane's transform.
// kNoTies (not in the general form): no product by cos1..cos4, sin2 or
// rsqrt2 meets a tie.
template <Form kForm, bool kNoTies = false, class D, class V = hn::Vec<D>>
HWY_INLINE void butterfly(D d, const Constants<D>& k, V x[8]) {
    static_assert(!kNoTies || kForm != Form::general);
    const auto cos_product = [&](const Mul16By<D>& c, V a) {
        if constexpr (kNoTies) return hn::MulFixedPoint15(a, c.half.factor);
        else return mul16_cos<kForm>(d, k, c, a);
    };
    const auto even_product = [&](const Mul16By<D>& c, V a) {
        if constexpr (kNoTies) return hn::MulFixedPoint15(a, c.half.factor);
        else return mul16<kForm>(d, c, a);
    };
    const auto rsqrt2_product = [&](V a) {
        if constexpr (kNoTies) return hn::MulFixedPoint15(a, k.rsqrt2.factor);
        else return mul15(d, k.rsqrt2, a);
    };
    const V s07 = hn::Add(x[0], x[7]), d07 = hn::Sub(x[0], x[7]);
    const V s16 = hn::Add(x[1], x[6]), d16 = hn::Sub(x[1], x[6]);
    const V s25 = hn::Add(x[2], x[5]), d25 = hn::Sub(x[2], x[5]);
    const V s34 = hn::Add(x[3], x[4]), d34 = hn::Sub(x[3], x[4]);

    const V t1 = hn::Add(cos_product(k.cos1, d07), mul16_sin1<kForm>(d, k, d34));
    const V t2 = hn::Sub(mul16_sin1<kForm>(d, k, d07), cos_product(k.cos1, d34));
    const V t3 = hn::Add(cos_product(k.cos3, d16), mul16_any(d, k.sin3, d25));
    const V t4 = hn::Sub(cos_product(k.cos3, d25), mul16_any(d, k.sin3, d16));
    const V t5 = rsqrt2_product(hn::Sub(t1, t3));
    const V t6 = rsqrt2_product(hn::Sub(t2, t4));

    const V t7 = cos_product(k.cos4, hn::Add(s07, s34));
    const V t8 = cos_product(k.cos4, hn::Add(s16, s25));
    const V e0 = hn::Sub(s07, s34);
    const V e1 = hn::Sub(s16, s25);

    x[0] = hn::Add(t7, t8);
    x[1] = hn::Add(t1, t3);
    x[2] = hn::Add(cos_product(k.cos2, e0), even_product(k.sin2, e1));
    x[3] = hn::Add(t5, t6);
    x[4] = hn::Sub(t7, t8);
    x[5] = hn::Sub(t5, t6);
    x[6] = hn::Sub(even_product(k.sin2, e0), cos_product(k.cos2, e1));
    x[7] = hn::Add(t2, t4);
}

#if HWY_TARGET == HWY_SCALAR

template <Form kForm>
void transform(Block* blocks, std::size_t count, const DctConstants& constants) {
    const hn::ScalableTag<int16_t> d;
    const auto k = prepare(d, constants);
    hn::Vec<decltype(d)> x[8];
    for (std::size_t n = 0; n < count; ++n) {
        int16_t* b = blocks[n].data();
        for (std::size_t pass = 0; pass < 2; ++pass) {
            const std::size_t step = pass == 0 ? 1 : 8;  // rows, then columns
            for (std::size_t line = 0; line < 8; ++line) {
                int16_t* start = b + (pass == 0 ? 8 * line : line);
                for (std::size_t i = 0; i < 8; ++i) x[i] = hn::LoadU(d, start + i * step);
                butterfly<kForm>(d, k, x);
                for (std::size_t i = 0; i < 8; ++i) hn::StoreU(x[i], d, start + i * step);
            }
        }
    }
}

template <Form kForm, bool /*kRowsNoTies: the scalar butterfly takes every product exactly*/>
void transform_quantize(const Block* samples, std::size_t count, const DctConstants& constants,
                        const QuantReciprocals* const* tables, std::size_t table_count, Block* zigzag) {
    const hn::ScalableTag<int16_t> d;
    for (std::size_t n = 0, t = 0; n < count; ++n, t = t + 1 == table_count ? 0 : t + 1) {
        Block coefficients = samples[n];
        transform<kForm>(&coefficients, 1, constants);
        int16_t natural[64];
        for (std::size_t i = 0; i < 64; ++i) {
            hn::StoreU(quantize_detail::quantized(d, hn::LoadU(d, coefficients.data() + i), *tables[t], i), d,
                       natural + i);
        }
        for (std::size_t z = 0; z < 64; ++z) zigzag[n][z] = natural[zigzag_to_natural[z]];
    }
}

#else

// Transposes the 8x8 matrix in each 128-bit part of the eight vectors.
template <class D, class V = hn::Vec<D>>
HWY_INLINE void transpose(D d, V v[8]) {
    const hn::RepartitionToWide<D> d32;
    const hn::RepartitionToWide<decltype(d32)> d64;
    using V32 = hn::Vec<decltype(d32)>;
    V32 t[8];
    for (std::size_t i = 0; i < 4; ++i) {
        t[2 * i] = hn::BitCast(d32, hn::InterleaveLower(d, v[2 * i], v[2 * i + 1]));
        t[2 * i + 1] = hn::BitCast(d32, hn::InterleaveUpper(d, v[2 * i], v[2 * i + 1]));
    }
    // t[2i]: columns 0..3 of rows 2i, 2i + 1 in pairs; t[2i + 1]: columns 4..7.
    hn::Vec<decltype(d64)> u[8];
    for (std::size_t half = 0; half < 2; ++half) {  // rows 0..3, rows 4..7
        const std::size_t r = 4 * half;
        for (std::size_t part = 0; part < 2; ++part) {  // columns 0..3, 4..7
            const V32 a = t[r + part];
            const V32 b = t[r + 2 + part];
            u[half * 4 + 2 * part] = hn::BitCast(d64, hn::InterleaveLower(d32, a, b));
            u[half * 4 + 2 * part + 1] = hn::BitCast(d64, hn::InterleaveUpper(d32, a, b));
        }
    }
    // u[4h + j]: columns 2j, 2j + 1 of rows 4h .. 4h + 3.
    for (std::size_t j = 0; j < 4; ++j) {
        v[2 * j] = hn::BitCast(d, hn::InterleaveLower(d64, u[j], u[4 + j]));
        v[2 * j + 1] = hn::BitCast(d, hn::InterleaveUpper(d64, u[j], u[4 + j]));
    }
}

// The rows of Lanes(d) / 8 blocks, one block per 128-bit part.
template <class D, class V = hn::Vec<D>>
HWY_INLINE void load_rows(D d, const Block* blocks, V v[8]) {
    if constexpr (hn::MaxLanes(d) == 8) {
        for (std::size_t r = 0; r < 8; ++r) v[r] = hn::LoadU(d, blocks[0].data() + 8 * r);
    } else {
        const hn::Half<D> dh;
        for (std::size_t r = 0; r < 8; ++r) {
            v[r] = hn::Combine(d, hn::LoadU(dh, blocks[1].data() + 8 * r), hn::LoadU(dh, blocks[0].data() + 8 * r));
        }
    }
}

template <class D, class V = hn::Vec<D>>
HWY_INLINE void store_rows(D d, const V v[8], Block* blocks) {
    if constexpr (hn::MaxLanes(d) == 8) {
        for (std::size_t r = 0; r < 8; ++r) hn::StoreU(v[r], d, blocks[0].data() + 8 * r);
    } else {
        const hn::Half<D> dh;
        for (std::size_t r = 0; r < 8; ++r) {
            hn::StoreU(hn::LowerHalf(dh, v[r]), dh, blocks[0].data() + 8 * r);
            hn::StoreU(hn::UpperHalf(dh, v[r]), dh, blocks[1].data() + 8 * r);
        }
    }
}

template <Form kForm, class D>
HWY_INLINE void transform_group(D d, const Constants<D>& k, Block* blocks) {
    hn::Vec<D> v[8];
    load_rows(d, blocks, v);
    transpose(d, v);
    butterfly<kForm>(d, k, v);
    transpose(d, v);
    butterfly<kForm>(d, k, v);
    store_rows(d, v, blocks);
}

template <Form kForm>
void transform(Block* blocks, std::size_t count, const DctConstants& constants) {
    // Two blocks at a time where vectors hold 16 lanes, one at a time else.
    const hn::CappedTag<int16_t, 16> d;
    const hn::CappedTag<int16_t, 8> d8;
    const auto k = prepare(d, constants);
    constexpr std::size_t per_group = hn::MaxLanes(d) / 8;
    std::size_t n = 0;
    for (; n + per_group <= count; n += per_group) transform_group<kForm>(d, k, blocks + n);
    if (n < count) {
        const auto k8 = prepare(d8, constants);
        for (; n < count; ++n) transform_group<kForm>(d8, k8, blocks + n);
    }
}

// Row r of a table for the blocks of a group: of a alone with 8 lanes, of a
// for the lower and b for the upper half with 16 (kShared: a and b are one).
template <bool kShared, class D, class T>
HWY_INLINE hn::Vec<D> table_row(D d, const std::array<T, 64>& a, const std::array<T, 64>& b, std::size_t r) {
    if constexpr (hn::MaxLanes(d) == 8) {
        return hn::LoadU(d, a.data() + 8 * r);
    } else if constexpr (kShared) {
        return hn::LoadDup128(d, a.data() + 8 * r);
    } else {
        const hn::Half<D> dh;
        return hn::Combine(d, hn::LoadU(dh, b.data() + 8 * r), hn::LoadU(dh, a.data() + 8 * r));
    }
}

// The blocks of a group transformed as transform_group does, then each row
// of coefficients quantized (a's table for the first block, b's for the
// second) and the rows reordered into zigzag order, still in registers.
template <Form kForm, bool kRowsNoTies, bool kShared, class D>
HWY_INLINE void transform_quantize_group(D d, const Constants<D>& k, const Block* samples, const QuantReciprocals& a,
                                         const QuantReciprocals& b, Block* zigzag) {
    const hn::RebindToUnsigned<D> du;
    hn::Vec<D> v[8];
    load_rows(d, samples, v);
    transpose(d, v);
    butterfly<kForm, kRowsNoTies>(d, k, v);
    transpose(d, v);
    butterfly<kForm>(d, k, v);
    for (std::size_t r = 0; r < 8; ++r) {
        v[r] = quantize_detail::quantized_lanes(d, v[r], table_row<kShared>(d, a.half, b.half, r),
                                                table_row<kShared>(du, a.multiplier, b.multiplier, r),
                                                table_row<kShared>(du, a.shift, b.shift, r));
    }
    hn::Vec<D> out[8];
    quantize_detail::reorder(d, v, out, std::make_index_sequence<quantize_detail::zigzag_shuffle_count>());
    store_rows(d, out, zigzag);
}

template <Form kForm, bool kRowsNoTies>
void transform_quantize(const Block* samples, std::size_t count, const DctConstants& constants,
                        const QuantReciprocals* const* tables, std::size_t table_count, Block* zigzag) {
    const hn::CappedTag<int16_t, 16> d;
    const hn::CappedTag<int16_t, 8> d8;
    const auto next = [table_count](std::size_t t) { return t + 1 == table_count ? 0 : t + 1; };
    std::size_t n = 0;
    std::size_t t = 0;  // n % table_count
    if constexpr (hn::MaxLanes(d) == 16) {
        const auto k = prepare(d, constants);
        for (; n + 2 <= count; n += 2) {
            const QuantReciprocals& a = *tables[t];
            t = next(t);
            const QuantReciprocals& b = *tables[t];
            t = next(t);
            if (&a == &b) {
                transform_quantize_group<kForm, kRowsNoTies, true>(d, k, samples + n, a, b, zigzag + n);
            } else {
                transform_quantize_group<kForm, kRowsNoTies, false>(d, k, samples + n, a, b, zigzag + n);
            }
        }
    }
    if (n < count) {
        const auto k8 = prepare(d8, constants);
        for (; n < count; ++n, t = next(t)) {
            transform_quantize_group<kForm, kRowsNoTies, true>(d8, k8, samples + n, *tables[t], *tables[t],
                                                               zigzag + n);
        }
    }
}

#endif

}  // namespace

// The form's kernel, without the row pass's tie corrections when no tie is
// in reach (the general form always makes them).
template <Form F>
void transform_quantize_form(bool no_ties, const Block* samples, std::size_t count, const DctConstants& constants,
                             const QuantReciprocals* const* tables, std::size_t table_count, Block* zigzag) {
    if constexpr (F != Form::general) {
        if (no_ties) return transform_quantize<F, true>(samples, count, constants, tables, table_count, zigzag);
    }
    transform_quantize<F, false>(samples, count, constants, tables, table_count, zigzag);
}

void FdctQuantizeBlocks(const Block* samples, std::size_t count, const DctConstants& constants, SampleRange range,
                        const QuantReciprocals* const* tables, std::size_t table_count, Block* zigzag) {
    const bool no_ties = rows_meet_no_ties(constants, range);
    switch (form_of(constants)) {
        case Form::general:
            transform_quantize_form<Form::general>(no_ties, samples, count, constants, tables, table_count, zigzag);
            break;
        case Form::even:
            transform_quantize_form<Form::even>(no_ties, samples, count, constants, tables, table_count, zigzag);
            break;
        case Form::odd_half:
            transform_quantize_form<Form::odd_half>(no_ties, samples, count, constants, tables, table_count, zigzag);
            break;
    }
}

void FdctBlocks(Block* blocks, std::size_t count, const DctConstants& constants) {
    switch (form_of(constants)) {
        case Form::general: transform<Form::general>(blocks, count, constants); break;
        case Form::even: transform<Form::even>(blocks, count, constants); break;
        case Form::odd_half: transform<Form::odd_half>(blocks, count, constants); break;
    }
}

}  // namespace zr::HWY_NAMESPACE
HWY_AFTER_NAMESPACE();

#if HWY_ONCE
#include "pixel/fdct_kernels.h"

namespace zr {

HWY_EXPORT(FdctBlocks);
HWY_EXPORT(FdctQuantizeBlocks);

void fdct_blocks(std::span<Block> blocks, const DctConstants& constants) {
    HWY_DYNAMIC_DISPATCH(FdctBlocks)(blocks.data(), blocks.size(), constants);
}

void fdct_quantize_blocks(std::span<const Block> samples, const DctConstants& constants, SampleRange range,
                          std::span<const QuantReciprocals* const> tables, std::span<Block> zigzag) {
    HWY_DYNAMIC_DISPATCH(FdctQuantizeBlocks)(samples.data(), samples.size(), constants, range, tables.data(),
                                             tables.size(), zigzag.data());
}

}  // namespace zr
#endif
