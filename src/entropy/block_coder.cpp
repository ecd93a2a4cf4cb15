// The block entropy coder: DC prediction, zero runs and end-of-block, into
// a bit sink or into symbol counts.
#include "entropy/block_coder.h"

#include <bit>
#include <cstddef>

namespace zr {
namespace {

constexpr uint8_t end_of_block = 0x00;
constexpr uint8_t sixteen_zeros = 0xF0;

// Where the walk over a block sends its symbols and additional bits.
struct CodeInto {
    const SymbolCodes& dc;
    const SymbolCodes& ac;
    BitSink& out;
    void dc_symbol(uint8_t s) const { put_bits(out, dc.code[s], dc.size[s]); }
    void ac_symbol(uint8_t s) const { put_bits(out, ac.code[s], ac.size[s]); }
    void extra(const Magnitude& m) const { put_bits(out, m.bits, m.size); }
};

struct CountInto {
    SymbolCounts& dc;
    SymbolCounts& ac;
    void dc_symbol(uint8_t s) const { ++dc[s]; }
    void ac_symbol(uint8_t s) const { ++ac[s]; }
    void extra(const Magnitude&) const {}
};

// Bit k set for each nonzero AC value z[k].
inline uint64_t nonzero_ac(const Block& z) {
    uint64_t mask = 0;
    for (std::size_t k = 1; k < 64; ++k) mask |= uint64_t{z[k] != 0} << k;
    return mask;
}

// The DC difference, then for each nonzero AC value the run of zeros before
// it (in sixteens first) and the value, then end-of-block unless the last
// value stands at position 63. The nonzero values are found from a mask, so
// that the walk branches once per value rather than once per position.
template <class Into>
void walk_block(const Block& z, int16_t& predictor, const Into& into) {
    const int16_t difference = i16(z[0] - predictor);
    predictor = z[0];
    if (difference == 0) {
        into.dc_symbol(0);
    } else {
        const Magnitude m = magnitude_category(difference);
        into.dc_symbol(static_cast<uint8_t>(m.size));
        into.extra(m);
    }

    int last = 0;  // the position of the last value coded
    for (uint64_t mask = nonzero_ac(z); mask != 0; mask &= mask - 1) {
        const int k = std::countr_zero(mask);
        int zeros = k - last - 1;
        for (; zeros >= 16; zeros -= 16) into.ac_symbol(sixteen_zeros);
        const Magnitude m = magnitude_category(z[static_cast<std::size_t>(k)]);
        into.ac_symbol(static_cast<uint8_t>(zeros * 16 + m.size));
        into.extra(m);
        last = k;
    }
    if (last != 63) into.ac_symbol(end_of_block);
}

}  // namespace

Magnitude magnitude_category(int16_t v) {
    const auto magnitude = static_cast<uint16_t>(v < 0 ? -v : v);
    const int size = static_cast<int>(std::bit_width(magnitude));
    const auto bits = static_cast<uint16_t>((v < 0 ? v - 1 : v) & ((1 << size) - 1));
    return {size, bits};
}

SymbolCodes symbol_codes(const HuffTable& table) {
    SymbolCodes codes;
    for (std::size_t s = 0; s < 256; ++s) {
        const uint8_t p = table.symbol_index[s];
        const uint8_t size = table.code_size[p];
        codes.size[s] = size;
        codes.code[s] = static_cast<uint16_t>(table.code[p] & ((1u << size) - 1));
    }
    return codes;
}

void code_block(const Block& zigzag, int16_t& predictor, const SymbolCodes& dc, const SymbolCodes& ac,
                BitSink& out) {
    reserve_bytes(out, max_block_bytes);
    walk_block(zigzag, predictor, CodeInto{dc, ac, out});
}

void count_block(const Block& zigzag, int16_t& predictor, SymbolCounts& dc, SymbolCounts& ac) {
    walk_block(zigzag, predictor, CountInto{dc, ac});
}

}  // namespace zr
