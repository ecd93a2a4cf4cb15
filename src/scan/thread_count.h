// How many threads a run encodes with: all the processors it may use, or
// the number the environment variable ZR_THREADS gives (1: everything on
// the calling thread).
#pragma once

#include <optional>

namespace zr {

// The count ZR_THREADS asks for: a whole number 1..1024, or nothing when the
// variable is unset or holds anything else.
std::optional<int> requested_thread_count(const char* value);

// ZR_THREADS if it is usable, else the processors available to the process.
int scan_thread_count();

}  // namespace zr
