// The progress scale and its quiet form, drawn on standard output (and, for
// the thumbnail's quiet blanks, straight on the terminal).
#include "console/progress.h"

#include <cstdio>

#include "host/console.h"
#include "messages.h"

namespace zr {
namespace {

// Draws progress by overprinting: progress_begin lays out a row and backspaces over it, and later
// calls write on top. The scale made by progress_scale_for carries the quiet flag that selects the
// form, and the countdown that progress_begin resets and progress_tick runs down.
constexpr int scale_steps = 20;

}  // namespace

ProgressScale progress_scale_for(int16_t image_height) {
    ProgressScale scale;
    // Height 16 gives 31 / 16 = 1, quiet; height 17 gives 2 and the scale.
    scale.quiet = (image_height + 15) / 16 <= 1;
    // Rounded up, so one tick per row cannot ask for more than 20 marks: height 100 gives 5, and
    // height 101 gives 6, which draws only 17.
    if (!scale.quiet) scale.tick_interval = static_cast<int16_t>((image_height + 19) / 20);
    return scale;
}

void print_repeated(char c, int count) {
    for (int i = 0; i < count; ++i) std::fputc(c, stdout);
}

void progress_begin(ProgressScale& scale, int16_t count) {
    scale.tick_countdown = 0;
    scale.marks_drawn = 0;
    if (scale.quiet) {
        print_repeated('.', count);
        print_repeated('\b', count);
    } else {
        std::fputs(msg::progress_left, stdout);
        print_repeated('.', scale_steps);
        std::fputs(msg::progress_right, stdout);
        print_repeated('\b', scale_steps + 4);
    }
    std::fflush(stdout);
}

void progress_tick(ProgressScale& scale) {
    if (scale.quiet) return;
    // The countdown starts at zero, so the first tick draws at once; with an interval of 5 the
    // marks fall on ticks 1, 6, 11.
    if (scale.tick_countdown == 0) {
        if (scale.marks_drawn < scale_steps) {
            std::fputs(msg::progress_mark, stdout);
            std::fflush(stdout);
            ++scale.marks_drawn;
        }
        scale.tick_countdown = scale.tick_interval;
    }
    // The guard keeps the countdown from going negative when the interval is 0, as in a
    // default-made scale.
    if (scale.tick_countdown != 0) --scale.tick_countdown;
}

void progress_band_read(const ProgressScale& scale) {
    if (!scale.quiet) return;
    std::fputc(' ', stdout);
    std::fflush(stdout);
}

void progress_pass_end(const ProgressScale& scale) {
    if (!scale.quiet) std::fputs(msg::progress_pass_end, stdout);
    std::fflush(stdout);
}

void progress_thumbnail_row(ProgressScale& scale, int32_t row) {
    if (!scale.quiet) {
        progress_tick(scale);
        return;
    }
    // True for rows 0, 16, 32: the first row of each band.
    if (row % 16 == 0) {
        std::fflush(stdout);  // the dots must be on screen before they are blanked
        host::direct_console_put(' ');
    }
}

void progress_thumbnail_end(const ProgressScale& scale) {
    if (scale.quiet) {
        std::fputs(msg::thumbnail_quiet_end, stdout);
    } else {
        print_repeated('\b', scale_steps);
        print_repeated(' ', scale_steps);
        std::fputs(msg::thumbnail_scale_end, stdout);
    }
    std::fflush(stdout);
}

}  // namespace zr
