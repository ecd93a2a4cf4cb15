// Contract checks of the fuzz targets' sink.
#include "contract_sink.h"

#include <algorithm>
#include <cstdlib>

namespace zr::fuzz {

namespace {

// 4194304 pixels. The test is a strict >, so a 2048 by 2048 image delivered once still passes.
constexpr uint64_t pixel_allowance = uint64_t{1} << 22;

}  // namespace

// May be called once only; the size of delivered_ then serves as the image height.
PlugResult ContractSink::begin(int32_t width, int32_t height) {
    if (begun_ || width < 1 || height < 1 || width > max_dimension || height > max_dimension) std::abort();
    begun_ = true;
    width_ = width;
    delivered_.assign(static_cast<std::size_t>(height), false);
    return {};
}

PlugResult ContractSink::put_rows(int32_t first_row, int32_t count, std::span<const uint8_t> rgb) {
    const auto height = static_cast<int32_t>(delivered_.size());
    // Subtracting count avoids overflow in first_row + count. With height 10 and count 4, row 6
    // passes and row 7 aborts. A call after the refusal below aborts too.
    if (!begun_ || stopped_ || first_row < 0 || count < 1 || first_row > height - count ||
        rgb.size() < static_cast<std::size_t>(width_) * 3 * static_cast<std::size_t>(count)) {
        std::abort();
    }
    // Every byte must be readable (the sanitizers see to that).
    volatile uint8_t sum = 0;
    for (uint8_t byte : rgb.first(static_cast<std::size_t>(width_) * 3 * static_cast<std::size_t>(count))) {
        sum = static_cast<uint8_t>(sum + byte);
    }
    // Rows may come in any order or repeat, but repeats count again towards the allowance.
    for (int32_t i = 0; i < count; ++i) delivered_[static_cast<std::size_t>(first_row + i)] = true;
    pixels_ += static_cast<uint64_t>(width_) * static_cast<uint64_t>(count);
    if (pixels_ > pixel_allowance) {
        stopped_ = true;
        return plug_fail(PlugError::write_output, "enough pixels");
    }
    return {};
}

// A failed conversion passes whatever was delivered; success after the sink's own refusal aborts,
// because the reader lost that error.
void ContractSink::check_success(const PlugResult& result) const {
    if (!result.ok()) return;
    if (!begun_ || stopped_ || !std::all_of(delivered_.begin(), delivered_.end(), [](bool row) { return row; })) {
        std::abort();
    }
}

}  // namespace zr::fuzz
