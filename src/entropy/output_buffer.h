// The one output byte buffer every byte of the file passes through, and the
// bit writer that packs entropy-coded data into it with 0xFF stuffing.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <cstdio>

#include "common/run_state.h"

namespace zr {

inline constexpr std::size_t output_buffer_size = 30720;

struct OutputBuffer {
    std::array<uint8_t, output_buffer_size> bytes{};
    uint16_t fill = 0;
    std::FILE* stream = nullptr;  // non-owning, set by the output file owner
};

extern OutputBuffer output_buffer;

// The partly filled output byte: its bits right-aligned in pending, and how
// many positions are still empty (8 = nothing pending).
struct BitWriter {
    uint8_t pending = 0;
    uint8_t free_bits = 8;
};

extern BitWriter bit_writer;

// Writes the filled part of the buffer to the stream and empties it.
void flush_output();

// Appends one byte; discarded during the counting pass. A full buffer is
// written only when the next byte arrives.
inline void put_byte(uint8_t b) {
    if (run.counting_pass) return;
    if (output_buffer.fill == output_buffer_size) flush_output();
    output_buffer.bytes[output_buffer.fill] = b;
    ++output_buffer.fill;
}

// Big-endian, never stuffed: markers and segment fields.
inline void put_word(uint16_t w) {
    put_byte(static_cast<uint8_t>(w >> 8));
    put_byte(static_cast<uint8_t>(w));
}

namespace detail {

inline constexpr std::array<uint16_t, 9> bit_masks = {0, 1, 3, 7, 15, 31, 63, 127, 255};

// A completed byte of coded data; a coded 0xFF is followed by 0x00 so that
// it cannot be taken for a marker.
inline void emit_pending_byte() {
    put_byte(bit_writer.pending);
    if (bit_writer.pending == 0xFF) put_byte(0x00);
    bit_writer.free_bits = 8;
}

}  // namespace detail

// Appends the low size bits (1..16) of code, most significant first. Works a
// byte at a time: no per-bit loop.
inline void put_bits(uint16_t code, int size) {
    BitWriter& w = bit_writer;
    while (w.free_bits < size) {
        const int f = w.free_bits;
        w.pending = static_cast<uint8_t>((w.pending << f) + ((code >> (size - f)) & detail::bit_masks[f]));
        size -= f;
        detail::emit_pending_byte();
    }
    w.pending = static_cast<uint8_t>((w.pending << size) + (code & detail::bit_masks[static_cast<std::size_t>(size)]));
    w.free_bits = static_cast<uint8_t>(w.free_bits - size);
    if (w.free_bits == 0) detail::emit_pending_byte();
}

// Pads the pending byte with 1 bits up to a byte boundary.
inline void flush_bits() {
    if (bit_writer.free_bits != 8) put_bits(0xFF, bit_writer.free_bits);
}

}  // namespace zr
