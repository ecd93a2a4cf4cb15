// The one-line progress scale (or the row of dots of a small image) and the
// non-blocking keyboard poll.
#include "app/progress.h"

#include <cstdio>

#include "common/run_state.h"
#include "host/console.h"
#include "messages.h"

namespace zr {
namespace {

constexpr int scale_steps = 20;
int16_t marks_drawn = 0;  // a scale shows at most scale_steps marks

}  // namespace

void print_repeated(char c, int count) {
    for (int i = 0; i < count; ++i) std::fputc(c, stdout);
}

void progress_begin(int16_t count) {
    run.tick_countdown = 0;
    marks_drawn = 0;
    if (run.quiet_progress) {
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

void progress_tick() {
    if (run.quiet_progress) return;
    if (run.tick_countdown == 0) {
        if (marks_drawn < scale_steps) {
            std::fputs(msg::progress_mark, stdout);
            std::fflush(stdout);
            ++marks_drawn;
        }
        run.tick_countdown = run.tick_interval;
    }
    if (run.tick_countdown != 0) --run.tick_countdown;
}

int16_t poll_escape() { return static_cast<int16_t>(host::read_key_nowait()); }

}  // namespace zr
