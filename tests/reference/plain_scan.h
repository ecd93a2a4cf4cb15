// The scan's plain stages without a file or a console, the reference the
// kernels are held against: an image in memory through the MCU builders,
// fdct_block and encode_block (put_bits into the output buffer), MCU by MCU
// with the restarts of encode_scan. Uses the encoder's global records.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

#include "common/image.h"

#include "common/image.h"
#include "pixel/band_blocks.h"

namespace zr::reference {

struct RgbImage {
    int16_t width = 0;
    int16_t height = 0;
    std::vector<uint8_t> rgb;  // rows of R, G, B bytes

    // The pixel source of the builders: the last column and row repeat.
    Pixel operator()(int16_t x, int16_t y) const;
};

// Sets up frame, plan and mcu for a quality and layout as the encoder does:
// the tables, the quantizers scaled as DQT leaves them, the codes derived.
void configure_frame(int quality, McuLayout layout);

// The coded data of the scan (between SOS and EOI) for the configured
// frame; in the counting pass nothing, the counts left in frame.huff_tables.
std::vector<uint8_t> plain_scan(const RgbImage& image, McuLayout layout, bool restarts, bool counting);

// encode_block on natural[n] with refs[n % refs.size()], a restart every
// restart_interval blocks (0: none) as the scan makes one: pending bits
// padded, predictors cleared, RSTn; the final flush. The predictors of refs
// are frame.components' last_dc, which a restart clears.
std::vector<uint8_t> plain_blocks(std::span<const Block> natural, std::span<const BlockRef> refs,
                                  std::size_t restart_interval, bool counting);

// Puts the global records back as a fresh run has them.
void reset_encoder_records();

}  // namespace zr::reference
