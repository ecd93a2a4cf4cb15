// Finding the input file the way the encoder does: the name as given, or else
// a directory entry that matches it with ASCII letters folded, since users of
// this program type names in either case.
#pragma once

#include <string>

namespace zr {

std::string resolve_input_path(const std::string& name);

}  // namespace zr
