// ESC polling through the host console and the aborted end of a run.
#include "console/abort.h"

#include "common/errors.h"
#include "host/console.h"

namespace zr {

bool escape_requested() { return host::read_key_nowait() == host::escape_code; }

void abort_run() {
    RunEnd end;
    end.kind = RunEndKind::abort;
    end.code = 255;
    throw end;
}

}  // namespace zr
