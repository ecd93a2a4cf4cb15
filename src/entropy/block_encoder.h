// Huffman coding of quantized blocks in zigzag order into a band's bit
// segment, unstuffed (the scan's join stuffs it), and the counting pass that
// only gathers symbol frequencies, for the same blocks, tables and
// predictors: the DC difference, AC run-lengths and end-of-block. The zero
// runs are skipped with the block's non-zero mask. The scan's one block
// walker and bit writer.
#pragma once

#include <cstdint>
#include <cstring>
#include <memory>
#include <span>
#include <type_traits>
#include <utility>
#include <vector>

#include "common/image.h"
#include "entropy/block_coder.h"

namespace zr {

// The tables and DC predictor of one block of the MCU.
struct BlockEncoding {
    const SymbolCodes* dc = nullptr;
    const SymbolCodes* ac = nullptr;
    int16_t* dc_predictor = nullptr;
};

// The sanitizer builds fill bytes that are left unset on purpose with a
// pattern, so that reading one changes the output and the digests show it.
#ifdef ZR_PATTERN_UNSET_BYTES
inline constexpr bool pattern_unset_bytes = true;
#else
inline constexpr bool pattern_unset_bytes = false;
#endif
inline constexpr uint8_t unset_byte_pattern = 0xA5;

// An allocator whose vectors grow without setting the new elements: the
// coder makes room for a block's worst case before each block and writes
// only what it keeps, so zero-filling that room would be wasted work.
template <class T>
struct UninitializedAllocator : std::allocator<T> {
    template <class U>
    struct rebind {
        using other = UninitializedAllocator<U>;
    };
    UninitializedAllocator() = default;
    template <class U>
    UninitializedAllocator(const UninitializedAllocator<U>&) noexcept {}
    template <class U>
    void construct(U* p) noexcept {
        ::new (static_cast<void*>(p)) U;
        if constexpr (pattern_unset_bytes && std::is_trivially_default_constructible_v<U>) {
            std::memset(static_cast<void*>(p), unset_byte_pattern, sizeof(U));
        }
    }
    template <class U, class... Args>
    void construct(U* p, Args&&... args) {
        ::new (static_cast<void*>(p)) U(std::forward<Args>(args)...);
    }
};

// Bits not yet in whole bytes: the low 64 - free bits of bits, oldest first.
// The bits above them are stale.
struct PendingBits {
    uint64_t bits = 0;
    int free = 64;  // 1..64
};

// The code of a run of blocks (a band) on its own: unstuffed whole bytes and
// the bits after them, to be joined to the code before it at any bit.
struct BitSegment {
    std::vector<uint8_t, UninitializedAllocator<uint8_t>> bytes;
    PendingBits tail;
};

// The room the coder leaves for the next block's code: at most 2048 bits
// (64 puts of a code and its additional bits, 32 bits at most each) after
// at most 7 pending, so 256 whole bytes, and the word each put stores whole
// past its last byte.
inline constexpr std::size_t max_block_bytes = 2048 / 8 + 8;

// What it grows a segment by when less is left: twice its size, or room
// for this many bytes more, whichever is more.
inline constexpr std::size_t segment_growth = 64 * max_block_bytes;

// What it makes room for at the start of a call: the pending bytes.
inline constexpr std::size_t segment_start_room = 16;

// Codes zigzag[n] with coding[n % coding.size()] onto the end of segment
// (empty to start one); each block's DC difference is taken from its
// predictor, which then holds the block's DC. AC values lie in
// -32767..32767 (categories up to 15; the quantizer's stay within 16384).
void encode_segment(std::span<const Block> zigzag, std::span<const BlockEncoding> coding, BitSegment& segment);

// Closes a segment in place into the form the join takes (append_bits): the
// tail's bits after the whole bytes, from the most significant end of one
// more byte or two. Its length in bits.
uint64_t close_segment(BitSegment& segment);

// The symbol counts and DC predictor of one block of the MCU.
struct BlockCounting {
    SymbolCounts* dc_freq = nullptr;
    SymbolCounts* ac_freq = nullptr;
    int16_t* dc_predictor = nullptr;
};

// Counts the symbols of zigzag[n] with counting[n % counting.size()].
void count_block_symbols(std::span<const Block> zigzag, std::span<const BlockCounting> counting);

}  // namespace zr
