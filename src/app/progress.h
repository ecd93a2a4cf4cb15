// Console progress scale and the keyboard poll for ESC.
#pragma once

#include <cstdint>

namespace zr {

inline constexpr int16_t escape_key = 27;

// Draws a fresh scale; count is the number of 16-row bands (quiet mode only).
void progress_begin(int16_t count);

// One unit of work done; draws a mark every tick_interval ticks.
void progress_tick();

// The pending key code, consumed, or 0 when none is waiting. Never blocks.
int16_t poll_escape();

}  // namespace zr
