// Code assignment from a table's defining lists and the DHT segments.
#pragma once

#include "common/image.h"

namespace zr {

// Derives code_size, code and symbol_index from bits and huffval.
void derive_codes(HuffTable& table);

// Writes the DHT segment of one table.
void write_dht(const HuffTable& table);

// For every table in use, in record order: derive its codes, write its DHT.
void write_huffman_tables();

}  // namespace zr
