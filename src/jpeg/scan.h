// The encoding driver: header segments, the optional counting pass, the
// coding pass, and the end of the stream.
#pragma once

namespace zr {

void encode_image();

// One pass over all MCUs, row by row, with an ESC poll per row.
void encode_scan();

}  // namespace zr
