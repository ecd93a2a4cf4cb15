// P2SS blocks: the change point/chain model with every decision taken from
// a binary arithmetic decoder whose probabilities are fixed per block, and
// colours from 512 move-to-front caches chosen by the pixel above (or, for a
// miss, predicted from the pixels above and to the left).
#include <algorithm>
#include <array>
#include <bit>
#include <vector>

#include "p2/p2_bits.h"
#include "p2/p2_blocks.h"

namespace zr::p2 {

namespace {

constexpr int cache_count = 512;
constexpr int cache_size = 32;

// Context numbers of the decisions.
constexpr int ctx_missed = 15;  // a cache miss before: 16
constexpr int ctx_cache_index = 17;
constexpr int ctx_green = 32;
constexpr int ctx_red = 48;
constexpr int ctx_blue = 64;
constexpr int ctx_chain = 80;  // + 6 t, t the direction of the link that reached the pixel

class ArithmeticDecoder {
public:
    ArithmeticDecoder(BitReader& bits, const std::array<uint16_t, 128>& zero_odds)
        : bits_(bits), zero_odds_(zero_odds), code_(bits.bits(16)) {}

    uint32_t decide(int context) {
        uint32_t split = ((range_ >> 8) * zero_odds_[static_cast<std::size_t>(context)]) >> 8;
        if (split == 0) split = 1;
        uint32_t one = 0;
        if (code_ >= split) {
            code_ -= split;
            range_ -= split;
            one = 1;
        } else {
            range_ = split;
        }
        if (range_ < 0x8000) {
            const int shift = std::countl_zero(range_) - 16;
            range_ <<= shift;
            code_ = ((code_ << shift) | bits_.bits(shift)) & 0xFFFF;
        }
        return one;
    }

    // A value 0..255: a unary prefix of up to 8 decisions, then the offset
    // within its range, least significant bit first.
    uint32_t number(int base) {
        int length = 0;
        while (length < 8 && decide(base + length) == 0) ++length;
        if (length == 8) return 255;
        uint32_t offset = 0;
        for (int i = 0; i < length; ++i) offset |= decide(base + 8 + i) << i;
        return offset + (uint32_t{1} << length) - 1;
    }

private:
    BitReader& bits_;
    const std::array<uint16_t, 128>& zero_odds_;
    uint32_t range_ = 0xFFFF;
    uint32_t code_;
};

// The component value for the rank n around the prediction p: ranks
// alternate above and below p until one side runs out, then go on along the
// other.
uint32_t unfold(uint32_t n, uint32_t p, uint32_t maxc) {
    int64_t v = 0;
    const auto sn = static_cast<int64_t>(n);
    const auto sp = static_cast<int64_t>(p);
    const auto sm = static_cast<int64_t>(maxc);
    if (p > maxc / 2 && sn > 2 * (sm - sp)) {
        v = sm - sn;
    } else if (p <= maxc / 2 && sn > 2 * sp) {
        v = sn;
    } else {
        v = n % 2 == 1 ? sp + (sn + 1) / 2 : sp - sn / 2;
    }
    return static_cast<uint32_t>(v) & maxc;
}

class ArithmeticBlock {
public:
    ArithmeticBlock(ArithmeticDecoder& coder, const Block& block, const Depth& depth)
        : coder_(coder),
          depth_(depth),
          width_(block.width),
          height_(block.height),
          caches_(static_cast<std::size_t>(cache_count * cache_size), 0),
          up_(static_cast<std::size_t>(block.width), 0),
          row_(static_cast<std::size_t>(block.width), 0),
          chain_(static_cast<std::size_t>(block.width)),
          next_chain_(static_cast<std::size_t>(block.width)) {
        for (auto& counts : counts_) counts.assign(static_cast<std::size_t>(block.width) + 4, 0);
    }

    void decode_row(int32_t y) {
        const bool chains = y < height_ - 1;
        uint8_t* here = counts_[0].data() + 2;   // counts_[r][x + 2] is position x
        uint8_t* below = counts_[1].data() + 2;
        uint8_t* below2 = counts_[2].data() + 2;
        for (int32_t x = 0; x < width_; ++x) {
            const auto ux = static_cast<std::size_t>(x);
            uint32_t v = left_;
            if (chain_[ux].direction != 0) {
                v = chain_[ux].colour;
                if (chains) link(x, v, chain_[ux].direction);
                chain_[ux].direction = 0;
            } else if (coder_.decide(here[x]) != 0) {
                v = colour(up_[ux]);
                ++here[x + 1];
                ++here[x + 2];
                for (int32_t dx = -1; dx <= 1; ++dx) {
                    ++below[x + dx];
                    ++below2[x + dx];
                }
                if (chains) link(x, v, 0);
            }
            row_[ux] = v;
            left_ = v;
        }
        std::rotate(counts_.begin(), counts_.begin() + 1, counts_.end());
        std::fill(counts_[2].begin(), counts_[2].end(), uint8_t{0});
        chain_.swap(next_chain_);
        up_.swap(row_);
    }

