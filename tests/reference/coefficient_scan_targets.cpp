// The block scan of whole blocks, compiled once per SIMD target: the block
// encoder runs the scan inside its own kernel, the tests and benchmarks
// through this.
#undef HWY_TARGET_INCLUDE
#define HWY_TARGET_INCLUDE "reference/coefficient_scan_targets.cpp"
#include <hwy/foreach_target.h>  // IWYU pragma: keep

#include <hwy/highway.h>

#include "entropy/coefficient_scan-inl.h"
#include "reference/coefficient_scan_targets.h"

HWY_BEFORE_NAMESPACE();
namespace zr::HWY_NAMESPACE {

void ScanBlocks(const Block* zigzag, std::size_t count, BlockScan* scans) {
    for (std::size_t n = 0; n < count; ++n) scan_block(zigzag[n], scans[n]);
}

}  // namespace zr::HWY_NAMESPACE
HWY_AFTER_NAMESPACE();

#if HWY_ONCE
namespace zr::reference {

HWY_EXPORT(ScanBlocks);

void scan_blocks(std::span<const Block> zigzag, std::span<BlockScan> scans) {
    HWY_DYNAMIC_DISPATCH(ScanBlocks)(zigzag.data(), zigzag.size(), scans.data());
}

}  // namespace zr::reference
#endif
