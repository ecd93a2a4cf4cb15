// Joining bit segments into stuffed output bytes. Most bytes need no
// stuffing and no buffer write, so the inner loop looks for 0xFF and the
// buffer's end only once per byte.
#include "entropy/coded_output.h"

#include <cerrno>

namespace zr {
namespace {

// One output byte; a full buffer is written first, as put_byte does.
inline bool emit(CodedOutput& coded, uint8_t b) {
    OutputBuffer& out = *coded.out;
    if (out.fill == output_buffer_size && !write_buffered(out)) {
        coded.write_error = errno != 0 ? errno : EIO;
        return false;
    }
    out.bytes[out.fill] = b;
    ++out.fill;
    return true;
}

inline bool emit_coded(CodedOutput& coded, uint8_t b) {
    if (!emit(coded, b)) return false;
    return b != 0xFF || emit(coded, 0x00);
}

}  // namespace

bool append_bits(CodedOutput& coded, const uint8_t* bytes, uint64_t bits) {
    if (coded.write_error != 0) return false;
    const uint64_t whole = bits / 8;
    const int shift = coded.pending_bits;
    if (shift == 0) {
        for (uint64_t i = 0; i < whole; ++i) {
            if (!emit_coded(coded, bytes[i])) return false;
        }
    } else {
        // Each input byte completes the pending byte and leaves its low
        // `shift` bits pending.
        unsigned carry = coded.pending;
        for (uint64_t i = 0; i < whole; ++i) {
            const unsigned b = bytes[i];
            if (!emit_coded(coded, static_cast<uint8_t>((carry << (8 - shift)) | (b >> shift)))) return false;
            carry = b & ((1u << shift) - 1);
        }
        coded.pending = static_cast<uint8_t>(carry);
    }
    const int rest = static_cast<int>(bits % 8);
    if (rest == 0) return true;
    // The last, partial byte: its top `rest` bits.
    const unsigned tail = static_cast<unsigned>(bytes[whole]) >> (8 - rest);
    const int total = coded.pending_bits + rest;
    const unsigned joined = (static_cast<unsigned>(coded.pending) << rest) | tail;
    if (total >= 8) {
        const int left = total - 8;
        if (!emit_coded(coded, static_cast<uint8_t>(joined >> left))) return false;
        coded.pending = static_cast<uint8_t>(joined & ((1u << left) - 1));
        coded.pending_bits = left;
    } else {
        coded.pending = static_cast<uint8_t>(joined);
        coded.pending_bits = total;
    }
    return true;
}

bool pad_to_byte(CodedOutput& coded) {
    if (coded.write_error != 0) return false;
    if (coded.pending_bits == 0) return true;
    const int fill = 8 - coded.pending_bits;
    const auto b = static_cast<uint8_t>((coded.pending << fill) | ((1u << fill) - 1));
    coded.pending = 0;
    coded.pending_bits = 0;
    return emit_coded(coded, b);
}

bool put_marker(CodedOutput& coded, uint16_t marker) {
    if (coded.write_error != 0) return false;
    return emit(coded, static_cast<uint8_t>(marker >> 8)) && emit(coded, static_cast<uint8_t>(marker));
}

}  // namespace zr
