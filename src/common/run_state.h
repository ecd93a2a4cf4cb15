// What the exit routine must know and undo, wherever the run ends: the error
// and abort flags, the open files, the converter's temporary image. Kept
// process-wide because any failure, from any depth, ends the run through
// exit_program.
#pragma once

#include <cstdint>
#include <string>

namespace zr {

struct RunState {
    bool error_state = false;   // an error was reported; the output is deleted
    bool aborted = false;       // the error was the user's ESC: no message
    int16_t abort_code = 0;     // 255 once ESC was seen
    bool output_open = false;
    bool input_open = false;
    std::string temp_image_name;  // plug-in output, removed at exit
    std::string temp_dir_name;    // its private directory, removed at exit
};

extern RunState run;

}  // namespace zr
