// Fake plug-in converters for the end-to-end suite: small /bin/sh scripts
// that log their arguments and write a .DJP with printf, and one that starts
// a child of its own, with the checks of what is left of both.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <string>
#include <vector>

#include "harness.h"

namespace zr::e2e {

struct FakePlugin {
    std::string program;        // "TIF_PLUG.EXE", "P2DEC.EXE", "BMP_PLUG.EXE"
    Bytes djp;                  // written to the temporary name ($3)
    int exit_code = 0;
    std::string before_exit;    // extra shell commands, run after writing
};

// Writes the script into dir (mode 755) and returns its path. Each start
// appends one line "argc=N" and one line "[arg]" per argument to log.
fs::path install_plugin(const fs::path& dir, const FakePlugin& plugin, const fs::path& log);

// The logged lines, or none when the plug-in never ran.
std::vector<std::string> plugin_log(const fs::path& log);

// Commands for FakePlugin::before_exit: the converter starts a child of its
// own (a long sleep), writes both process ids to conv.pid and child.pid in
// the current directory, logs each INT or TERM it is sent to "seen" (a TERM
// ends it), runs `then` (after creating "ready") and waits for the child.
std::string spawning_converter(const std::string& then = "");

// The process id written to `file` by such a converter (0 when none).
pid_t logged_pid(const fs::path& file);

// Whether the process has ended within `limit` (a zombie has ended). A
// process still there afterwards is killed, so that no test leaves one.
bool ends_within(pid_t pid, std::chrono::milliseconds limit);

}  // namespace zr::e2e
