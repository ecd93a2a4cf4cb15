// The bits of one PIC2 block's data, most significant first. Past the
// block's declared end the reader supplies zero bits (a common saver leaves
// the last partial byte out) and counts how many it made up, so that a
// decoder can refuse a block whose data ran out long before its pixels did.
#pragma once

#include <cstdint>

#include "common/byte_input.h"

namespace zr::p2 {

// Zero bits a block may take past its end before it counts as cut short.
// A saver that loses a block's last partial byte leaves a decoder reading
// zeros where a cache hit or a long run was meant, and zeros decode to
// short runs of new colours, a few dozen bits a pixel: the blocks seen so
// cut took up to 491 bits to their last pixel. A block with much more
// missing is refused within a few dozen pixels of its data's end.
inline constexpr uint64_t slack_bits = 1024;

class BitReader {
public:
    BitReader(ByteStream& in, uint64_t data_bytes) : in_(in), remaining_(data_bytes), data_bytes_(data_bytes) {}

    uint32_t bit() {
        if (count_ == 0) refill();
        --count_;
        return static_cast<uint32_t>(buffer_ >> count_) & 1u;
    }

    // n bits (0 <= n <= 32) as a number, first bit most significant.
    uint32_t bits(int n) {
        if (n == 0) return 0;
        if (count_ < n) refill();
        count_ -= n;
        return static_cast<uint32_t>((buffer_ >> count_) & ((uint64_t{1} << n) - 1));
    }

    // Bits taken past the declared end of the data.
    uint64_t overrun_bits() const {
        const uint64_t taken = loaded_ * 8 - static_cast<uint64_t>(count_);
        return taken > data_bytes_ * 8 ? taken - data_bytes_ * 8 : 0;
    }
    // The file itself ended inside the block's declared data.
    bool file_ended() const { return file_ended_; }
    bool exhausted() const { return file_ended_ || overrun_bits() > slack_bits; }

private:
    void refill() {
        while (count_ <= 56) {
            uint8_t byte = 0;
            if (remaining_ > 0) {
                if (in_.get(byte)) {
                    --remaining_;
                } else {
                    file_ended_ = true;
                    remaining_ = 0;
                }
            }
            buffer_ = (buffer_ << 8) | byte;
            count_ += 8;
            ++loaded_;
        }
    }

    ByteStream& in_;
    uint64_t remaining_;
    uint64_t data_bytes_;
    uint64_t buffer_ = 0;
    int count_ = 0;
    uint64_t loaded_ = 0;
    bool file_ended_ = false;
};

}  // namespace zr::p2
