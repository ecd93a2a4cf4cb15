// Host file-system queries: case-insensitive lookup on the reading side,
// existence and size without opening.
#pragma once

#include <cstdint>
#include <cstdio>
#include <optional>
#include <string>

namespace zr::host {

// The path to hand to the system for reading `name`: the name itself if it
// exists, else the first entry (in byte order) of its directory whose last
// component matches with ASCII letters folded; the name unchanged otherwise.
std::string resolve_read_path(const std::string& name);

// Size of the file found for `name` (case-insensitively), or nothing.
std::optional<int64_t> file_size(const std::string& name);

// Whether `name` (exactly as given) is the file open in `stream`.
bool is_open_file(const std::string& name, std::FILE* stream);

// Whether the two names (exactly as given) are one existing file.
bool same_file(const std::string& a, const std::string& b);

}  // namespace zr::host
