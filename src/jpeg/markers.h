// The fixed marker segments of the stream (SOI, DQT, SOF0, DRI, SOS, EOI and
// the trailer) and the MCU grid they describe.
#pragma once

#include <cstdint>

namespace zr {

void write_soi();

// Writes the quantization tables, then holds each entry scaled by 16 for
// the block coder: must run exactly once per run.
void write_dqt();

void write_sof0();

// Only with restart markers: one restart interval per MCU row.
void write_dri();

// Writes the scan header and rebuilds the block plan and blocks_per_mcu.
void write_sos();

// EOI followed by the 11-byte trailer, the last bytes of the file.
void write_eoi_and_trailer();

// MCUs per MCU row, and MCU rows, of the image.
int16_t mcus_across();
int16_t mcu_rows();

}  // namespace zr
