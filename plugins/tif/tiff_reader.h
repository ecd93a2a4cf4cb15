// Conversion of the first image of a TIFF file to RGB rows through libtiff's
// RGBA interface: every layout libtiff reads (strips or tiles, 1 to 16 bits
// per sample, bilevel, grey, palette, RGB, CMYK, YCbCr, CIE L*a*b*, any
// compression it was built with). Alpha is composited over white.
#pragma once

#include <string>

#include "common/plug_result.h"
#include "common/row_sink.h"

namespace zr {

PlugResult convert_tiff_file(const std::string& path, RowSink& sink);

}  // namespace zr
