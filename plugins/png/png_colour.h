// What a PNG file's colour chunks say about its samples: an ICC profile
// (iCCP), sRGB, or a gamma (gAMA) and chromaticities (cHRM), as libpng
// kept them.
#pragma once

#include "common/colour.h"
#include "png/png_file.h"

namespace zr {

ColourSource png_colour_source(const PngFile& file);

}  // namespace zr
