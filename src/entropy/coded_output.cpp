// Joining bit segments into stuffed output bytes. Most bytes need no
// stuffing and no buffer write, so the bytes go eight at a time, with one
// look for 0xFF and for the buffer's end per eight.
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

// Eight bytes as one big-endian word, and back.
inline uint64_t load_big_endian(const uint8_t* p) {
    uint64_t w = 0;
    for (int i = 0; i < 8; ++i) w = (w << 8) | p[i];
    return w;
}

inline void store_big_endian(uint8_t* p, uint64_t w) {
    for (int i = 7; i >= 0; --i, w >>= 8) p[i] = static_cast<uint8_t>(w);
}

// Whether any byte of w is 0xFF (its complement has a zero byte).
inline bool has_ff_byte(uint64_t w) {
    const uint64_t c = ~w;
    return ((c - 0x0101010101010101ull) & ~c & 0x8080808080808080ull) != 0;
}

}  // namespace

bool append_bits(CodedOutput& coded, const uint8_t* bytes, uint64_t bits) {
    if (coded.write_error != 0) return false;
    const uint64_t whole = bits / 8;
    const int shift = coded.pending_bits;
    OutputBuffer& out = *coded.out;
    // Each input byte completes the pending byte and leaves its low `shift`
    // bits pending. Eight at a time while no output byte is 0xFF and the
    // buffer has room for them; one at a time otherwise.
    uint64_t carry = coded.pending;
    uint64_t i = 0;
    while (i < whole) {
        if (whole - i >= 8 && std::size_t{out.fill} + 8 <= output_buffer_size) {
            const uint64_t w = load_big_endian(bytes + i);
            const uint64_t word = shift == 0 ? w : (carry << (64 - shift)) | (w >> shift);
            if (!has_ff_byte(word)) {
                store_big_endian(out.bytes.data() + out.fill, word);
                out.fill = static_cast<uint16_t>(out.fill + 8);
                carry = shift == 0 ? 0 : w & ((uint64_t{1} << shift) - 1);
                i += 8;
                continue;
            }
        }
        const unsigned b = bytes[i];
        const unsigned byte = shift == 0 ? b : static_cast<unsigned>((carry << (8 - shift)) | (b >> shift));
        if (!emit_coded(coded, static_cast<uint8_t>(byte))) return false;
        carry = shift == 0 ? 0 : b & ((1u << shift) - 1);
        ++i;
    }
    coded.pending = static_cast<uint8_t>(carry);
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
