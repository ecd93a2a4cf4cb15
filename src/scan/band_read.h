// The read stage of the scan: a band's rows from the input in one read, in
// band order, and where a short or failed read stopped it.
#pragma once

#include <cstdio>

#include "scan/band.h"

namespace zr {

// Reads the rows of the band; the first band of an input with a header
// seeks past it first. Never ends the run: a stop is recorded in the band.
void read_band(Band& band, std::FILE* in, const ScanPlan& plan);

}  // namespace zr
