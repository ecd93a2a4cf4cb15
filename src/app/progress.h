// Console progress scale and the keyboard poll for ESC.
#pragma once

#include <cstdint>

#include "host/console.h"

namespace zr {

inline constexpr int16_t escape_key = host::escape_code;

// Prints c count times: the dots, blanks and backspaces of the scales.
void print_repeated(char c, int count);

// Draws a fresh scale; count is the number of 16-row bands (quiet mode only).
void progress_begin(int16_t count);

// One unit of work done; draws a mark every tick_interval ticks.
void progress_tick();

// The pending key code, consumed, or 0 when none is waiting. Never blocks.
int16_t poll_escape();

}  // namespace zr
