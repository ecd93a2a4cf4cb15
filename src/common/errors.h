// The one way out of the program. Implemented by the run control.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace zr {

// Cleans up what is open, deletes a partial output and ends the process.
[[noreturn]] void exit_program(int16_t code);

// Reports an encoder error ("[ZR error] " + text, Shift-JIS) and ends the run.
[[noreturn]] void fatal_error(std::string_view text);

// Reports the failure of the file operation that has just failed (errno) and
// ends the run; returns, doing nothing, when an error was already reported.
void disk_error();

// Ends the run with the name-too-long error unless name fits max_name_length.
void check_name_length(const std::string& name);

}  // namespace zr
