// P2SF blocks: change points found by run lengths, colours from 256 caches
// chosen by the left pixel, and chains carrying a colour down to the next
// row, all in plain bits.
#include <algorithm>
#include <array>
#include <vector>

#include "p2/p2_bits.h"
#include "p2/p2_blocks.h"

namespace zr::p2 {

namespace {

constexpr int cache_count = 256;
constexpr int cache_size = 64;
// A run length that means "the next 1023 chain pixels, with the copies among
// them"; a real run of 1023 or more is sent one longer.
constexpr uint64_t escape_length = 1023;
constexpr int longest_length_prefix = 31;

class RunLengthDecoder {
public:
    RunLengthDecoder(BitReader& bits, const Block& block, const Depth& depth)
        : bits_(bits),
          depth_(depth),
          width_(block.width),
          caches_(static_cast<std::size_t>(cache_count * cache_size), 0),
          pixels_(static_cast<std::size_t>(block.width)),
          chain_(static_cast<std::size_t>(block.width)),
          next_chain_(static_cast<std::size_t>(block.width)) {}

    bool start() { return next_length(); }

    // Decodes the next row into pixels(); false on a length no file can hold.
    bool decode_row() {
        // A row no chain reaches and a run (or an escape) covers is the left
        // colour throughout and reads no bit: filled at once, so that a block
        // of long runs, rows of it above the canvas included, costs no more
        // than its rows' bytes.
        if (links_in_row_ == 0 && (escape_ > 0 || run_ >= width_)) {
            std::fill(pixels_.begin(), pixels_.end(), left_);
            if (escape_ == 0) run_ -= width_;
            chain_.swap(next_chain_);
            return true;
        }
        for (int32_t x = 0; x < width_; ++x) {
            const auto ux = static_cast<std::size_t>(x);
            uint32_t v = left_;
            if (chain_[ux].linked) {
                v = chain_[ux].colour;
                chain_[ux].linked = false;
                link(x, v);
                if (escape_ > 0 && --escape_ == 0 && !next_length()) return false;
            } else if (escape_ == 0 && --run_ < 0) {
                v = colour();
                link(x, v);
                if (!next_length()) return false;
            }
            pixels_[ux] = v;
            left_ = v;
        }
        chain_.swap(next_chain_);
        links_in_row_ = links_in_next_row_;
        links_in_next_row_ = 0;
        return true;
    }

    std::span<const uint32_t> pixels() const { return pixels_; }

private:
    struct Chain {
        bool linked = false;
        uint32_t colour = 0;
    };

    bool next_length() {
        int prefix = 0;
        while (bits_.bit() != 0) {
            if (++prefix > longest_length_prefix) return false;
        }
        const uint64_t length = prefix == 0 ? 0 : bits_.bits(prefix) + (uint64_t{1} << prefix) - 1;
        if (length == escape_length) {
            escape_ = escape_length;
        } else {
            run_ = static_cast<int64_t>(length > escape_length ? length - 1 : length);
        }
        return true;
    }

    void link(int32_t x, uint32_t v) {
        if (bits_.bit() == 0) return;
        int32_t dx = 0;
        if (bits_.bit() == 0) {
            const uint32_t code = bits_.bits(2);  // 11: -1, 10: -2, 01: +1, 00: +2
            constexpr std::array<int32_t, 4> shifts = {2, 1, -2, -1};
            dx = shifts[code];
        }
        const int32_t target = x + dx;
        if (target < 0 || target >= width_) return;
        Chain& next = next_chain_[static_cast<std::size_t>(target)];
        if (!next.linked) ++links_in_next_row_;
        next = Chain{true, v};
    }

    // The cache is picked by the top 8 bits of the left pixel written G, R, B.
    std::size_t cache_of(uint32_t v) const {
        const uint32_t grb = green(v, depth_) << (2 * depth_.cb) | red(v, depth_) << depth_.cb | blue(v, depth_);
        const uint32_t top = depth_.bits >= 8 ? grb >> (depth_.bits - 8) : grb << (8 - depth_.bits);
        return top & 0xFF;
    }

    uint32_t colour() {
        const std::size_t k = cache_of(left_);
        uint32_t* cache = &caches_[k * cache_size];
        uint8_t& head = heads_[k];
        if (bits_.bit() != 0) return cache[(head + bits_.bits(6)) % cache_size];
        const uint32_t grb = bits_.bits(depth_.bits);
        const uint32_t g = grb >> (2 * depth_.cb);
        const uint32_t r = (grb >> depth_.cb) & depth_.maxc;
        const uint32_t v = pack(r, g, grb & depth_.maxc, depth_);
        head = static_cast<uint8_t>((head + cache_size - 1) % cache_size);
        cache[head] = v;
        return v;
    }

    BitReader& bits_;
    Depth depth_;
    int32_t width_;
    std::vector<uint32_t> caches_;
    std::array<uint8_t, cache_count> heads_{};
    std::vector<uint32_t> pixels_;
    std::vector<Chain> chain_;       // this row's chain pixels
    std::vector<Chain> next_chain_;  // the next row's, as links reach them
    int32_t links_in_row_ = 0;       // chain pixels of this row
    int32_t links_in_next_row_ = 0;  // of the next row, so far
    uint32_t left_ = 0;
    int64_t run_ = 0;
    uint64_t escape_ = 0;
};

}  // namespace

PlugResult decode_run_length(ByteStream& in, const Block& block, const Depth& depth, int32_t rows, BlockRows& out) {
    if (!in.seek(block.data_offset())) return data_ran_out(block, 0);
    BitReader bits(in, block.data_bytes());
    RunLengthDecoder decoder(bits, block, depth);
    const PlugResult bad_length =
        plug_fail(PlugError::decode, "block at " + std::to_string(block.offset) + ": run length too long");
    if (!decoder.start()) return bad_length;
    for (int32_t y = 0; y < rows; ++y) {
        if (!decoder.decode_row()) return bad_length;
        if (bits.exhausted()) return data_ran_out(block, y);
        if (PlugResult r = out.row(y, decoder.pixels()); !r.ok()) return r;
    }
    return {};
}

}  // namespace zr::p2
