// Joining bit segments into stuffed bytes. Most bytes need no stuffing, so
// the bytes go a vector of words at a time, compiled once per SIMD target,
// with one look for 0xFF per vector, and eight at a time where one is found.
// The join through the output buffer joins a piece at a time into memory of
// its own and copies it on, so that the buffer is written at the same bytes.
#undef HWY_TARGET_INCLUDE
#define HWY_TARGET_INCLUDE "entropy/coded_output.cpp"
#include <hwy/foreach_target.h>  // IWYU pragma: keep

#include <hwy/highway.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "entropy/coded_output.h"
#include "entropy/coded_words.h"

#ifndef ZR_ENTROPY_CODED_OUTPUT_WORDS_
#define ZR_ENTROPY_CODED_OUTPUT_WORDS_
namespace zr {
namespace {

// Eight bytes as one big-endian word, and back.
inline uint64_t load_big_endian(const uint8_t* p) {
    uint64_t w;
    std::memcpy(&w, p, sizeof w);
    return big_endian(w);
}

inline void store_big_endian(uint8_t* p, uint64_t w) {
    w = big_endian(w);
    std::memcpy(p, &w, sizeof w);
}

// Input words [from, to) joined after `shift` pending bits (`carry`, the
// word before's low bits), 0xFF bytes stuffed, from dest[fill] on.
inline void join_words_one_by_one(uint8_t* dest, std::size_t& fill, const uint8_t* bytes, uint64_t from, uint64_t to,
                                  int shift, uint64_t& carry) {
    // Shifting by 64 - shift in two steps keeps shift == 0 defined: carry is 0 then.
    const int high = 63 - shift;
    const uint64_t low_mask = (uint64_t{1} << shift) - 1;
    for (uint64_t done = from; done < to; ++done) {
        const uint64_t w = load_big_endian(bytes + 8 * done);
        const uint64_t word = ((carry << 1) << high) | (w >> shift);
        carry = w & low_mask;
        if (!has_ff_byte(word)) {
            store_big_endian(dest + fill, word);
            fill += 8;
            continue;
        }
        for (int at = 56; at >= 0; at -= 8) {
            const auto byte = static_cast<uint8_t>(word >> at);
            dest[fill++] = byte;
            if (byte == 0xFF) dest[fill++] = 0x00;
        }
    }
}

}  // namespace
}  // namespace zr
#endif

HWY_BEFORE_NAMESPACE();
namespace zr::HWY_NAMESPACE {
namespace hn = hwy::HWY_NAMESPACE;

// Whole input words joined after `shift` pending bits (`carry`), 0xFF bytes
// stuffed: the first one by one, since the bits before it are the carry's,
// then a vector at a time, each word's shifted bits ORed below the word
// before's, a vector with a 0xFF byte one by one again.
void JoinWords(uint8_t* dest, std::size_t& fill, const uint8_t* bytes, uint64_t words, int shift, uint64_t& carry) {
    uint64_t done = std::min<uint64_t>(words, 1);
    join_words_one_by_one(dest, fill, bytes, 0, done, shift, carry);
#if HWY_TARGET != HWY_SCALAR
    const hn::ScalableTag<uint64_t> d64;
    const hn::Repartition<uint8_t, decltype(d64)> d8;
    const std::size_t lanes = hn::Lanes(d64);
    // Each word's bytes the other way round, within its lane.
    alignas(16) static constexpr uint8_t swap_bytes[16] = {7, 6, 5, 4, 3, 2, 1, 0, 15, 14, 13, 12, 11, 10, 9, 8};
    const auto swap = hn::LoadDup128(d8, swap_bytes);
    const auto ff = hn::Set(d8, 0xFF);
    const int high = 63 - shift;
    if (done + lanes <= words) {
        for (; done + lanes <= words; done += lanes) {
            const uint8_t* at = bytes + 8 * done;
            const auto before = hn::BitCast(d64, hn::TableLookupBytes(hn::LoadU(d8, at - 8), swap));
            const auto own = hn::BitCast(d64, hn::TableLookupBytes(hn::LoadU(d8, at), swap));
            const auto word = hn::Or(hn::ShiftLeftSame(hn::ShiftLeft<1>(before), high), hn::ShiftRightSame(own, shift));
            const auto out = hn::TableLookupBytes(hn::BitCast(d8, word), swap);
            if (hn::AllFalse(d8, hn::Eq(out, ff))) {
                hn::StoreU(out, d8, dest + fill);
                fill += 8 * lanes;
            } else {
                uint64_t word_carry = load_big_endian(at - 8);
                join_words_one_by_one(dest, fill, bytes, done, done + lanes, shift, word_carry);
            }
        }
        carry = load_big_endian(bytes + 8 * (done - 1)) & ((uint64_t{1} << shift) - 1);
    }
#endif
    join_words_one_by_one(dest, fill, bytes, done, words, shift, carry);
}

}  // namespace zr::HWY_NAMESPACE
HWY_AFTER_NAMESPACE();

