// The error scheme: fatal encoder errors, failed file operations, and the one
// exit routine that undoes whatever is open. None of it allocates: it also
// ends runs that the memory ran out on.
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "common/errors.h"
#include "common/run_state.h"
#include "common/settings.h"
#include "console/abort.h"
#include "host/console.h"
#include "input/plugins.h"
#include "input/raster_input.h"
#include "jpeg/output_file.h"
#include "messages.h"

namespace zr {
namespace {

// The line printed after an error; an encoder text is far shorter.
std::array<char, 1024> error_text{};

}  // namespace

void exit_program(int16_t code) {
    if (run.abort_code == 255) {
        run.error_state = true;
        run.aborted = true;
        code = 255;
    }
    if (run.output_open) close_output();
    if (run.input_open) close_input();
    remove_temp_image();
    host::console_end();
    if (run.error_state && !run.aborted) {
        std::printf("%s\n", error_text.data());
        std::fflush(stdout);
        std::fputs(msg::bell_line, stderr);
        std::exit(1);
    }
    std::exit(code);
}

void fatal_error(std::string_view text) {
    std::snprintf(error_text.data(), error_text.size(), "%s%.*s", msg::error_prefix, static_cast<int>(text.size()),
                  text.data());
    run.error_state = true;
    exit_program(1);
}

void check_name_length(const std::string& name) {
    if (name.size() > max_name_length) fatal_error(msg::name_too_long);
}

void disk_error() {
    const int err = errno;
    if (run.error_state) return;
    // An open or read that an interrupt cut short is the user's abort.
    if (err == EINTR && host::interrupt_received()) abort_run();
    std::fflush(stdout);
    // Standard error may be a terminal while standard output is not.
    const char* prefix =
        host::utf8_terminal(STDERR_FILENO) ? msg::utf8::disk_error_prefix : msg::sjis::disk_error_prefix;
    std::fprintf(stderr, "%s%s\n", prefix, std::strerror(err));
    error_text[0] = '\0';
    run.error_state = true;
    exit_program(1);
}

}  // namespace zr
