// The block encoder, compiled once per SIMD target for its non-zero mask
// and the categories of dense blocks found in lanes.
// The walk over a block: the DC difference, then for each
// non-zero coefficient (the mask's next set bit) the runs of sixteen zeros
// before it and its run/category symbol, then end-of-block unless the last
// coefficient is not zero. A symbol's code and its additional bits go into
// the packer as one put; for an AC value both come from the table's value
// codes, prepared above their category, so one lookup gives the code and
// the length and an XOR with the value puts its bits in below.
#undef HWY_TARGET_INCLUDE
#define HWY_TARGET_INCLUDE "entropy/block_encoder.cpp"
#include <hwy/foreach_target.h>  // IWYU pragma: keep

#include <hwy/highway.h>

#include <algorithm>
#include <array>
#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "common/fixed_point.h"
#include "entropy/block_encoder.h"
#include "entropy/coded_words.h"
#include "entropy/coefficient_scan-inl.h"

HWY_BEFORE_NAMESPACE();
namespace zr::HWY_NAMESPACE {
namespace {

constexpr uint8_t end_of_block = 0x00;
constexpr uint8_t sixteen_zeros = 0xF0;
// Their places in the value tables.
constexpr std::size_t end_of_block_value = value_index(0, 0, false);
constexpr std::size_t sixteen_zeros_value = value_index(0, 15, false);

struct Magnitude32 {
    int size;
    uint32_t bits;
};

// std::bit_width of x < 2^31 without a branch on zero: the targets below
// the ones with lzcnt take bit_width from bsr, which zero leaves undefined,
// and 2x + 1 is never zero. Written as an XOR, which is what bsr gives.
HWY_INLINE int width_of(unsigned x) { return __builtin_clz(2 * x + 1) ^ 31; }

// magnitude_category, with the sign's -1 taken from a shift.
HWY_INLINE Magnitude32 magnitude_of(int16_t v) {
    const int x = v;
    const int size = width_of(static_cast<unsigned>(x < 0 ? -x : x));
    return {size, static_cast<uint32_t>(x + (x >> 31)) & ((1u << size) - 1)};
}

// Visits the symbols of one block: dc(symbol, magnitude) once, then
// ac(symbol, magnitude) per non-zero coefficient (ac_magnitude(k) gives
// coefficient k's), zero_run() per run of sixteen zeros, end() for
// end-of-block.
template <class Visitor, class AcMagnitude>
HWY_INLINE void walk_block(const Block& z, uint64_t nonzero, int16_t& predictor, Visitor& visit,
                           AcMagnitude ac_magnitude) {
    const int16_t difference = i16(z[0] - predictor);
    predictor = z[0];
    // A zero difference has category 0 and no bits.
    const Magnitude32 m = magnitude_of(difference);
    visit.dc(static_cast<uint8_t>(m.size), m);
    uint64_t rest = nonzero & ~uint64_t{1};
    int last = 0;
    while (rest != 0) {
        const int k = std::countr_zero(rest);
        rest &= rest - 1;
        int run = k - last - 1;
        for (; run >= 16; run -= 16) visit.zero_run();
        const Magnitude32 m = ac_magnitude(static_cast<std::size_t>(k));
        visit.ac(static_cast<uint8_t>(run * 16 + m.size), m);
        last = k;
    }
    if (last != 63) visit.end();
}

// The walk with each magnitude found when its coefficient is reached.
template <class Visitor>
HWY_INLINE void walk_block(const Block& z, uint64_t nonzero, int16_t& predictor, Visitor& visit) {
    walk_block(z, nonzero, predictor, visit, [&z](std::size_t k) { return magnitude_of(z[k]); });
}

// Unstuffed bits a byte at a time, for a band's segment: the pending bits
// are the low `count` bits of `bits` (those above are stale), each put
// shifts its bits in below them and stores the pending bits, top-aligned,
// as a whole word, then moves on by the bytes they complete, so no put
// branches on a full word and none shifts finished bytes out. A put takes
// 0 to 57 bits, so with fewer than 8 pending the word holds them all. The counts are 64-bit so that no put
// widens one.
struct SegmentPacker {
    uint64_t bits = 0;
    uint64_t count = 0;  // 0..7 between puts
    uint8_t* next = nullptr;

