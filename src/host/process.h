// Host process services: finding a converter program, starting it so that
// it never outlives zr, and waiting for it.
#pragma once

#include <optional>
#include <string>
#include <vector>

namespace zr::host {

// Where the converters are installed, seen from the running executable: its
// own directory (the build tree puts them there) and ../libexec/zr beside it
// (where the install puts them).
std::vector<std::string> install_directories();

// Where a converter is looked for: the install directories first, then each
// PATH entry in turn; an empty entry or "." is the current directory, as in
// the shell, and the current directory is not searched otherwise. An unset
// PATH adds no directory.
std::vector<std::string> program_directories();

// The first executable regular file named `program` in `dirs`.
std::optional<std::string> find_program_in(const std::vector<std::string>& dirs, const std::string& program);

// The same over program_directories().
std::optional<std::string> find_program(const std::string& program);

enum class ChildOutcome {
    succeeded,    // ended normally with exit code 0
    failed,       // not found, not started, or ended otherwise
    interrupted,  // an interrupt arrived while it ran; it has been stopped
};

// Starts `program` (found as above) without a shell with `args` as its
// argument vector (args[0] included) and waits. The converter leads a
// process group of its own and dies with this process. An interrupt that
// arrives meanwhile is passed on to the group as SIGTERM; 5 seconds later,
// or as soon as the converter has ended, what is left of the group is
// killed.
ChildOutcome run_and_wait(const std::string& program, const std::vector<std::string>& args);

}  // namespace zr::host
