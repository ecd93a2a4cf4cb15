// The test writer of PIC2 files. The P2SS coder follows the saver's model:
// a first pass collects every decision, the table of zero odds is made from
// their counts, and a second pass codes them.
#include "p2_fixtures.h"

#include <algorithm>
#include <array>
#include <stdexcept>

namespace zr::test {

namespace {

// Builds PIC2 test files in memory and the pixels they should decode to. p2_pack cuts RGB to
// packed values, p2_raw_data or p2_arithmetic_data turns those into a block's data, make_p2 wraps
// blocks in headers, and p2_widened gives the expected RGB. For P2SS, ArithmeticModel walks the
// picture and lists pairs of context and bit; p2_arithmetic_data counts them into odds and feeds
// the same list, in the same order, to ArithmeticCoder. The model holds the picture by reference
// and is spent after one walk.
struct Components {
    int cb;
    uint32_t maxc;
    uint32_t r(uint32_t v) const { return (v >> (2 * cb)) & maxc; }
    uint32_t g(uint32_t v) const { return (v >> cb) & maxc; }
    uint32_t b(uint32_t v) const { return v & maxc; }
    uint32_t pack(uint32_t r, uint32_t g, uint32_t b) const { return r << (2 * cb) | g << cb | b; }
};

// Depth 15 gives cb 5 and maxc 31; depth 24 gives cb 8 and maxc 255.
Components components(int depth) { return Components{depth / 3, (uint32_t{1} << (depth / 3)) - 1}; }

void append_be16(Bytes& out, uint32_t v) {
    out.push_back(static_cast<uint8_t>(v >> 8));
    out.push_back(static_cast<uint8_t>(v));
}

void append_be32(Bytes& out, uint32_t v) {
    append_be16(out, v >> 16);
    append_be16(out, v & 0xFFFF);
}

// One binary choice to be coded; context picks which of the 128 odds applies to it.
struct Decision {
    uint8_t context;
    uint8_t bit;
};

// The rank of `value` among the values around the prediction p, as the
// decoder unfolds it.
uint32_t rank_of(uint32_t value, uint32_t p, uint32_t maxc) {
    // Signed 64-bit, as the difference of two unsigned values would wrap below zero.
    const int64_t d = int64_t{value} - p;
    // Ranks alternate above and below p until the nearer end of 0..maxc is reached, then run on
    // along the other side, so each value gets its own rank. With maxc 7 and p 5, the values 5, 6,
    // 4, 7, 3, 2, 1, 0 rank 0 to 7.
    if (p > maxc / 2) {
        if (d > 0) return static_cast<uint32_t>(2 * d - 1);
        if (-d <= int64_t{maxc} - p) return static_cast<uint32_t>(-2 * d);
        return maxc - value;
    }
    if (d < 0) return static_cast<uint32_t>(-2 * d);
    if (d <= int64_t{p}) return d == 0 ? 0 : static_cast<uint32_t>(2 * d - 1);
    return value;
}

// Turns a picture into decisions. A pixel that differs from its left neighbour is a change point;
// it is either reached by a chain from the row above, which already tells its place and colour, or
// coded with a flag and a colour. The picture must hold width x height values, since at() checks
// no bounds.
class ArithmeticModel {
public:
    ArithmeticModel(int depth, int32_t width, int32_t height, const std::vector<uint32_t>& packed)
        : c_(components(depth)), width_(width), height_(height), image_(packed),
          caches_(512 * 32, 0), heads_(512, 0) {}

