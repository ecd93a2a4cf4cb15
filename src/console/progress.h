// The console's progress display: the one-line percentage scale, or for an
// image of a single band the row of dots and the blanks that wipe them.
#pragma once

#include <cstdint>

namespace zr {

struct ProgressScale {
    bool quiet = false;         // a single band: dots instead of the scale
    int16_t tick_interval = 0;  // ticks per mark
    int16_t tick_countdown = 0;
    int16_t marks_drawn = 0;    // a scale shows at most 20 marks
};

// The display for an image of this height: quiet for one band of 16 rows,
// else a mark every (height + 19) / 20 ticks.
ProgressScale progress_scale_for(int16_t image_height);

// Prints c count times: the dots, blanks and backspaces of the scales.
void print_repeated(char c, int count);

// Draws a fresh scale; count is the number of 16-row bands (quiet mode only).
void progress_begin(ProgressScale& scale, int16_t count);

// One unit of work done; draws a mark every tick_interval ticks.
void progress_tick(ProgressScale& scale);

// A band of 16 input rows is read for the scan: in quiet mode a blank
// covers one dot.
void progress_band_read(const ProgressScale& scale);

// The end of one pass over the scan.
void progress_pass_end(const ProgressScale& scale);

// Input row `row` read by the thumbnail maker: a tick, or in quiet mode a
// blank on the terminal for each band.
void progress_thumbnail_row(ProgressScale& scale, int32_t row);

// The thumbnail maker's scale wiped after its last row.
void progress_thumbnail_end(const ProgressScale& scale);

}  // namespace zr
