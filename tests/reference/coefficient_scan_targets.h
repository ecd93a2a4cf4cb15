// The block scan of many blocks on the dispatched SIMD target, for the tests
// and benchmarks: the encoder scans each block inside its block encoder.
#pragma once

#include <span>

#include "common/image.h"
#include "entropy/coefficient_scan.h"

namespace zr::reference {

// scans[n] for zigzag[n]; the spans have the same length.
void scan_blocks(std::span<const Block> zigzag, std::span<BlockScan> scans);

}  // namespace zr::reference