    // Call once per object: the list is moved out at the end, and the caches and the hit state are
    // left as the walk made them.
    std::vector<Decision> decisions() {
        const auto w = static_cast<std::size_t>(width_);
        // chain[x] is 0 for a pixel no link reached, else 1 to 5, the place in the shift list of
        // the link that reached it.
        std::vector<uint8_t> chain(w, 0), next_chain(w, 0);
        std::array<std::vector<uint8_t>, 3> counts;
        // Pixel x is kept at index x + 2, so that marks left of the first pixel and right of the
        // last stay inside the row.
        for (auto& row : counts) row.assign(w + 4, 0);
        uint32_t left = 0;
        for (int32_t y = 0; y < height_; ++y) {
            std::fill(next_chain.begin(), next_chain.end(), uint8_t{0});
            for (int32_t x = 0; x < width_; ++x) {
                const auto ux = static_cast<std::size_t>(x);
                const uint32_t v = at(x, y);
                const uint32_t up = y == 0 ? 0 : at(x, y - 1);
                // A chained pixel gets no change flag and no colour, and adds nothing to the
                // counts; only its own onward link is coded.
                if (chain[ux] != 0) {
                    if (y < height_ - 1) link(x, y, v, chain[ux], next_chain);
                } else {
                    const bool change = v != left;
                    // The context is the number of colour-coded changes nearby: two pixels to the
                    // left, three above and three in the row above that, so 0 to 8.
                    put(counts[0][ux + 2], change);
                    if (change) {
                        colour(v, up, left);
                        ++counts[0][ux + 3];
                        ++counts[0][ux + 4];
                        // Indexes ux + 1 to ux + 3 are pixels x - 1 to x + 1 of the next two rows.
                        for (std::size_t i = ux + 1; i <= ux + 3; ++i) {
                            ++counts[1][i];
                            ++counts[2][i];
                        }
                        // The last row has nothing below it, so no link decision is written there.
                        if (y < height_ - 1) link(x, y, v, 0, next_chain);
                    }
                }
                // Not reset between rows: the first pixel of a row is compared with the last pixel
                // of the row above. link() uses the same neighbour when t is 0.
                left = v;
            }
            // The next row's counts move to the front; the finished row goes to the back and is
            // cleared for reuse.
            std::rotate(counts.begin(), counts.begin() + 1, counts.end());
            std::fill(counts[2].begin(), counts[2].end(), uint8_t{0});
            chain.swap(next_chain);
        }
        return std::move(out_);
    }

private:
    uint32_t at(int32_t x, int32_t y) const {
        return image_[static_cast<std::size_t>(y) * static_cast<std::size_t>(width_) + static_cast<std::size_t>(x)];
    }

    void put(int context, bool bit) { out_.push_back(Decision{static_cast<uint8_t>(context), bit ? uint8_t{1} : uint8_t{0}}); }

    // Codes value + 1 by its bit length: that many zeros, a one, then the offset, lowest bit
    // first. For 5 the length is 2 and the offset 5 - 3 = 2, giving 0, 0, 1, then 0, 1. Length
    // bits use contexts from base, offset bits from base + 8.
    void number(int base, uint32_t value) {
        int length = 0;
        while (length < 8 && value + 1 >= (uint32_t{2} << length)) ++length;
        for (int i = 0; i < length; ++i) put(base + i, false);
        // Eight zeros mean 255 and need no end bit. A larger value would be coded the same, so
        // ranks must stay within 8 bits.
        if (length == 8) return;
        put(base + length, true);
        const uint32_t offset = value - ((uint32_t{1} << length) - 1);
        for (int i = 0; i < length; ++i) put(base + 8 + i, ((offset >> i) & 1) != 0);
    }

    // A change point of the next row, free, of the same colour: linked by
    // the first of the distances 0, -1, +1, -2, +2 that has one.
    void link(int32_t x, int32_t y, uint32_t v, int reached_by, std::vector<uint8_t>& next_chain) {
        // Six contexts are set aside for each way the pixel was itself reached, 0 to 5, so the
        // bases run from 80 to 110.
        const int base = 80 + 6 * reached_by;
        constexpr std::array<int32_t, 5> shifts = {0, -1, 1, -2, 2};
        for (int k = 0; k < 5; ++k) {
            const int32_t t = x + shifts[static_cast<std::size_t>(k)];
            // A pixel already claimed by another link is passed over, yet its distance still
            // counts in the code below.
            if (t < 0 || t >= width_ || next_chain[static_cast<std::size_t>(t)] != 0) continue;
            const uint32_t target = at(t, y + 1);
            const uint32_t target_left = t == 0 ? at(width_ - 1, y) : at(t - 1, y + 1);
            // The target must itself be a change point, as a linked pixel is given no change flag
            // of its own.
            if (target != v || target == target_left) continue;
            put(base, false);
            // One zero for each distance passed over, then a one; the fifth needs no one, as four
            // zeros already tell it. Shift +1 has k = 2: zeros at base + 1 and base + 2, a one at
            // base + 3.
            for (int i = 1; i <= k; ++i) put(base + i, false);
            if (k < 4) put(base + k + 1, true);
            next_chain[static_cast<std::size_t>(t)] = static_cast<uint8_t>(k + 1);
            return;
        }
        put(base, true);
    }

