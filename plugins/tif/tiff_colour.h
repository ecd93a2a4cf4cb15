// The TIFF conversion with the first image's ICC profile (tag 34675)
// applied: the rows libtiff's RGBA reader gives are converted to sRGB on
// their way to the sink.
#pragma once

#include <string>

#include "common/plug_result.h"
#include "common/row_sink.h"

namespace zr {

PlugResult convert_tiff_file_to_srgb(const std::string& path, RowSink& sink);

}  // namespace zr