    HWY_INLINE void put(uint64_t code, uint64_t size) {
        bits = (bits << size) | code;
        const uint64_t filled = count + size;  // 0..64
        const uint64_t be = big_endian(bits << ((0 - filled) & 63));  // << 64 - filled
        std::memcpy(next, &be, sizeof be);
        next += filled >> 3;
        count = filled & 7;
    }
};

// A block's values in SIMD lanes for the dense blocks: each one's index of
// the value tables with no zero run (value_index(category, 0, v < 0)) plus
// its position k, so that less the position after the value before it
// leaves the index with the run; and the value itself, less one when
// negative, whose low category bits are its additional bits and the bits
// above them the sign's. Position 64 is past the last value: less any
// position after one it indexes the entries of no bits.
struct BlockLanes {
    std::array<uint16_t, 65> index_plus_position;
    std::array<int16_t, 65> adjusted;
};

// Categories from the float exponent, two 16-bit values per 32-bit lane: the
// low one alone converts with exponent 126 + its bit width, the high one in
// place (times 2^16) with 142 + its width, and zero to exponent 0. Both
// exponents land in their own half, and one saturating subtraction per half
// leaves the widths.
HWY_INLINE void scan_lanes(const Block& z, BlockLanes& out) {
#if HWY_TARGET == HWY_SCALAR
    for (std::size_t k = 0; k < 64; ++k) {
        const int v = z[k];
        const auto size = static_cast<uint32_t>(std::bit_width(static_cast<unsigned>(v < 0 ? -v : v)));
        out.index_plus_position[k] = static_cast<uint16_t>(value_index(size, 0, v < 0) + k);
        out.adjusted[k] = static_cast<int16_t>(v + (v >> 31));
    }
#else
    const hn::ScalableTag<int16_t> d16;
    const hn::RebindToUnsigned<decltype(d16)> du16;
    const hn::Repartition<int32_t, decltype(d16)> d32;
    const hn::Repartition<float, decltype(d16)> df;
    const auto low_half = hn::Set(d32, 0xFFFF);
    const auto high_half = hn::Set(d32, static_cast<int32_t>(0xFFFF0000u));
    const auto exponent_field = hn::Set(d32, 0x7F800000);
    const auto bias = hn::BitCast(du16, hn::Set(d32, (142 << 16) | 126));
    const auto negative_half = hn::Set(du16, static_cast<uint16_t>(value_index(0, 0, true)));
    static_assert(value_index(1, 0, false) == 1 << 4);
    auto position = hn::Iota(du16, 0);
    const auto step = hn::Set(du16, static_cast<uint16_t>(hn::Lanes(du16)));
    for (std::size_t k = 0; k < 64; k += hn::Lanes(d16)) {
        const auto v = hn::LoadU(d16, z.data() + k);
        const auto sign = hn::ShiftRight<15>(v);
        hn::StoreU(hn::Add(v, sign), d16, out.adjusted.data() + k);
        const auto a = hn::BitCast(d32, hn::Abs(v));
        const auto low = hn::BitCast(d32, hn::ConvertTo(df, hn::And(a, low_half)));
        const auto high = hn::BitCast(d32, hn::ConvertTo(df, hn::And(a, high_half)));
        const auto exponents = hn::Or(hn::ShiftRight<23>(low), hn::ShiftRight<7>(hn::And(high, exponent_field)));
        const auto size = hn::SaturatedSub(hn::BitCast(du16, exponents), bias);
        const auto index = hn::Or(hn::ShiftLeft<4>(size), hn::And(hn::BitCast(du16, sign), negative_half));
        hn::StoreU(hn::Add(index, position), du16, out.index_plus_position.data() + k);
        position = hn::Add(position, step);
    }
#endif
    out.index_plus_position[64] = static_cast<uint16_t>(no_value_index + 64);
    out.adjusted[64] = 0;
}

// Blocks with more non-zero coefficients than this have their categories
// found in SIMD lanes first; fewer are cheaper one by one.
constexpr int lanes_from = 6;

// A code and its length in bits, to be put.
struct Put {
    uint64_t code;
    uint64_t size;
};

// The DC difference of a block from its predictor, which then holds the
// block's DC: its category's code and its additional bits.
HWY_INLINE Put dc_put(const Block& z, int16_t& predictor, const SymbolCodes& dc) {
    const int16_t difference = i16(z[0] - predictor);
    predictor = z[0];
    // A zero difference has category 0 and no bits.
    const Magnitude32 m = magnitude_of(difference);
    const auto symbol = static_cast<uint8_t>(m.size);
    return {(uint64_t{dc.code[symbol]} << m.size) | m.bits, uint64_t{dc.size[symbol]} + static_cast<uint64_t>(m.size)};
}

// One block onto the packer: the DC difference by the general put, each AC
// value's code and additional bits as one put from the value tables
// (index_of(k) gives coefficient k's index with no zero run, adjusted_of(k)
// the value less one when negative, sign-extended).
template <class IndexOf, class AdjustedOf>
HWY_INLINE void encode_block(const Block& z, uint64_t nonzero, int16_t& predictor, const SymbolCodes& dc,
                             const SymbolCodes& ac, SegmentPacker& packer, IndexOf index_of,
                             AdjustedOf adjusted_of) {
    const Put difference = dc_put(z, predictor, dc);
    // The AC values still to code; after: the position after the last one
    // coded, where the next one's zero run starts. Each value's position
    // comes from the mask with its lowest bit cleared, so that no step waits
    // on the one before for more than that.
    uint64_t rest = nonzero & ~uint64_t{1};
    if (rest == 0) {
        // No AC value: the difference and end-of-block at one put, of at
        // most 32 + 16 bits.
        const uint64_t end_size = ac.value_size[end_of_block_value];
        packer.put((difference.code << end_size) | ac.value_code[end_of_block_value], difference.size + end_size);
        return;
    }
    packer.put(difference.code, difference.size);
    std::size_t after = 1;
    do {
        const auto k = static_cast<std::size_t>(std::countr_zero(rest));
        rest &= rest - 1;
        std::size_t run = k - after;
        after = k + 1;
        for (; run >= 16; run -= 16) packer.put(ac.value_code[sixteen_zeros_value], ac.value_size[sixteen_zeros_value]);
        const std::size_t s = index_of(k) + run;
        packer.put(ac.value_code[s] ^ adjusted_of(k), ac.value_size[s]);
    } while (rest != 0);
    if (after != 64) packer.put(ac.value_code[end_of_block_value], ac.value_size[end_of_block_value]);
}

// Some non-zero AC value has sixteen zeros or more before it: a position k
// where none of the sixteen before it (the DC's counted as set) is set.
HWY_INLINE bool has_long_run(uint64_t nonzero) {
    uint64_t before = nonzero | 1;  // bit i: one of bits i - 15 .. i is set
    before |= before << 1;
    before |= before << 2;
    before |= before << 4;
    before |= before << 8;
    return (nonzero & ~(before << 1) & ~uint64_t{1}) != 0;
}

// encode_block for a dense block with no run of sixteen zeros, from its
// lanes, two AC values at a put: the second of the last pair is the one
// past the last, of no bits, when the values are odd in number.
HWY_INLINE void encode_block_in_pairs(const Block& z, uint64_t nonzero, int16_t& predictor, const SymbolCodes& dc,
                                      const SymbolCodes& ac, SegmentPacker& packer, const BlockLanes& lanes) {
    const Put difference = dc_put(z, predictor, dc);
    packer.put(difference.code, difference.size);
    uint64_t rest = nonzero & ~uint64_t{1};
    std::size_t after = 1;
    while (rest != 0) {
        const auto first = static_cast<std::size_t>(std::countr_zero(rest));
        rest &= rest - 1;
        const auto second = static_cast<std::size_t>(std::countr_zero(rest));  // 64 when none is left
        rest &= rest - 1;
        const std::size_t s1 = lanes.index_plus_position[first] - after;
        const std::size_t s2 = lanes.index_plus_position[second] - (first + 1);
        after = second + 1;
        const uint64_t code1 = ac.value_code[s1] ^ static_cast<uint32_t>(int32_t{lanes.adjusted[first]});
        const uint64_t code2 = ac.value_code[s2] ^ static_cast<uint32_t>(int32_t{lanes.adjusted[second]});
        const uint64_t size1 = ac.value_size[s1];
        const uint64_t size2 = ac.value_size[s2];
        // Each is at most 31 bits: two of the longest codes do not fit one put.
        if (size1 + size2 <= 57) {
            packer.put((code1 << size2) | code2, size1 + size2);
        } else {
            packer.put(code1, size1);
            packer.put(code2, size2);
        }
    }
    if ((nonzero >> 63) == 0) packer.put(ac.value_code[end_of_block_value], ac.value_size[end_of_block_value]);
}

struct Counter {
    SymbolCounts& dc_freq;
    SymbolCounts& ac_freq;