#if HWY_ONCE
namespace zr {

HWY_EXPORT(JoinWords);

namespace {

inline void put_coded(StuffedBytes& joined, uint8_t b) {
    joined.data[joined.fill++] = b;
    if (b == 0xFF) joined.data[joined.fill++] = 0x00;
}

// Whole input words joined after `shift` pending bits (`carry`), 0xFF bytes
// stuffed. The fill is kept in a local here: the byte stores could alias it.
inline void join_words(StuffedBytes& joined, const uint8_t* bytes, uint64_t words, int shift, uint64_t& carry) {
    std::size_t fill = joined.fill;
    HWY_DYNAMIC_DISPATCH(JoinWords)(joined.data, fill, bytes, words, shift, carry);
    joined.fill = fill;
}

// Bit `at` of bytes, most significant first.
inline unsigned bit_at(const uint8_t* bytes, uint64_t at) { return (bytes[at / 8] >> (7 - at % 8)) & 1u; }

// The pieces the join through the output buffer takes at a time.
constexpr uint64_t piece_bytes = 4096;
using Piece = std::array<uint8_t, stuffed_room(8 * piece_bytes)>;

bool put_joined(CodedOutput& coded, const StuffedBytes& joined) {
    coded.pending = joined.tail.pending;
    coded.pending_bits = joined.tail.pending_bits;
    if (put_bytes(*coded.out, joined.data, joined.fill)) return true;
    coded.write_error = errno != 0 ? errno : EIO;
    return false;
}

}  // namespace

void stuff_bits(StuffedBytes& joined, const uint8_t* bytes, uint64_t bits) {
    const uint64_t whole = bits / 8;
    const int shift = joined.tail.pending_bits;
    // Each input byte completes the pending byte and leaves its low `shift`
    // bits pending: eight at a time, then the rest one by one.
    uint64_t carry = joined.tail.pending;
    join_words(joined, bytes, whole / 8, shift, carry);
    for (uint64_t i = whole / 8 * 8; i < whole; ++i) {
        const unsigned b = bytes[i];
        const unsigned byte = shift == 0 ? b : static_cast<unsigned>((carry << (8 - shift)) | (b >> shift));
        put_coded(joined, static_cast<uint8_t>(byte));
        carry = shift == 0 ? 0 : b & ((1u << shift) - 1);
    }
    joined.tail.pending = static_cast<uint8_t>(carry);
    const int rest = static_cast<int>(bits % 8);
    if (rest == 0) return;
    // The last, partial byte: its top `rest` bits.
    const unsigned tail = static_cast<unsigned>(bytes[whole]) >> (8 - rest);
    const int total = joined.tail.pending_bits + rest;
    const unsigned both = (static_cast<unsigned>(joined.tail.pending) << rest) | tail;
    if (total >= 8) {
        const int left = total - 8;
        put_coded(joined, static_cast<uint8_t>(both >> left));
        joined.tail = {static_cast<uint8_t>(both & ((1u << left) - 1)), left};
    } else {
        joined.tail = {static_cast<uint8_t>(both), total};
    }
}

void stuff_pad(StuffedBytes& joined) {
    if (joined.tail.pending_bits == 0) return;
    const int fill = 8 - joined.tail.pending_bits;
    const auto b = static_cast<uint8_t>((joined.tail.pending << fill) | ((1u << fill) - 1));
    joined.tail = CodeTail{};
    put_coded(joined, b);
}

void stuff_marker(StuffedBytes& joined, uint16_t marker) {
    joined.data[joined.fill++] = static_cast<uint8_t>(marker >> 8);
    joined.data[joined.fill++] = static_cast<uint8_t>(marker);
}

CodeTail tail_after(CodeTail tail, const uint8_t* bytes, uint64_t bits) {
    const auto count = static_cast<int>((static_cast<uint64_t>(tail.pending_bits) + bits) % 8);
    // The last `count` bits: those of bytes, and of the old tail before them
    // when bytes has fewer.
    unsigned value = 0;
    const auto own = static_cast<int>(std::min<uint64_t>(bits, static_cast<uint64_t>(count)));
    const int old = count - own;
    if (old > 0) value = tail.pending & ((1u << old) - 1);
    for (uint64_t at = bits - static_cast<uint64_t>(own); at < bits; ++at) value = (value << 1) | bit_at(bytes, at);
    return {static_cast<uint8_t>(value), count};
}

bool append_bits(CodedOutput& coded, const uint8_t* bytes, uint64_t bits) {
    if (coded.write_error != 0) return false;
    Piece piece;
    for (uint64_t at = 0;;) {
        const uint64_t take = std::min(bits - at, 8 * piece_bytes);
        StuffedBytes joined{piece.data(), 0, {coded.pending, coded.pending_bits}};
        stuff_bits(joined, bytes + at / 8, take);
        if (!put_joined(coded, joined)) return false;
        at += take;
        if (at == bits) return true;
    }
}

bool pad_to_byte(CodedOutput& coded) {
    if (coded.write_error != 0) return false;
    std::array<uint8_t, 2> bytes{};
    StuffedBytes joined{bytes.data(), 0, {coded.pending, coded.pending_bits}};
    stuff_pad(joined);
    return put_joined(coded, joined);
}

bool put_marker(CodedOutput& coded, uint16_t marker) {
    if (coded.write_error != 0) return false;
    std::array<uint8_t, 2> bytes{};
    StuffedBytes joined{bytes.data(), 0, {coded.pending, coded.pending_bits}};
    stuff_marker(joined, marker);
    return put_joined(coded, joined);
}

}  // namespace zr
#endif
