// Code assignment from a table's defining lists and the DHT segments.
#pragma once

#include "common/image.h"
#include "entropy/output_buffer.h"

namespace zr {

// Derives code_size, code and symbol_index from bits and huffval.
void derive_codes(HuffTable& table);

// derive_codes for every table in use.
void derive_huffman_codes(FrameConfig& frame);

// Writes the DHT segment of one table.
void write_dht(OutputBuffer& out, const HuffTable& table);

// The DHT segments of every table in use, in record order.
void write_huffman_tables(OutputBuffer& out, const FrameConfig& frame);

}  // namespace zr