    HWY_INLINE void dc(uint8_t s, const Magnitude32&) { ++dc_freq[s]; }
    HWY_INLINE void ac(uint8_t s, const Magnitude32&) { ++ac_freq[s]; }
    HWY_INLINE void zero_run() { ++ac_freq[sixteen_zeros]; }
    HWY_INLINE void end() { ++ac_freq[end_of_block]; }
};

// One block by the walk that suits it: dense ones from their lanes, in
// pairs unless a long zero run comes in the way, sparse ones a value at a
// time.
HWY_INLINE void encode_one_block(const Block& z, const BlockEncoding& c, SegmentPacker& packer) {
    const uint64_t nonzero = nonzero_mask(z);
    if (std::popcount(nonzero) > lanes_from) {
        BlockLanes lanes;
        scan_lanes(z, lanes);
        if (!has_long_run(nonzero)) {
            encode_block_in_pairs(z, nonzero, *c.dc_predictor, *c.dc, *c.ac, packer, lanes);
        } else {
            encode_block(
                z, nonzero, *c.dc_predictor, *c.dc, *c.ac, packer,
                [&lanes](std::size_t k) { return std::size_t{lanes.index_plus_position[k]} - k; },
                [&lanes](std::size_t k) { return static_cast<uint32_t>(int32_t{lanes.adjusted[k]}); });
        }
    } else {
        encode_block(
            z, nonzero, *c.dc_predictor, *c.dc, *c.ac, packer,
            [&z](std::size_t k) {
                const int v = z[k];
                const auto size = static_cast<uint32_t>(width_of(static_cast<unsigned>(v < 0 ? -v : v)));
                return value_index(size, 0, v < 0);
            },
            [&z](std::size_t k) {
                const int v = z[k];
                return static_cast<uint32_t>(v + (v >> 31));
            });
    }
}

// The blocks the coder makes room for at a time: fewer than the growth's.
constexpr std::size_t blocks_per_room = 32;
static_assert(blocks_per_room * max_block_bytes <= segment_growth);

// Room for the next `blocks` blocks' bytes after the first `length`, grown
// for many blocks at a time.
template <class Bytes>
HWY_INLINE void make_room_for_blocks(Bytes& out, std::size_t length, std::size_t blocks) {
    if (out.size() - length < blocks * max_block_bytes) out.resize(std::max(2 * out.size(), length + segment_growth));
}

void encode_unstuffed(const Block* zigzag, std::size_t count, const BlockEncoding* coding, std::size_t coding_count,
                      BitSegment& segment) {
    auto& out = segment.bytes;
    std::size_t length = out.size();
    // The segment's whole pending bytes go out first, as they would have.
    SegmentPacker packer{segment.tail.bits, static_cast<uint64_t>(64 - segment.tail.free), nullptr};
    out.resize(length + segment_start_room);
    packer.next = out.data() + length;
    for (; packer.count >= 8; packer.count -= 8) *packer.next++ = static_cast<uint8_t>(packer.bits >> (packer.count - 8));
    const uint8_t* room_end = out.data() + out.size();
    for (std::size_t n = 0, b = 0; n < count;) {
        // Room for a few blocks at a time, so that the blocks' loop calls
        // nothing and keeps its constants in registers.
        const std::size_t end = std::min(count, n + blocks_per_room);
        if (static_cast<std::size_t>(room_end - packer.next) < (end - n) * max_block_bytes) {
            length = static_cast<std::size_t>(packer.next - out.data());
            make_room_for_blocks(out, length, end - n);
            packer.next = out.data() + length;
            room_end = out.data() + out.size();
        }
        for (; n < end; ++n, b = b + 1 == coding_count ? 0 : b + 1) encode_one_block(zigzag[n], coding[b], packer);
    }
    out.resize(static_cast<std::size_t>(packer.next - out.data()));
    segment.tail = packer.count == 0 ? PendingBits{} : PendingBits{packer.bits, 64 - static_cast<int>(packer.count)};
}

}  // namespace

void EncodeSegment(const Block* zigzag, std::size_t count, const BlockEncoding* coding, std::size_t coding_count,
                   BitSegment& segment) {
    encode_unstuffed(zigzag, count, coding, coding_count, segment);
}

void CountBlockSymbols(const Block* zigzag, std::size_t count, const BlockCounting* counting,
                       std::size_t counting_count) {
    for (std::size_t n = 0, b = 0; n < count; ++n, b = b + 1 == counting_count ? 0 : b + 1) {
        const BlockCounting& c = counting[b];
        Counter counter{*c.dc_freq, *c.ac_freq};
        walk_block(zigzag[n], nonzero_mask(zigzag[n]), *c.dc_predictor, counter);
    }
}

}  // namespace zr::HWY_NAMESPACE
HWY_AFTER_NAMESPACE();

