// The read of a band: its rows from the input in one read at their place
// in the file, so that bands can be read side by side, and where a short or
// failed read stopped it.
#pragma once

#include <cstdio>

#include "scan/band.h"

namespace zr {

// Reads the rows of the band. Never ends the run: a stop is recorded in the
// band.
void read_band(Band& band, std::FILE* in, const ScanPlan& plan);

}  // namespace zr
