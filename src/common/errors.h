// How a run ends early, as a record: a lower layer throws it, the run control
// (src/app) alone catches it, reports it, undoes what is open and ends the
// process. A throw rather than a returned outcome, because these ends come
// from deep inside reads and writes whose callers have nothing to add; the
// record holds no allocation of its own, so that the emergency exception
// store carries it when the memory has run out.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

namespace zr {

enum class RunEndKind : uint8_t {
    fatal,  // an encoder error: "[ZR error] " + text
    disk,   // a failed file operation: the system's text for `error`
    abort,  // the user's ESC or an interrupt: exit code 255, no message
    exit,   // a plain end with `code`, its message already printed
};

struct RunEnd {
    RunEndKind kind = RunEndKind::exit;
    int16_t code = 1;
    int error = 0;  // errno of a disk error
    std::array<char, 512> text{};  // an encoder error's text, cut to fit
};

RunEnd fatal_end(std::string_view text);

// Ends the run with an encoder error.
[[noreturn]] void fatal_error(std::string_view text);

// Ends the run with the failure of the file operation that has just failed
// (errno). What fails while the run control undoes what is open after an
// error is not reported: the closes are told so and do not call this.
[[noreturn]] void disk_error();

// Ends the run with this exit code, whatever it printed said why.
[[noreturn]] void stop_run(int16_t code);

// Ends the run with the name-too-long error unless name fits max_name_length.
void check_name_length(const std::string& name);

}  // namespace zr
