// Which of the runs on one terminal owns its keys: the one holding an
// exclusive lock on the terminal's own device node.
#pragma once

namespace zr::host {

// Tries, without waiting, to lock the terminal open as `tty` (standard
// input or /dev/tty) for this run. The lock's own descriptor, or -1 when
// another run holds it.
int lock_terminal(int tty);

// Releases a lock lock_terminal took (-1: none).
void unlock_terminal(int lock);

}  // namespace zr::host
