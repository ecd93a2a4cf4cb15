// Conversion of a Windows or OS/2 BMP file to RGB rows: palette images of 1,
// 4 and 8 bits (also run-length coded), 16 and 32 bits with or without bit
// fields, 24 bits; stored bottom-up or top-down. One stored row is held at a
// time, whatever the image height.
#pragma once

#include <string>

#include "common/byte_input.h"
#include "common/plug_result.h"
#include "common/row_sink.h"

namespace zr {

// Reads the BMP data from `input` and delivers every row of the image.
PlugResult convert_bmp(ByteInput& input, RowSink& sink);

// The same for the file at `path`.
PlugResult convert_bmp_file(const std::string& path, RowSink& sink);

}  // namespace zr
