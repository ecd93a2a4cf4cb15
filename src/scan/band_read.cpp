// Band reads. The scan has always loaded its input 16 rows at a time, when
// it first needs a row of them; a read that comes up short is therefore
// charged to the load holding the first missing row.
#include "scan/band_read.h"

#include <cstddef>

#include "input/raster_input.h"

namespace zr {
namespace {

void stop_at(Band& band, const ScanPlan& plan, ReadStop stop, int32_t first_missing_row, int error) {
    band.stop = stop;
    band.stop_row = first_missing_row / rows_per_load * rows_per_load;
    band.stop_error = error;
    band.complete_mcu_rows = static_cast<int16_t>((band.stop_row - band.first_pixel_row) / plan.shape.height);
}

}  // namespace

void read_band(Band& band, std::FILE* in, const ScanPlan& plan) {
    const std::size_t row_bytes = 3 * static_cast<std::size_t>(plan.geometry.width);
    band.pixels.resize(row_bytes * static_cast<std::size_t>(band.pixel_rows));
    const RowsRead read = read_rows_at(in, plan.geometry, band.first_pixel_row, band.pixels.data(), band.pixel_rows);
    band.rows_read = read.rows;
    if (read.end == ReadEnd::complete) return;
    stop_at(band, plan, read.end == ReadEnd::failed ? ReadStop::read_failed : ReadStop::short_data,
            band.first_pixel_row + read.rows, read.error);
}

}  // namespace zr
