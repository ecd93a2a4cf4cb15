// The thread count from ZR_THREADS or the processors the process may use.
#include "scan/thread_count.h"

#include <cstdlib>

#include "host/processors.h"

namespace zr {
namespace {

constexpr int max_threads = 1024;

}  // namespace

std::optional<int> requested_thread_count(const char* value) {
    if (value == nullptr || *value == '\0') return std::nullopt;
    int n = 0;
    for (const char* p = value; *p != '\0'; ++p) {
        if (*p < '0' || *p > '9') return std::nullopt;
        n = n * 10 + (*p - '0');
        if (n > max_threads) return std::nullopt;
    }
    if (n < 1) return std::nullopt;
    return n;
}

int scan_thread_count() {
    if (const auto n = requested_thread_count(std::getenv("ZR_THREADS"))) return *n;
    return host::available_processors();
}

}  // namespace zr
