// Conversion of a PIC2 (.P2) file to RGB rows: P2SS, P2SF, P2BM and P2BI
// blocks at depths 3 to 24, painted in file order on a black canvas that
// covers the header's size and every block. A file of one block is streamed
// a row at a time; one of several blocks is composed on the canvas first.
#pragma once

#include <string>

#include "common/byte_input.h"
#include "common/plug_result.h"
#include "common/row_sink.h"

namespace zr {

// The largest canvas a file of several blocks may have: 3 bytes a pixel
// held whole, 192 MiB.
inline constexpr uint64_t p2_canvas_pixel_limit = uint64_t{1} << 26;

PlugResult convert_p2(ByteInput& input, RowSink& sink);

PlugResult convert_p2_file(const std::string& path, RowSink& sink);

}  // namespace zr
