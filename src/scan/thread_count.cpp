// The thread count from ZR_THREADS or the processors the process may use,
// and the share of it an image's scan takes.
#include "scan/thread_count.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>

#include "host/processors.h"

namespace zr {
namespace {

constexpr int max_threads = 1024;

// Images of fewer pixels run on the calling thread: threads would cost more
// to start than they save.
constexpr int64_t inline_image_pixels = 256 * 1024;

// Each thread saves its share of the coding but costs a start, a wake-up
// and caches that are cold for it, so the time goes as pixels / n + c n,
// least at n = sqrt(pixels / c): with c this many pixels, which puts the
// best count for a megapixel at 8 on the machine this was measured on.
constexpr double pixels_per_thread_cost = 16 * 1024;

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

int image_thread_count(int64_t pixels, std::optional<int> requested, int available) {
    if (pixels < inline_image_pixels) return 1;
    if (requested) return *requested;
    const auto busy = static_cast<int>(std::ceil(std::sqrt(static_cast<double>(pixels) / pixels_per_thread_cost)));
    return std::clamp(busy, 1, std::max(available, 1));
}

int scan_thread_count(int64_t pixels) {
    return image_thread_count(pixels, requested_thread_count(std::getenv("ZR_THREADS")),
                              host::available_processors());
}

}  // namespace zr
