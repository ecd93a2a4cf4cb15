// Opening a converter's input: a regular file only, and never a wait on a
// FIFO or a device, which nobody may ever write.
#pragma once

#include <cstdio>
#include <string>

#include "common/plug_result.h"

namespace zr {

// The input opened for reading: a descriptor, or -1 with errno set (EISDIR
// for a directory, EINVAL for any other kind of file that is not regular,
// or the reason the open failed).
int open_input_descriptor(const std::string& path);

// The same as a binary C stream; nullptr with errno set.
std::FILE* open_input_file(const std::string& path);

// The failure for an input whose open has just failed with `error`.
PlugResult open_input_failure(const std::string& path, int error);

}  // namespace zr
