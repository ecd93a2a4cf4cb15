// The four MCU layouts of the frame kinds and their sizes: grey (Y), 1x1
// (Y Cb Cr), 2x1 (Y0 Y1 Cb Cr) and 2x2 (Y0 Y1 Y2 Y3 Cb Cr).
#pragma once

#include <cstdint>

namespace zr {

enum class McuLayout : uint8_t { grey, ycc_1x1, ycc_2x1, ycc_2x2 };

struct McuShape {
    int16_t width;   // pixels
    int16_t height;  // pixels
    int16_t blocks;  // blocks per MCU
};

constexpr McuShape mcu_shape(McuLayout layout) {
    switch (layout) {
        case McuLayout::grey: return {8, 8, 1};
        case McuLayout::ycc_1x1: return {8, 8, 3};
        case McuLayout::ycc_2x1: return {16, 8, 4};
        case McuLayout::ycc_2x2: return {16, 16, 6};
    }
    return {8, 8, 1};
}

}  // namespace zr
