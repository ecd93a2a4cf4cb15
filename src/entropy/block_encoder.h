// Huffman coding of quantized blocks in zigzag order into a caller-owned
// byte vector, and the counting pass that only gathers symbol frequencies:
// the same bytes and counts as code_block and count_block, for the same blocks, tables and
// predictors. The zero runs are skipped with the block's non-zero mask.
#pragma once

#include <cstdint>
#include <memory>
#include <span>
#include <utility>
#include <vector>

#include "common/image.h"
#include "entropy/block_coder.h"
#include "entropy/bit_packer.h"

namespace zr {

// The tables and DC predictor of one block of the MCU.
struct BlockEncoding {
    const SymbolCodes* dc = nullptr;
    const SymbolCodes* ac = nullptr;
    int16_t* dc_predictor = nullptr;
};

// Codes zigzag[n] with coding[n % coding.size()] and appends the bytes to
// out; up to 63 bits stay pending for the next call.
void encode_blocks(std::span<const Block> zigzag, std::span<const BlockEncoding> coding, PendingBits& pending,
                   std::vector<uint8_t>& out);

// Pads the pending bits with 1 bits to a byte and appends them: before a
// restart marker and at the end of the scan.
void flush_pending_bits(PendingBits& pending, std::vector<uint8_t>& out);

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
    }
    template <class U, class... Args>
    void construct(U* p, Args&&... args) {
        ::new (static_cast<void*>(p)) U(std::forward<Args>(args)...);
    }
};

// The code of a run of blocks (a band) on its own: unstuffed whole bytes and
// the bits after them, to be joined to the code before it at any bit.
struct BitSegment {
    std::vector<uint8_t, UninitializedAllocator<uint8_t>> bytes;
    PendingBits tail;
};

// Codes zigzag[n] with coding[n % coding.size()] onto the end of segment
// (empty to start one); the predictors go on from the blocks before, as in
// encode_blocks.
void encode_segment(std::span<const Block> zigzag, std::span<const BlockEncoding> coding, BitSegment& segment);

// Appends a segment's bits after the pending ones, stuffed: the same bytes as
// if its blocks had been coded there by encode_blocks.
void append_segment(const BitSegment& segment, PendingBits& pending, std::vector<uint8_t>& out);

// The symbol counts and DC predictor of one block of the MCU.
struct BlockCounting {
    SymbolCounts* dc_freq = nullptr;
    SymbolCounts* ac_freq = nullptr;
    int16_t* dc_predictor = nullptr;
};

// Counts the symbols of zigzag[n] with counting[n % counting.size()].
void count_block_symbols(std::span<const Block> zigzag, std::span<const BlockCounting> counting);

}  // namespace zr
