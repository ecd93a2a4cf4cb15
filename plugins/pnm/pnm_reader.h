// Conversion of a netpbm file to RGB rows: PBM, PGM and PPM (P1 to P6,
// ASCII or binary) and PAM (P7: GRAYSCALE, GRAYSCALE_ALPHA, RGB, RGB_ALPHA,
// BLACKANDWHITE), maxval 1 to 65535. Samples are scaled to 8 bits, alpha is
// composited over white, and one row is held at a time. Of a file with
// several images the first is read.
#pragma once

#include <string>

#include "common/byte_input.h"
#include "common/plug_result.h"
#include "common/row_sink.h"

namespace zr {

PlugResult convert_pnm(ByteInput& input, RowSink& sink);

PlugResult convert_pnm_file(const std::string& path, RowSink& sink);

}  // namespace zr
