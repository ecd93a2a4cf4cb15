// Joining bit segments into stuffed output bytes. Most bytes need no
// stuffing and no buffer write, so the bytes go eight at a time, with one
// look for 0xFF and for the buffer's end per eight.
#include "entropy/coded_output.h"

#include <cerrno>
#include <cstring>

#include "entropy/coded_words.h"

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
    uint64_t w;
    std::memcpy(&w, p, sizeof w);
    return big_endian(w);
}

inline void store_big_endian(uint8_t* p, uint64_t w) {
    w = big_endian(w);
    std::memcpy(p, &w, sizeof w);
}

// Whole input words joined after `shift` pending bits (`carry`) into the
// buffer, 0xFF bytes stuffed, while the buffer has room for a word stuffed
// throughout: the words done. Nearer its end the caller goes byte by byte,
// so that the buffer is written exactly when the next byte arrives. The
// buffer's fill is kept in a local here: the byte stores could alias it.
inline uint64_t join_words(OutputBuffer& out, const uint8_t* bytes, uint64_t words, int shift, uint64_t& carry) {
    uint8_t* dest = out.bytes.data();
    std::size_t fill = out.fill;
    // Shifting by 64 - shift in two steps keeps shift == 0 defined: carry is 0 then.
    const int high = 63 - shift;
    const uint64_t low_mask = (uint64_t{1} << shift) - 1;
    uint64_t done = 0;
    for (; done < words && fill + 16 <= output_buffer_size; ++done) {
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
    out.fill = static_cast<uint16_t>(fill);
    return done;
}

}  // namespace

bool append_bits(CodedOutput& coded, const uint8_t* bytes, uint64_t bits) {
    if (coded.write_error != 0) return false;
    const uint64_t whole = bits / 8;
    const int shift = coded.pending_bits;
    // Each input byte completes the pending byte and leaves its low `shift`
    // bits pending. Eight at a time while the buffer has room for them; one
    // at a time otherwise.
    uint64_t carry = coded.pending;
    uint64_t i = 0;
    while (i < whole) {
        i += 8 * join_words(*coded.out, bytes + i, (whole - i) / 8, shift, carry);
        if (i >= whole) break;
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
