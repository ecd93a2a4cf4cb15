// The block entropy coder: quantization, DC prediction, zero runs and
// end-of-block, through the current tables into the bit writer.
#include "entropy/block_coder.h"

#include <bit>
#include <cstddef>

#include "common/fixed_point.h"
#include "entropy/output_buffer.h"

namespace zr {
namespace {

constexpr uint8_t end_of_block = 0x00;
constexpr uint8_t sixteen_zeros = 0xF0;

// Counting and coding share the walk; the pass is fixed once per block so
// the symbol path does not test it again.
template <bool Counting>
inline void encode_symbol(HuffTable& table, uint8_t s) {
    if constexpr (Counting) {
        ++table.freq[s];
    } else {
        const uint8_t p = table.symbol_index[s];
        put_bits(table.code[p], table.code_size[p]);
    }
}

template <bool Counting>
void encode_block_in_pass(const Block& x, const BlockRef& ref) {
    const QuantTable& q = *ref.quant_table;

    const int16_t dc = quantize(x[0], static_cast<int16_t>(q[0]));
    const int16_t difference = i16(dc - *ref.dc_predictor);
    *ref.dc_predictor = dc;
    if (difference == 0) {
        encode_symbol<Counting>(*ref.dc_table, 0);
    } else {
        const Magnitude m = magnitude_category(difference);
        encode_symbol<Counting>(*ref.dc_table, static_cast<uint8_t>(m.size));
        put_bits(m.bits, m.size);
    }

    HuffTable& ac = *ref.ac_table;
    int run = 0;
    for (std::size_t k = 1; k < 64; ++k) {
        const int16_t v = quantize(x[zigzag_to_natural[k]], static_cast<int16_t>(q[k]));
        if (v == 0) {
            ++run;
            continue;
        }
        for (; run >= 16; run -= 16) encode_symbol<Counting>(ac, sixteen_zeros);
        const Magnitude m = magnitude_category(v);
        encode_symbol<Counting>(ac, static_cast<uint8_t>(run * 16 + m.size));
        put_bits(m.bits, m.size);
        run = 0;
    }
    if (run > 0) encode_symbol<Counting>(ac, end_of_block);
}

}  // namespace

Magnitude magnitude_category(int16_t v) {
    const auto magnitude = static_cast<uint16_t>(v < 0 ? -v : v);
    const int size = static_cast<int>(std::bit_width(magnitude));
    const auto bits = static_cast<uint16_t>((v < 0 ? v - 1 : v) & ((1 << size) - 1));
    return {size, bits};
}

void encode_block(const Block& coefficients, const BlockRef& ref) {
    if (run.counting_pass) {
        encode_block_in_pass<true>(coefficients, ref);
    } else {
        encode_block_in_pass<false>(coefficients, ref);
    }
}

void encode_mcu() {
    for (int16_t b = 0; b < mcu.blocks_per_mcu; ++b) {
        const auto i = static_cast<std::size_t>(b);
        encode_block(mcu.blocks[i], plan.blocks[i]);
    }
}

void reset_entropy_state() {
    flush_bits();
    for (ComponentInfo& component : frame.components) component.last_dc = 0;
}

}  // namespace zr
