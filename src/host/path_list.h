// The directories of a PATH value, read as the shell reads them.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace zr::host {

// The ':'-separated entries in order; an empty entry (at either end, or
// between two colons) is the current directory, ".". An empty value is one
// empty entry.
std::vector<std::string> path_directories(std::string_view path);

}  // namespace zr::host
