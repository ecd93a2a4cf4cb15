// Process-wide run state: error and abort flags, open files, pass mode.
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
    bool counting_pass = false; // two-pass mode: output discarded, symbols counted
    bool quiet_progress = false;
    int16_t tick_interval = 0;
    int16_t tick_countdown = 0;
    std::string temp_image_name;  // plug-in output, removed at exit
    std::string temp_dir_name;    // its private directory, removed at exit
};

extern RunState run;

}  // namespace zr
