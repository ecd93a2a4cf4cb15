// The one output byte buffer every byte of the file passes through, and its
// writes to the output stream: a full buffer is written only when the next
// byte arrives, so the writes fall at fixed byte counts.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <cstdio>

namespace zr {

inline constexpr std::size_t output_buffer_size = 30720;

struct OutputBuffer {
    // Left unset: only the first `fill` bytes are ever read, each written
    // before; zeroing it would only fault in pages a small file never uses.
    std::array<uint8_t, output_buffer_size> bytes;
    uint16_t fill = 0;
    std::FILE* stream = nullptr;  // non-owning, set by the output file owner
    // Called after every writes_per_call-th write, when set: the owner starts
    // the disk writes of what the stream has written so far.
    void (*after_writes)(std::FILE*) = nullptr;
    uint32_t writes = 0;
    uint64_t written = 0;     // bytes the stream has taken, all before `bytes`
    bool rewritable = false;  // the stream is a file of the run's own: bytes it took may be put again
};

inline constexpr uint32_t writes_per_call = 32;

// Writes the filled part of the buffer to the stream and empties it. A
// write the stream refuses returns false with errno set and leaves the
// buffer as it was.
bool write_buffered(OutputBuffer& out);

// The same, ending the run with a disk error when the write fails.
void flush_output(OutputBuffer& out);

// Appends `count` bytes, writing the buffer whenever it is full and a byte
// is left, as put_byte does. A write the stream refuses returns false with
// errno set, the buffer full.
bool put_bytes(OutputBuffer& out, const uint8_t* bytes, std::size_t count);

// Puts `count` bytes again at `offset` of those put so far, in place of
// what was put there: into the buffer where it still holds them, else into
// the file (rewritable streams only), without moving the stream. A write
// the file refuses returns false with errno set.
bool put_again(OutputBuffer& out, uint64_t offset, const uint8_t* bytes, std::size_t count);

// Appends one byte, writing the buffer first when it is full.
inline void put_byte(OutputBuffer& out, uint8_t b) {
    if (out.fill == output_buffer_size) flush_output(out);
    out.bytes[out.fill] = b;
    ++out.fill;
}

// Big-endian, never stuffed: markers and segment fields.
inline void put_word(OutputBuffer& out, uint16_t w) {
    put_byte(out, static_cast<uint8_t>(w >> 8));
    put_byte(out, static_cast<uint8_t>(w));
}

}  // namespace zr