    // The row decode_row() made last.
    std::span<const uint32_t> pixels() const { return up_; }

private:
    struct Chain {
        uint8_t direction = 0;  // 0: none; 1 down, 2 left, 3 right, 4 two left, 5 two right
        uint32_t colour = 0;
    };

    void link(int32_t x, uint32_t v, int reached_by) {
        const int base = ctx_chain + 6 * reached_by;
        constexpr std::array<int32_t, 6> shifts = {0, 0, -1, 1, -2, 2};
        if (coder_.decide(base) != 0) return;
        int direction = 1;
        while (direction < 5 && coder_.decide(base + direction) == 0) ++direction;
        const int32_t target = x + shifts[static_cast<std::size_t>(direction)];
        if (target < 0 || target >= width_) return;
        next_chain_[static_cast<std::size_t>(target)] = Chain{static_cast<uint8_t>(direction), v};
    }

    // The cache is picked by the top 3 bits of each component of the pixel
    // above. Below 3 bits a component there is one cache: the saver's shift
    // by a negative count comes out as 0 on the machines it ran on.
    std::size_t cache_of(uint32_t up) const {
        if (depth_.cb < 3) return 0;
        const int drop = depth_.cb - 3;
        return (red(up, depth_) >> drop) << 6 | (green(up, depth_) >> drop) << 3 | (blue(up, depth_) >> drop);
    }

    uint32_t colour(uint32_t up) {
        uint32_t* cache = &caches_[cache_of(up) * cache_size];
        uint8_t& head = heads_[cache_of(up)];
        if (coder_.decide(missed_ ? ctx_missed + 1 : ctx_missed) != 0) {
            missed_ = true;
            const uint32_t maxc = depth_.maxc;
            const uint32_t pr = (red(up, depth_) + red(left_, depth_)) / 2;
            const uint32_t pg = (green(up, depth_) + green(left_, depth_)) / 2;
            const uint32_t pb = (blue(up, depth_) + blue(left_, depth_)) / 2;
            const uint32_t g = unfold(coder_.number(ctx_green), pg, maxc);
            const auto moved = [&](uint32_t p) {
                const int64_t v = int64_t{p} + g - pg;
                return static_cast<uint32_t>(std::clamp<int64_t>(v, 0, maxc));
            };
            const uint32_t r = unfold(coder_.number(ctx_red), moved(pr), maxc);
            const uint32_t b = unfold(coder_.number(ctx_blue), moved(pb), maxc);
            const uint32_t v = pack(r, g, b, depth_);
            head = static_cast<uint8_t>((head + cache_size - 1) % cache_size);
            cache[head] = v;
            return v;
        }
        missed_ = false;
        // A hit at j: the colour to the front, the front colour to j / 2,
        // and the colour from j / 2 to j.
        const uint32_t j = coder_.number(ctx_cache_index);
        const auto slot = [&](uint32_t i) -> uint32_t& { return cache[(head + i) % cache_size]; };
        const uint32_t front = slot(0);
        const uint32_t hit = slot(j);
        const uint32_t half = slot(j / 2);
        slot(j / 2) = front;
        slot(j) = half;
        slot(0) = hit;
        return hit;
    }

    ArithmeticDecoder& coder_;
    Depth depth_;
    int32_t width_;
    int32_t height_;
    std::vector<uint32_t> caches_;
    std::array<uint8_t, cache_count> heads_{};
    std::vector<uint32_t> up_;   // the row above (black above row 0), then the row just made
    std::vector<uint32_t> row_;
    std::vector<Chain> chain_;
    std::vector<Chain> next_chain_;
    // Explicit change points near each position of this row and the two
    // below, with two guard places on each side.
    std::array<std::vector<uint8_t>, 3> counts_;
    uint32_t left_ = 0;
    bool missed_ = true;
};

}  // namespace

PlugResult decode_arithmetic(ByteStream& in, const Block& block, const Depth& depth, int32_t rows, BlockRows& out) {
    std::array<uint8_t, probability_table_bytes> table{};
    if (!in.seek(block.data_offset()) || !in.read(table)) return data_ran_out(block, 0);
    std::array<uint16_t, 128> zero_odds{};
    for (std::size_t c = 0; c < zero_odds.size(); ++c) {
        zero_odds[c] = static_cast<uint16_t>(table[2 * c] << 8 | table[2 * c + 1]);
    }
    BitReader bits(in, block.data_bytes() - probability_table_bytes);
    ArithmeticDecoder coder(bits, zero_odds);
    ArithmeticBlock decoder(coder, block, depth);
    for (int32_t y = 0; y < rows; ++y) {
        decoder.decode_row(y);
        if (bits.exhausted()) return data_ran_out(block, y);
        if (PlugResult r = out.row(y, decoder.pixels()); !r.ok()) return r;
    }
    return {};
}

}  // namespace zr::p2
