// ESC polling through the host console and the aborted end of a run.
#include "console/abort.h"

#include "common/errors.h"
#include "common/run_state.h"
#include "host/console.h"

namespace zr {

bool escape_requested() { return host::read_key_nowait() == host::escape_code; }

void abort_run() {
    run.abort_code = 255;
    exit_program(1);
}

}  // namespace zr
