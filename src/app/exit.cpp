// The run control's end of a run: what a lower layer threw (or the normal
// end) reported and everything open undone. None of it allocates: it also
// ends runs that the memory ran out on.
#include "app/exit.h"

#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "host/console.h"
#include "input/plugins.h"
#include "input/raster_input.h"
#include "jpeg/output_file.h"
#include "messages.h"

namespace zr {
namespace {

// The system's text for a failed file operation, printed at once: the
// deletion message that follows comes after it.
void report_disk_error(int err) {
    std::fflush(stdout);
    // Standard error may be a terminal while standard output is not.
    const char* prefix =
        host::utf8_terminal(STDERR_FILENO) ? msg::utf8::disk_error_prefix : msg::sjis::disk_error_prefix;
    std::fprintf(stderr, "%s%s\n", prefix, std::strerror(err));
}

}  // namespace

void end_run(const RunEnd& end, Run& run) {
    int16_t code = end.code;
    bool failed = true;  // the output is deleted
    // The line printed after the clean-up: an encoder error's, or empty.
    const char* line_prefix = "";
    const char* line_text = "";
    RunEndKind kind = end.kind;
    // An open or read that an interrupt cut short is the user's abort.
    if (kind == RunEndKind::disk && end.error == EINTR && host::interrupt_received()) kind = RunEndKind::abort;
    switch (kind) {
        case RunEndKind::fatal:
            line_prefix = msg::error_prefix;
            line_text = end.text.data();
            break;
        case RunEndKind::disk:
            report_disk_error(end.error);
            break;
        case RunEndKind::abort:
            code = 255;
            break;
        case RunEndKind::exit:
            failed = false;
            break;
    }
    // Whatever fails from here on was preceded by the error reported above,
    // and goes unreported.
    if (run.output.open) close_output(run.output, failed);
    close_input(run.input, failed);
    remove_temp_image(run.input.temp);
    host::console_end();
    if (failed && kind != RunEndKind::abort) {
        std::printf("%s%s\n", line_prefix, line_text);
        std::fflush(stdout);
        std::fputs(msg::bell_line, stderr);
        std::exit(1);
    }
    std::exit(code);
}

}  // namespace zr
