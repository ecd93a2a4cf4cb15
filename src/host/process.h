// Host process services: starting a converter program and waiting for it.
#pragma once

#include <string>
#include <vector>

namespace zr::host {

// Looks `program` up by its exact name in the current directory, then in each
// directory of PATH, starts it without a shell with `args` as its argument
// vector (args[0] included) and waits. True only for a normal exit with 0.
bool spawn_and_wait(const std::string& program, const std::vector<std::string>& args);

}  // namespace zr::host
