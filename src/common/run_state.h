// What the run control's end of a run must know and undo: the error and
// abort flags, the open files, the converter's temporary image.
#pragma once

#include <cstdint>
#include <string>

namespace zr {

struct RunState {
    bool error_state = false;   // an error was reported; the output is deleted
    bool aborted = false;       // the error was the user's ESC: no message
    bool output_open = false;
    bool input_open = false;
    std::string temp_image_name;  // plug-in output, removed at exit
    std::string temp_dir_name;    // its private directory, removed at exit
};

extern RunState run;

}  // namespace zr
