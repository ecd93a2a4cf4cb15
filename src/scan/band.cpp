// Band layout of a scan and the rows of each band.
#include "scan/band.h"

#include <algorithm>

namespace zr {

BandLayout band_layout(const ScanPlan& plan, int64_t target_pixels) {
    const int32_t mcu_height = plan.shape.height;
    // 16-row MCUs start every load; 8-row MCUs go in pairs.
    const int32_t step = rows_per_load / mcu_height;
    const int64_t row_pixels = int64_t{plan.geometry.width} * mcu_height * step;
    // No band taller than the image (in whole steps): its records are
    // reserved for the band's rows, and a narrow image would otherwise ask
    // for thousands of rows it does not have.
    const int32_t image_steps = (plan.grid.rows + step - 1) / step;
    const auto steps = static_cast<int32_t>(std::clamp<int64_t>(target_pixels / row_pixels, 1, image_steps));
    BandLayout layout;
    layout.mcu_rows_per_band = static_cast<int16_t>(std::min<int32_t>(steps * step, 32766));
    layout.band_count = (plan.grid.rows + layout.mcu_rows_per_band - 1) / layout.mcu_rows_per_band;
    return layout;
}

void assign_band(Band& band, const ScanPlan& plan, const BandLayout& layout, int32_t index) {
    band.index = index;
    band.first_mcu_row = static_cast<int16_t>(index * layout.mcu_rows_per_band);
    band.mcu_rows = static_cast<int16_t>(std::min<int32_t>(layout.mcu_rows_per_band, plan.grid.rows - band.first_mcu_row));
    band.first_pixel_row = int32_t{band.first_mcu_row} * plan.shape.height;
    const int32_t end_row = std::min<int32_t>(band.first_pixel_row + band.mcu_rows * plan.shape.height, plan.geometry.height);
    band.pixel_rows = end_row - band.first_pixel_row;
    band.rows_read = 0;
    band.stop = ReadStop::none;
    band.stop_row = 0;
    band.stop_error = 0;
    band.complete_mcu_rows = band.mcu_rows;
}

}  // namespace zr
