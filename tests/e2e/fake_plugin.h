// Fake plug-in converters for the end-to-end suite: small /bin/sh scripts
// that log their arguments and write a .DJP with printf.
#pragma once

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

}  // namespace zr::e2e
