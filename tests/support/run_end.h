// A call ended as the program ends it: whatever end of the run it throws is
// handed to the run control, which reports it and ends the process. For
// death tests of the lower layers, whose files the process's end closes.
#pragma once

#include "app/exit.h"
#include "common/errors.h"

namespace zr::test {

template <typename Call>
void end_as_the_program_does(Call&& call) {
    try {
        call();
    } catch (const RunEnd& end) {
        Run nothing_open;
        end_run(end, nothing_open);
    }
}

}  // namespace zr::test
