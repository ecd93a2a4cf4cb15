// A standard Huffman table as the encoder holds it, its codes derived: the
// tables the coder tests code and count with.
#pragma once

#include "common/image.h"
#include "entropy/huffman_codes.h"
#include "entropy/standard_tables.h"

namespace zr::test {

inline HuffTable derived_table(const StandardHuffTable& source) {
    HuffTable t;
    t.bits = source.bits;
    t.huffval = source.huffval;
    derive_codes(t);
    return t;
}

}  // namespace zr::test
