// A file flushed to disk by a thread of its own while it is still being
// written, so that the sync that must come before its rename into place
// finds most of it on disk already.
#pragma once

#include <cstdio>

namespace zr::host {

// Starts the disk writes of what `stream` has handed to the system so far
// and has the flushing thread (started on the first call) wait for them
// with fdatasync, unless it is still busy with the last ones. Never waits
// for the disk. One stream at a time.
void sync_in_background(std::FILE* stream);

// Stops the flushing thread, once its current flush is done. 0, or the
// errno of a flush that failed: the system reports a failed write-back to
// one sync only, which may have been the thread's.
int end_background_sync();

}  // namespace zr::host
