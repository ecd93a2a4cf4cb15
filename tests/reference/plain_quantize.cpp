// The plain quantization of a block into zigzag order.
#include "reference/plain_quantize.h"

#include <cstddef>

namespace zr::reference {

void quantize_block(const Block& natural, const QuantTable& scaled, Block& zigzag) {
    for (std::size_t k = 0; k < 64; ++k) {
        zigzag[k] = quantize(natural[zigzag_to_natural[k]], static_cast<int16_t>(scaled[k]));
    }
}

}  // namespace zr::reference
