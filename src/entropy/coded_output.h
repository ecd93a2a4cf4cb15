// The scan's coded bytes on their way into the output buffer: bit segments
// joined at any bit position, each completed byte 0xFF followed by a
// stuffed 0x00, padding with 1 bits, and unstuffed restart markers. A write
// the output refuses stops it and is kept for the caller to report.
#pragma once

#include <cstddef>
#include <cstdint>

#include "entropy/output_buffer.h"

namespace zr {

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
