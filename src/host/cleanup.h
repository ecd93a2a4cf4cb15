// What an interrupt must undo when it ends the process at once: the files a
// run creates (a partial output, the converter's private directory) and a
// converter that is still running. Kept in fixed storage so that the signal
// handler can act on it without allocating.
#pragma once

#include <string>

#include <sys/types.h>

namespace zr::host {

// The partial output file, `name` in the directory open as `dir` (AT_FDCWD
// for the current one), removed by a second interrupt ("" clears it).
void watch_partial_output(int dir, const std::string& name);

// The converter's private directory, removed with what it holds ("" clears it).
void watch_private_dir(const std::string& path);

// The converter being waited for, the leader of its own process group (0
// when none).
void watch_child(pid_t pid);

// Kills the watched converter's group, removes the watched files.
// Async-signal-safe.
void undo_on_signal();

// Removes a directory and the files directly inside it; false when the
// directory is left (it is missing, or something in it cannot be removed).
// Async-signal-safe.
bool remove_private_dir(const char* path);

}  // namespace zr::host
