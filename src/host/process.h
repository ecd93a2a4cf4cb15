// Host process services: finding a converter program, starting it and
// waiting for it.
#pragma once

#include <optional>
#include <string>
#include <vector>

namespace zr::host {

// Where a converter is looked for: the directory of the running executable
// first (the install puts the converters there), then each PATH entry in
// turn; an empty entry or "." is the current directory, as in the shell, and
// the current directory is not searched otherwise. An unset PATH adds no
// directory.
std::vector<std::string> program_directories();

// The first executable regular file named `program` in those directories.
std::optional<std::string> find_program(const std::string& program);

enum class ChildOutcome {
    succeeded,    // ended normally with exit code 0
    failed,       // not found, not started, or ended otherwise
    interrupted,  // an interrupt arrived while it ran; it has been stopped
};

// Starts `program` (found as above) without a shell with `args` as its
// argument vector (args[0] included) and waits. An interrupt that arrives
// meanwhile is passed on as SIGTERM; a converter still running 5 seconds
// later is killed.
ChildOutcome run_program(const std::string& program, const std::vector<std::string>& args);

}  // namespace zr::host
