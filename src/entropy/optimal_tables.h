// Huffman tables built from the symbol counts of the counting pass, limited
// to 16-bit codes.
#pragma once

#include "common/image.h"

namespace zr {

// Replaces bits and huffval of one record by a code built for its freq
// counts; freq is consumed.
void build_optimal_table(HuffTable& table);

// The same for every table in use, in record order.
void build_optimal_tables(FrameConfig& frame);

}  // namespace zr
