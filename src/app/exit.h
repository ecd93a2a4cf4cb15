// The end of every run, in one place: the error line, the bell, the disk
// error's text, the undoing of whatever is open, and the exit code.
#pragma once

#include <cstdint>

#include "app/run.h"
#include "common/errors.h"

namespace zr {

// Reports how the run ended, closes the output (deleting it after an error),
// the input and the converter's temporary image, and ends the process. Does
// not allocate: it also ends runs that the memory ran out on.
[[noreturn]] void end_run(const RunEnd& end, Run& run);

}  // namespace zr
