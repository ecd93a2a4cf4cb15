// Entropy-coded bits packed 64 at a time into caller-owned bytes, with the
// 0x00 that follows every coded 0xFF: the same bytes a BitSink joined by
// append_bits and pad_to_byte makes, a word at a time. Words without a 0xFF byte, nearly all
// of them, are stored whole.
#pragma once

#include <cstdint>
#include <cstring>

#include "entropy/coded_words.h"

namespace zr {

// Bits not yet written: the low 64 - free bits of bits, oldest first. The
// bits above them are stale and shifted out before the word is written.
struct PendingBits {
    uint64_t bits = 0;
    int free = 64;  // 1..64
};

// Appends to next, which the caller keeps at least 16 bytes from the end of
// its buffer before each put.
struct BitPacker {
    PendingBits pending;
    uint8_t* next;

    // The low 64 bits of w, most significant first, stuffed.
    void write_word(uint64_t w) {
        if (!has_ff_byte(w)) {
            const uint64_t be = big_endian(w);
            std::memcpy(next, &be, sizeof be);
            next += 8;
            return;
        }
        for (int shift = 56; shift >= 0; shift -= 8) {
            const auto byte = static_cast<uint8_t>(w >> shift);
            *next++ = byte;
            if (byte == 0xFF) *next++ = 0x00;
        }
    }

    // Appends the low size bits of code (0..32 bits; code < 2^size).
    void put(uint64_t code, int size) {
        if (size < pending.free) {
            pending.bits = (pending.bits << size) | code;
            pending.free -= size;
            return;
        }
        const int spill = size - pending.free;
        write_word((pending.bits << pending.free) | (code >> spill));
        pending.bits = code;  // its low spill bits are the pending ones
        pending.free = 64 - spill;
    }

    // Appends all 64 bits of w.
    void put_word(uint64_t w) {
        const int f = pending.free;
        if (f == 64) {
            write_word(w);
            return;
        }
        write_word((pending.bits << f) | (w >> (64 - f)));
        pending.bits = w;  // its low 64 - f bits are the pending ones
    }

    // Appends the pending bits of another packer (in its 64 - free low bits).
    void put_pending(const PendingBits& other) {
        const int count = 64 - other.free;
        if (count > 32) put(static_cast<uint32_t>(other.bits >> 32) & ((uint64_t{1} << (count - 32)) - 1), count - 32);
        const int low = count > 32 ? 32 : count;
        put(other.bits & ((uint64_t{1} << low) - 1), low);
    }

    // Pads the pending bits with 1 bits to a byte boundary and writes them,
    // as pad_to_byte does: the end of a scan or of a restart interval.
    void pad_to_byte() {
        const int count = 64 - pending.free;
        const int pad = (8 - count % 8) % 8;
        put((uint64_t{1} << pad) - 1, pad);
        for (int shift = 64 - pending.free - 8; shift >= 0; shift -= 8) {
            const auto byte = static_cast<uint8_t>(pending.bits >> shift);
            *next++ = byte;
            if (byte == 0xFF) *next++ = 0x00;
        }
        pending = PendingBits{};
    }
};

}  // namespace zr
