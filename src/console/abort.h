// The user's abort: ESC on the terminal, or an interrupt signal standing in
// for it, and the way the run ends after it.
#pragma once

namespace zr {

// Consumes the key waiting, if any: true when it is ESC (or an interrupt
// has arrived). Never blocks.
bool escape_requested();

// Ends the run as aborted (thrown to the run control): exit code 255, the
// output deleted, no message.
[[noreturn]] void abort_run();

}  // namespace zr
