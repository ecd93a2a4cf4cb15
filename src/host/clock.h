// Host clock: whole seconds that never run backwards, and short pauses.
#pragma once

#include <cstdint>

namespace zr::host {

int32_t clock_seconds();

// Sleeps for about `ms` milliseconds; a signal may end the pause sooner.
void sleep_milliseconds(int ms);

}  // namespace zr::host
