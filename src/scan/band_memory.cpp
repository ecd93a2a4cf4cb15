// Obtaining the band records: each made and given its room in turn; one
// that cannot have it is dropped again.
#include "scan/band_memory.h"

#include <new>
#include <utility>

#include "scan/band_code.h"

namespace zr {

int32_t add_band_records(ScanBands& bands, const ScanPlan& plan, const BandLayout& layout, int32_t count) {
    try {
        while (static_cast<int32_t>(bands.records.size()) < count) {
            auto record = std::make_unique<Band>();
            reserve_band(*record, plan, layout.mcu_rows_per_band);
            bands.records.push_back(std::move(record));
        }
    } catch (const std::bad_alloc&) {
    }
    return static_cast<int32_t>(bands.records.size());
}

}  // namespace zr
