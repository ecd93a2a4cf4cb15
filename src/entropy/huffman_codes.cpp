// Canonical code assignment (ITU T.81 Annex C) and the DHT writer.
#include "entropy/huffman_codes.h"

#include <cstddef>
#include <cstdint>

#include "entropy/output_buffer.h"

namespace zr {
namespace {

// Number of symbols the lists define, capped at what the record can hold.
std::size_t symbol_count(const HuffTable& table) {
    std::size_t n = 0;
    for (std::size_t l = 1; l <= 16; ++l) n += table.bits[l];
    return n < table.huffval.size() ? n : table.huffval.size();
}

}  // namespace

void derive_codes(HuffTable& table) {
    // Code lengths, in position order.
    std::size_t n = 0;
    for (uint8_t l = 1; l <= 16; ++l) {
        for (int i = 0; i < table.bits[l] && n < table.huffval.size(); ++i) table.code_size[n++] = l;
    }
    table.code_size[n] = 0;

    // Codes: consecutive within a length, doubled at each longer length.
    uint16_t code = 0;
    uint8_t length = table.code_size[0];
    for (std::size_t k = 0; k < n; ++k) {
        table.code[k] = code;
        ++code;
        const uint8_t next = table.code_size[k + 1];
        while (next != 0 && length < next) {
            code = static_cast<uint16_t>(code << 1);
            ++length;
        }
    }

    // The block coder reaches a symbol's code through its position.
    for (std::size_t p = 0; p < n; ++p) table.symbol_index[table.huffval[p]] = static_cast<uint8_t>(p);
}

void derive_huffman_codes(FrameConfig& frame) {
    for (int16_t t = 0; t < frame.huff_table_count; ++t) derive_codes(frame.huff_tables[static_cast<std::size_t>(t)]);
}

void write_dht(OutputBuffer& out, const HuffTable& table) {
    const std::size_t n = symbol_count(table);
    put_word(out, 0xFFC4);
    put_word(out, static_cast<uint16_t>(n + 19));
    put_byte(out, static_cast<uint8_t>(table.table_id));
    for (std::size_t l = 1; l <= 16; ++l) put_byte(out, table.bits[l]);
    for (std::size_t p = 0; p < n; ++p) put_byte(out, table.huffval[p]);
}

void write_huffman_tables(OutputBuffer& out, const FrameConfig& frame) {
    for (int16_t t = 0; t < frame.huff_table_count; ++t) write_dht(out, frame.huff_tables[static_cast<std::size_t>(t)]);
}

}  // namespace zr
