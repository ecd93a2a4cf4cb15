// Host clock: whole seconds that never run backwards.
#pragma once

#include <cstdint>

namespace zr::host {

int32_t clock_seconds();

}  // namespace zr::host
