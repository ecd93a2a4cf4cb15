// The frame's components, sampling factors and table sets, decided once per
// run from the options, and the MCU grid they give an image.
#pragma once

#include <cstdint>

#include "common/image.h"
#include "common/settings.h"

namespace zr {

// Quantization tables, standard Huffman tables, components.
FrameConfig make_frame_config(const EncoderSettings& settings);

// The same, written into a record as it was made (every table empty), so
// that a run's own record is filled where it lies, not copied into.
void set_frame_config(const EncoderSettings& settings, FrameConfig& frame);

// The first Huffman record whose table_id equals id, or record 0.
int find_huff_table(const FrameConfig& frame, uint16_t id);

// MCUs per MCU row, and MCU rows, of an image.
struct McuGrid {
    int16_t across = 0;
    int16_t rows = 0;
};

McuGrid mcu_grid(const FrameConfig& frame, const ImageGeometry& geometry);

}  // namespace zr
