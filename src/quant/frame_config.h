// The frame's components, sampling factors and table sets, decided once per
// run from the options.
#pragma once

#include <cstdint>

namespace zr {

// Fills frame: quantization tables, standard Huffman tables, components.
void configure_tables();

// The first Huffman record whose table_id equals id, or record 0.
int find_huff_table(uint16_t id);

}  // namespace zr
