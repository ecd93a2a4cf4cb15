// Threads started on the program's behalf with every signal blocked, so
// that signals stay with the threads that handle them.
#pragma once

#include <functional>
#include <optional>
#include <thread>

namespace zr::host {

// A thread running body, or nothing when the system refuses one (a limit on
// processes or on the address space); never throws for that.
std::optional<std::thread> start_quiet_thread(std::function<void()> body);

}  // namespace zr::host
