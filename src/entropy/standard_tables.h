// The four standard Huffman tables of ITU T.81 Annex K (DC and AC, luminance
// and chrominance), as the lists a HuffTable record is defined by.
#pragma once

#include <array>
#include <cstdint>

namespace zr {

struct StandardHuffTable {
    std::array<uint8_t, 17> bits;      // [1..16] codes per length; [0] is 0
    std::array<uint8_t, 256> huffval;  // symbols by increasing code length, zero beyond
};

extern const StandardHuffTable dc_luminance_table;    // Table K.3
extern const StandardHuffTable dc_chrominance_table;  // Table K.4
extern const StandardHuffTable ac_luminance_table;    // Table K.5
extern const StandardHuffTable ac_chrominance_table;  // Table K.6

}  // namespace zr
