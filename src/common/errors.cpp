// The throws that end a run early; src/app catches them.
#include "common/errors.h"

#include <cerrno>
#include <cstdio>

#include "common/settings.h"
#include "messages.h"

namespace zr {

// Each kind of early end is packed into a record and thrown, except that fatal_end only builds
// one, for callers that need no throw.
RunEnd fatal_end(std::string_view text) {
    RunEnd end;
    end.kind = RunEndKind::fatal;
    // Longer text is cut to 511 bytes and a terminator; the view itself needs none.
    std::snprintf(end.text.data(), end.text.size(), "%.*s", static_cast<int>(text.size()), text.data());
    return end;
}

void fatal_error(std::string_view text) { throw fatal_end(text); }

void disk_error() {
    RunEnd end;
    end.kind = RunEndKind::disk;
    end.error = errno;
    throw end;
}

void stop_run(int16_t code) {
    RunEnd end;
    end.kind = RunEndKind::exit;
    end.code = code;
    throw end;
}

void check_name_length(const std::string& name) {
    if (name.size() > max_name_length) fatal_error(msg::name_too_long);
}

}  // namespace zr
