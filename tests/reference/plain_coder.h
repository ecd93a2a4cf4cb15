// The plain block coder the segment coder is held against: one block at a
// time, a bit at a put, into a growing byte vector of unstuffed bits, most
// significant bit first; or only the symbol counts.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "common/image.h"
#include "entropy/block_coder.h"
#include "entropy/block_encoder.h"

namespace zr::reference {

struct BitSink {
    std::vector<uint8_t> bytes;  // whole bytes at [0, used)
    std::size_t used = 0;
    uint64_t pending = 0;   // the last pending_bits bits, right-aligned
    int pending_bits = 0;   // 0..31 between calls
};

inline void reserve_bytes(BitSink& sink, std::size_t bytes) {
    if (sink.bytes.size() < sink.used + bytes) sink.bytes.resize(2 * (sink.used + bytes));
}

// Appends the low `size` bits (0..16) of code. The caller has reserved room.
inline void put_bits(BitSink& sink, uint32_t code, int size) {
    sink.pending = (sink.pending << size) | (code & ((uint32_t{1} << size) - 1));
    sink.pending_bits += size;
    if (sink.pending_bits >= 32) {
        const int shift = sink.pending_bits - 32;
        const auto word = static_cast<uint32_t>(sink.pending >> shift);
        uint8_t* p = sink.bytes.data() + sink.used;
        p[0] = static_cast<uint8_t>(word >> 24);
        p[1] = static_cast<uint8_t>(word >> 16);
        p[2] = static_cast<uint8_t>(word >> 8);
        p[3] = static_cast<uint8_t>(word);
        sink.used += 4;
        sink.pending_bits = shift;
    }
}

// Bits coded so far.
inline uint64_t bit_count(const BitSink& sink) { return 8 * uint64_t{sink.used} + static_cast<uint64_t>(sink.pending_bits); }

// The low `count` bits of `bits` (the bits above them may be stale) as
// bytes, most significant first, the last one filled from its top: how a
// run of coded bits ends in whole bytes.
template <class PutByte>
inline void put_last_bits(uint64_t bits, int count, PutByte put_byte) {
    for (int left = count; left > 0; left -= 8) {
        const int take = left >= 8 ? 8 : left;
        put_byte(static_cast<uint8_t>(((bits >> (left - take)) & ((1u << take) - 1)) << (8 - take)));
    }
}

// Moves the pending bits into the vector, the last byte filled from its
// top, and returns the number of bits coded: bytes then holds them all.
inline uint64_t finish_bits(BitSink& sink) {
    const uint64_t bits = bit_count(sink);
    reserve_bytes(sink, 8);
    put_last_bits(sink.pending, sink.pending_bits, [&sink](uint8_t byte) { sink.bytes[sink.used++] = byte; });
    sink.pending = 0;
    sink.pending_bits = 0;
    return bits;
}

// Empties the sink, keeping its storage.
inline void clear_bits(BitSink& sink) {
    sink.used = 0;
    sink.pending = 0;
    sink.pending_bits = 0;
}

// Codes one quantized block (zigzag order) against the DC predictor of its
// component, which then holds the block's DC.
void code_block(const Block& zigzag, int16_t& predictor, const SymbolCodes& dc, const SymbolCodes& ac,
                BitSink& out);

// Counts the symbols code_block would code.
void count_block(const Block& zigzag, int16_t& predictor, SymbolCounts& dc, SymbolCounts& ac);

}  // namespace zr::reference
