// The block encoder, compiled once per SIMD target for its non-zero mask.
// The walk over a block: the DC difference, then for each
// non-zero coefficient (the mask's next set bit) the runs of sixteen zeros
// before it and its run/category symbol, then end-of-block unless the last
// coefficient is not zero. A symbol's code and its additional bits go into
// the packer as one put.
#undef HWY_TARGET_INCLUDE
#define HWY_TARGET_INCLUDE "entropy/block_encoder.cpp"
#include <hwy/foreach_target.h>  // IWYU pragma: keep

#include <hwy/highway.h>

#include <algorithm>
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

struct Magnitude32 {
    int size;
    uint32_t bits;
};

// magnitude_category, with the sign's -1 taken from a shift.
HWY_INLINE Magnitude32 magnitude_of(int16_t v) {
    const int x = v;
    const int size = std::bit_width(static_cast<unsigned>(x < 0 ? -x : x));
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
    if (difference == 0) {
        visit.dc(0, Magnitude32{0, 0});
    } else {
        const Magnitude32 m = magnitude_of(difference);
        visit.dc(static_cast<uint8_t>(m.size), m);
    }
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
// sit at the top of `bits`, and every put stores the whole word and moves on
// by the bytes it completed, so no put branches on a full word. A put takes
// 1 to 31 bits (every symbol's code has at least one), so with fewer than 8
// pending the word never overflows.
struct SegmentPacker {
    uint64_t bits = 0;
    int count = 0;  // 0..7 between puts
    uint8_t* next = nullptr;

    HWY_INLINE void put(uint64_t code, int size) {
        bits |= code << (64 - count - size);
        count += size;
        const uint64_t be = big_endian(bits);
        std::memcpy(next, &be, sizeof be);
        next += count >> 3;
        bits <<= count & ~7;
        count &= 7;
    }
};

// Blocks with more non-zero coefficients than this have their categories
// and additional bits found in SIMD lanes first; fewer are cheaper one by one.
constexpr int lanes_from = 12;

// The walk with every coefficient's category and additional bits found in
// SIMD lanes first.
template <class Visitor>
HWY_INLINE void walk_scanned_block(const Block& z, uint64_t nonzero, int16_t& predictor, Visitor& visit) {
    BlockScan scan;
    scan_magnitudes(z, scan);
    walk_block(z, nonzero, predictor, visit, [&scan](std::size_t k) { return Magnitude32{scan.size[k], scan.bits[k]}; });
}

template <class Packer>
struct Coder {
    Packer& packer;
    const SymbolCodes& dc_table;
    const SymbolCodes& ac_table;

    HWY_INLINE void put_symbol(const SymbolCodes& t, uint8_t s, const Magnitude32& m) {
        packer.put((uint64_t{t.code[s]} << m.size) | m.bits, t.size[s] + m.size);
    }
    HWY_INLINE void dc(uint8_t s, const Magnitude32& m) { put_symbol(dc_table, s, m); }
    HWY_INLINE void ac(uint8_t s, const Magnitude32& m) { put_symbol(ac_table, s, m); }
    HWY_INLINE void zero_run() { packer.put(ac_table.code[sixteen_zeros], ac_table.size[sixteen_zeros]); }
    HWY_INLINE void end() { packer.put(ac_table.code[end_of_block], ac_table.size[end_of_block]); }
};

struct Counter {
    SymbolCounts& dc_freq;
    SymbolCounts& ac_freq;

    HWY_INLINE void dc(uint8_t s, const Magnitude32&) { ++dc_freq[s]; }
    HWY_INLINE void ac(uint8_t s, const Magnitude32&) { ++ac_freq[s]; }
    HWY_INLINE void zero_run() { ++ac_freq[sixteen_zeros]; }
    HWY_INLINE void end() { ++ac_freq[end_of_block]; }
};

// Room for the next block's bytes after the first `length`, grown for many
// blocks at a time.
template <class Bytes>
HWY_INLINE void make_room_for_block(Bytes& out, std::size_t length) {
    if (out.size() - length < max_block_bytes) out.resize(std::max(2 * out.size(), length + segment_growth));
}

void encode_unstuffed(const Block* zigzag, std::size_t count, const BlockEncoding* coding, std::size_t coding_count,
                      BitSegment& segment) {
    auto& out = segment.bytes;
    std::size_t length = out.size();
    // The segment's whole pending bytes go out first, as they would have.
    const int pending = 64 - segment.tail.free;
    SegmentPacker packer{pending == 0 ? 0 : segment.tail.bits << segment.tail.free, pending, nullptr};
    out.resize(length + segment_start_room);
    packer.next = out.data() + length;
    for (; packer.count >= 8; packer.count -= 8, packer.bits <<= 8) *packer.next++ = static_cast<uint8_t>(packer.bits >> 56);
    length = static_cast<std::size_t>(packer.next - out.data());
    for (std::size_t n = 0, b = 0; n < count; ++n, b = b + 1 == coding_count ? 0 : b + 1) {
        make_room_for_block(out, length);
        const BlockEncoding& c = coding[b];
        packer.next = out.data() + length;
        Coder<SegmentPacker> coder{packer, *c.dc, *c.ac};
        const uint64_t nonzero = nonzero_mask(zigzag[n]);
        if (std::popcount(nonzero) > lanes_from) {
            walk_scanned_block(zigzag[n], nonzero, *c.dc_predictor, coder);
        } else {
            walk_block(zigzag[n], nonzero, *c.dc_predictor, coder);
        }
        length = static_cast<std::size_t>(packer.next - out.data());
    }
    out.resize(length);
    segment.tail = packer.count == 0 ? PendingBits{}
                                     : PendingBits{packer.bits >> (64 - packer.count), 64 - packer.count};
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