    void colour(uint32_t v, uint32_t up, uint32_t left) {
        const int drop = c_.cb - 3;
        // The cache is chosen by the top three bits of each component of the pixel above, 512 in
        // all; below three bits a component, cache 0 serves for everything.
        const std::size_t k = c_.cb < 3 ? 0 : (c_.r(up) >> drop) << 6 | (c_.g(up) >> drop) << 3 | (c_.b(up) >> drop);
        uint32_t* cache = &caches_[k * 32];
        uint8_t& head = heads_[k];
        // Each cache is a ring of 32 colours; slot(0) is the one at head.
        const auto slot = [&](uint32_t i) -> uint32_t& { return cache[(head + i) % 32]; };
        uint32_t j = 0;
        while (j < 31 && slot(j) != v) ++j;
        const int hit_context = missed_ ? 16 : 15;
        if (j < 31) {
            put(hit_context, false);
            missed_ = false;
            number(17, j);
            // A found colour moves to the front, the old front to the halfway slot, and that one
            // to the freed slot. With j = 6, slot 0 goes to 3 and slot 3 to 6. Both are read
            // before any write.
            const uint32_t front = slot(0);
            const uint32_t half = slot(j / 2);
            slot(j / 2) = front;
            slot(j) = half;
            slot(0) = v;
            return;
        }
        put(hit_context, true);
        missed_ = true;
        const uint32_t pr = (c_.r(up) + c_.r(left)) / 2;
        const uint32_t pg = (c_.g(up) + c_.g(left)) / 2;
        const uint32_t pb = (c_.b(up) + c_.b(left)) / 2;
        const uint32_t g = c_.g(v);
        // Red and blue predictions are shifted by green's error, so green must be coded first.
        // With pr 100, pg 80 and g 90, red is predicted as 110.
        const auto moved = [&](uint32_t p) {
            return static_cast<uint32_t>(std::clamp<int64_t>(int64_t{p} + g - pg, 0, c_.maxc));
        };
        number(32, rank_of(g, pg, c_.maxc));
        number(48, rank_of(c_.r(v), moved(pr), c_.maxc));
        number(64, rank_of(c_.b(v), moved(pb), c_.maxc));
        // Stepping head back turns the unsearched last slot into the front and pushes the others
        // down by one without copying.
        head = static_cast<uint8_t>((head + 31) % 32);
        cache[head] = v;
    }

    Components c_;
    int32_t width_;
    int32_t height_;
    const std::vector<uint32_t>& image_;
    std::vector<uint32_t> caches_;
    std::vector<uint8_t> heads_;
    bool missed_ = true;
    std::vector<Decision> out_;
};

// The arithmetic coder: bits kept one a byte, so that a carry can run back.
class ArithmeticCoder {
public:
    explicit ArithmeticCoder(const std::array<uint16_t, 128>& zero_odds) : zero_odds_(zero_odds) {}

