// The fixed marker segments of the stream: SOI, DQT, SOF0, DRI, SOS, EOI and
// the trailer. They only write; the scan's own tables are made apart.
#pragma once

#include <cstdint>

#include "common/image.h"
#include "entropy/output_buffer.h"

namespace zr {

void write_soi(OutputBuffer& out);

// The quantization tables as the frame holds them (unscaled).
void write_dqt(OutputBuffer& out, const FrameConfig& frame);

void write_sof0(OutputBuffer& out, const FrameConfig& frame, const ImageGeometry& geometry);

// The restart interval: one MCU row of mcus_across MCUs.
void write_dri(OutputBuffer& out, int16_t mcus_across);

void write_sos(OutputBuffer& out, const FrameConfig& frame);

// EOI followed by the 11-byte trailer, the last bytes of the file.
void write_eoi_and_trailer(OutputBuffer& out);

}  // namespace zr
