// The address-space limit of a converter process.
#include "common/memory_bound.h"

#include <sys/resource.h>

#include <algorithm>

namespace zr {

namespace {

#if defined(__SANITIZE_ADDRESS__)
// Lowers the process's address-space limit to memory_bound and reports how much a reader may count
// on. Both functions only ever take the smaller of the existing limit and the bound.
constexpr bool address_sanitizer = true;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
constexpr bool address_sanitizer = true;
#else
constexpr bool address_sanitizer = false;
#endif
#else
constexpr bool address_sanitizer = false;
#endif

}  // namespace

void enforce_memory_bound() {
    if constexpr (address_sanitizer) return;
    rlimit limit{};
    if (::getrlimit(RLIMIT_AS, &limit) != 0) return;
    const rlim_t bound = std::min<rlim_t>(limit.rlim_max, memory_bound);
    limit.rlim_cur = std::min(limit.rlim_cur, bound);
    // Lowering the hard limit too keeps an unprivileged process from raising the soft one again.
    limit.rlim_max = bound;
    ::setrlimit(RLIMIT_AS, &limit);
}

uint64_t memory_in_force() {
    rlimit limit{};
    // An unlimited or unreadable limit still yields memory_bound, so callers get a finite figure.
    if (::getrlimit(RLIMIT_AS, &limit) != 0 || limit.rlim_cur == RLIM_INFINITY) return memory_bound;
    return std::min<uint64_t>(limit.rlim_cur, memory_bound);
}

}  // namespace zr