    void code(const Decision& d) {
        // The lower part of the range, split wide, stands for 0 and the rest for 1. Split stays
        // below the range, so a one always has room.
        uint32_t split = ((range_ >> 8) * zero_odds_[d.context]) >> 8;
        // A zero coded with an empty split would leave a range of 0, and the doubling loop below
        // would never end.
        if (split == 0) split = 1;
        if (d.bit != 0) {
            low_ += split;
            range_ -= split;
            if (low_ > 0xFFFF) {
                low_ &= 0xFFFF;
                // The carry turns trailing ones to zeros and the zero before them to one: 0, 1, 1
                // becomes 1, 0, 0.
                std::size_t i = bits_.size();
                while (i > 0 && bits_[i - 1] == 1) bits_[--i] = 0;
                if (i == 0) throw std::logic_error("carry out of the stream");
                bits_[i - 1] = 1;
            }
        } else {
            range_ = split;
        }
        // Keeps the range at 0x8000 or more, sending out the top bit of low_ at each doubling.
        while (range_ < 0x8000) {
            range_ <<= 1;
            bits_.push_back(static_cast<uint8_t>(low_ >> 15));
            low_ = (low_ << 1) & 0xFFFF;
        }
    }

    Bytes finish() {
        // Writes out the 16 bits still held in low_; without them the last decisions could not be
        // told apart.
        for (int i = 15; i >= 0; --i) bits_.push_back(static_cast<uint8_t>((low_ >> i) & 1));
        bits_.push_back(0);
        while (bits_.size() % 8 != 0) bits_.push_back(0);
        Bytes out(bits_.size() / 8, 0);
        for (std::size_t i = 0; i < bits_.size(); ++i) out[i / 8] = static_cast<uint8_t>(out[i / 8] | bits_[i] << (7 - i % 8));
        return out;
    }

private:
    const std::array<uint16_t, 128>& zero_odds_;
    uint32_t range_ = 0xFFFF;
    uint32_t low_ = 0;
    std::vector<uint8_t> bits_;
};

// Fills the byte by repeating the sample's own bits, so 0 stays 0 and the largest sample becomes
// 255. Three bits 101 become 10110110.
uint8_t widen(uint32_t s, int cb) {
    switch (cb) {
        case 1: return static_cast<uint8_t>(s * 0xFF);
        case 2: return static_cast<uint8_t>(s * 0x55);
        case 3: return static_cast<uint8_t>(s << 5 | s << 2 | s >> 1);
        case 4: return static_cast<uint8_t>(s << 4 | s);
        case 5: return static_cast<uint8_t>(s << 3 | s >> 2);
        case 6: return static_cast<uint8_t>(s << 2 | s >> 4);
        case 7: return static_cast<uint8_t>(s << 1 | s >> 6);
        default: return static_cast<uint8_t>(s);
    }
}

}  // namespace

// Overwrites in place and never grows the buffer; at() throws when the offset is past the end.
void put_be16(Bytes& bytes, std::size_t at, uint32_t value) {
    bytes.at(at) = static_cast<uint8_t>(value >> 8);
    bytes.at(at + 1) = static_cast<uint8_t>(value);
}

void put_be32(Bytes& bytes, std::size_t at, uint32_t value) {
    put_be16(bytes, at, value >> 16);
    put_be16(bytes, at + 2, value & 0xFFFF);
}

Bytes make_p2(int depth, int32_t width, int32_t height, const std::vector<P2Block>& blocks) {
    Bytes out(p2_header_bytes, 0);
    const std::string text = "P2DTtest writer       test    \r\n";
    std::copy(text.begin(), text.end(), out.begin());
    out[96] = 0x1A;
    put_be32(out, p2_first_block_at, static_cast<uint32_t>(p2_header_bytes));
    put_be16(out, p2_depth_at, static_cast<uint32_t>(depth));
    put_be16(out, 112, 1);
    put_be16(out, 114, 1);
    // Only the low 16 bits are kept, so a negative size is stored in two's complement: -3 becomes
    // 0xFFFD.
    put_be16(out, p2_width_at, static_cast<uint32_t>(width));
    put_be16(out, p2_height_at, static_cast<uint32_t>(height));
    for (const P2Block& b : blocks) {
        out.insert(out.end(), b.id.begin(), b.id.end());
        // The size counts the 26-byte block header too: 11 x 6 pixels of 24 bits make 198 + 26 =
        // 224.
        append_be32(out, static_cast<uint32_t>(26 + b.data.size()));
        append_be16(out, b.transparent ? 1 : 0);
        append_be16(out, static_cast<uint32_t>(b.width) & 0xFFFF);
        append_be16(out, static_cast<uint32_t>(b.height) & 0xFFFF);
        append_be16(out, static_cast<uint32_t>(b.x) & 0xFFFF);
        append_be16(out, static_cast<uint32_t>(b.y) & 0xFFFF);
        append_be32(out, b.key);
        append_be32(out, 0);
        out.insert(out.end(), b.data.begin(), b.data.end());
    }
    out.insert(out.end(), 8, 0);
    return out;
}

Bytes p2_raw_data(int depth, const std::vector<uint32_t>& packed, bool little_endian) {
    const Components c = components(depth);
    Bytes out;
    for (uint32_t v : packed) {
        if (depth <= 6) {
            out.push_back(static_cast<uint8_t>(v));
        } else if (depth <= 15) {
            // At 15 bits the order is green, red, blue with the lowest bit left 0: r 1, g 2, b 3
            // give 0x1046. Other word depths keep the packed layout.
            const uint32_t word = depth == 15 ? (c.g(v) << 11 | c.r(v) << 6 | c.b(v) << 1) : v;
            if (little_endian) {
                out.push_back(static_cast<uint8_t>(word));
                out.push_back(static_cast<uint8_t>(word >> 8));
            } else {
                append_be16(out, word);
            }
        } else {
            out.push_back(static_cast<uint8_t>(v >> 16));
            append_be16(out, v & 0xFFFF);
        }
    }
    return out;
}

Bytes p2_arithmetic_data(int depth, int32_t width, int32_t height, const std::vector<uint32_t>& packed) {
    const std::vector<Decision> decisions = ArithmeticModel(depth, width, height, packed).decisions();
    std::array<uint64_t, 128> zeros{};
    std::array<uint64_t, 128> total{};
    for (const Decision& d : decisions) {
        ++total[d.context];
        if (d.bit == 0) ++zeros[d.context];
    }
    std::array<uint16_t, 128> zero_odds{};
    Bytes out;
    for (std::size_t c = 0; c < zero_odds.size(); ++c) {
        // Odds are out of 65536: 3 zeros of 4 give 49152. A context with only zeros would give
        // 65536, which does not fit 16 bits, and an unused one would divide by zero; both get
        // 0xFFFF.
        zero_odds[c] = zeros[c] == total[c] ? uint16_t{0xFFFF} : static_cast<uint16_t>(65536 * zeros[c] / total[c]);
        append_be16(out, zero_odds[c]);
    }
    // The coder keeps a reference to the table, which must outlive it.
    ArithmeticCoder coder(zero_odds);
    for (const Decision& d : decisions) coder.code(d);
    const Bytes stream = coder.finish();
    out.insert(out.end(), stream.begin(), stream.end());
    return out;
}

std::vector<uint32_t> p2_pack(int depth, const Bytes& rgb) {
    const Components c = components(depth);
    const int drop = 8 - c.cb;
    std::vector<uint32_t> packed;
    // Stops before a trailing pixel of fewer than three bytes.
    for (std::size_t i = 0; i + 2 < rgb.size(); i += 3) {
        packed.push_back(c.pack(uint32_t{rgb[i]} >> drop, uint32_t{rgb[i + 1]} >> drop, uint32_t{rgb[i + 2]} >> drop));
    }
    return packed;
}

// Not the inverse of p2_pack, as the cut bits are lost: at depth 15 a sample of 200 is packed as
// 25 and comes back as 206.
Bytes p2_widened(int depth, const std::vector<uint32_t>& packed) {
    const Components c = components(depth);
    Bytes rgb;
    for (uint32_t v : packed) {
        rgb.push_back(widen(c.r(v), c.cb));
        rgb.push_back(widen(c.g(v), c.cb));
        rgb.push_back(widen(c.b(v), c.cb));
    }
    return rgb;
}

}  // namespace zr::test
