// Conversion of a PNG file to RGB rows through libpng: grey, grey + alpha,
// palette (with tRNS), RGB and RGBA, 1 to 16 bits, plain or interlaced.
// Colours described by an ICC profile, gamma or chromaticities are converted
// to sRGB (common/colour.h); then alpha is composited over white. The
// orientation of an eXIf chunk before the image data is honoured.
// Plain images are read a row at a time; an interlaced one is assembled
// whole, so it is refused beyond 64 Mi pixels (8192 x 8192).
#pragma once

#include <string>

#include "common/plug_result.h"
#include "common/row_sink.h"

namespace zr {

PlugResult convert_png_file(const std::string& path, RowSink& sink);

}  // namespace zr
