// The block scan kernel, compiled once per SIMD target.
#undef HWY_TARGET_INCLUDE
#define HWY_TARGET_INCLUDE "entropy/coefficient_scan.cpp"
#include <hwy/foreach_target.h>  // IWYU pragma: keep

#include <hwy/highway.h>

#include "entropy/coefficient_scan-inl.h"

HWY_BEFORE_NAMESPACE();
namespace zr::HWY_NAMESPACE {

void ScanBlocks(const Block* zigzag, std::size_t count, BlockScan* scans) {
    for (std::size_t n = 0; n < count; ++n) scan_block(zigzag[n], scans[n]);
}

}  // namespace zr::HWY_NAMESPACE
HWY_AFTER_NAMESPACE();

#if HWY_ONCE
namespace zr {

HWY_EXPORT(ScanBlocks);

void scan_blocks(std::span<const Block> zigzag, std::span<BlockScan> scans) {
    HWY_DYNAMIC_DISPATCH(ScanBlocks)(zigzag.data(), zigzag.size(), scans.data());
}

}  // namespace zr
#endif