#if HWY_ONCE
namespace zr {

HWY_EXPORT(EncodeSegment);
HWY_EXPORT(CountBlockSymbols);

void encode_segment(std::span<const Block> zigzag, std::span<const BlockEncoding> coding, BitSegment& segment) {
    HWY_DYNAMIC_DISPATCH(EncodeSegment)(zigzag.data(), zigzag.size(), coding.data(), coding.size(), segment);
}

uint64_t close_segment(BitSegment& segment) {
    const int tail = 64 - segment.tail.free;
    const uint64_t bits = 8 * uint64_t{segment.bytes.size()} + static_cast<uint64_t>(tail);
    // The tail's bits from the top of one more byte or two.
    for (int left = tail; left > 0; left -= 8) {
        const int take = left >= 8 ? 8 : left;
        segment.bytes.push_back(static_cast<uint8_t>(((segment.tail.bits >> (left - take)) & ((1u << take) - 1)) << (8 - take)));
    }
    segment.tail = PendingBits{};
    return bits;
}

void count_block_symbols(std::span<const Block> zigzag, std::span<const BlockCounting> counting) {
    HWY_DYNAMIC_DISPATCH(CountBlockSymbols)(zigzag.data(), zigzag.size(), counting.data(), counting.size());
}

}  // namespace zr
#endif
