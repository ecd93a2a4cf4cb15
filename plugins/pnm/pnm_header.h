// The header of a netpbm file, P1 to P7, read into one record that says
// how the samples that follow are laid out.
#pragma once

#include <cstdint>

#include "common/byte_input.h"
#include "common/plug_result.h"

namespace zr {

struct PnmHeader {
    int format = 0;       // the digit after 'P': 1 to 7
    int32_t width = 0;
    int32_t height = 0;
    uint32_t maxval = 1;  // 1..65535
    int depth = 1;        // samples a pixel: 1 grey, 2 grey + alpha, 3 RGB, 4 RGBA
    bool ascii = false;   // P1, P2, P3: samples as decimal text
    bool ink = false;     // P1, P4: 1 is black
};

// Reads the header, leaving `in` at the first byte of the image data (after
// the one blank that ends the header), and checks it for consistency; the
// size is checked against the .DJP limits too.
PlugResult read_pnm_header(ByteStream& in, PnmHeader& header);

}  // namespace zr
