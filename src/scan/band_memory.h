// The band records of a scan with all the memory their read and coding
// will use, obtained at once before the output is created: the coding of a
// band then never allocates, so a run that cannot have that memory ends
// before it has written anything.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "scan/band.h"
#include "scan/ordered_pipeline.h"

namespace zr {

struct ScanBands {
    std::vector<std::unique_ptr<Band>> records;
    PipelineRoom room;  // for as many bands in flight as there are records
};

// Adds records until there are `count`, each with room for every band of
// the layout (and so of any layout of bands no taller): pixels, working
// blocks and the worst case of each MCU row's code. Stops at the first one
// whose memory cannot be had; returns how many there are.
int32_t add_band_records(ScanBands& bands, const ScanPlan& plan, const BandLayout& layout, int32_t count);

}  // namespace zr
