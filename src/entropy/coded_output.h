// The scan's coded bytes: bit segments joined at any bit position, each
// completed byte 0xFF followed by a stuffed 0x00, padding with 1 bits, and
// unstuffed restart markers. They are joined into memory the caller has
// made room in (a band joins its own rows so, beside the other bands), or
// through the output buffer, where a write the output refuses stops it and
// is kept for the caller to report.
#pragma once

#include <cstddef>
#include <cstdint>

#include "entropy/output_buffer.h"

namespace zr {

// The bits after the last whole byte of what has been joined.
struct CodeTail {
    uint8_t pending = 0;   // right-aligned
    int pending_bits = 0;  // 0..7
};

// Joined bytes at data[0, fill), then the tail's bits.
struct StuffedBytes {
    uint8_t* data = nullptr;
    std::size_t fill = 0;
    CodeTail tail;
};

// The room joining `bits` more bits may take beyond fill, a pad and a
// marker included.
constexpr std::size_t stuffed_room(uint64_t bits) { return 2 * static_cast<std::size_t>(bits / 8) + 24; }

// Appends the first `bits` bits of bytes (most significant bit first); the
// caller has made stuffed_room(bits) bytes of room.
void stuff_bits(StuffedBytes& joined, const uint8_t* bytes, uint64_t bits);

// Fills the partly filled byte with 1 bits and completes it.
void stuff_pad(StuffedBytes& joined);

// A marker, never stuffed; the pending bits must have been padded.
void stuff_marker(StuffedBytes& joined, uint16_t marker);

// The tail after `bits` more bits of bytes are joined to what ends in `tail`.
CodeTail tail_after(CodeTail tail, const uint8_t* bytes, uint64_t bits);

// The same through an output buffer.
struct CodedOutput {
    OutputBuffer* out = nullptr;
    uint8_t pending = 0;   // the bits of the partly filled byte, right-aligned
    int pending_bits = 0;  // 0..7
    int write_error = 0;   // errno of the refused write; 0 while none
};

// Appends the first `bits` bits of bytes (most significant bit first).
// False once a write has failed.
bool append_bits(CodedOutput& coded, const uint8_t* bytes, uint64_t bits);

// Fills the partly filled byte with 1 bits and emits it.
bool pad_to_byte(CodedOutput& coded);

// A marker, never stuffed; the pending bits must have been padded.
bool put_marker(CodedOutput& coded, uint16_t marker);

}  // namespace zr
