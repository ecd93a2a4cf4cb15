// Test tool: the SIMD targets this machine runs, in ZR_SIMD's words, one a
// line and best first, so that the test script can run the suite under each.
#include <cstdint>
#include <cstdio>
#include <string_view>

#include "common/simd_target.h"

int main() {
    for (const int64_t target : zr::runnable_simd_targets()) {
        const std::string_view word = zr::simd_target_word(target);
        if (!word.empty()) std::printf("%.*s\n", static_cast<int>(word.size()), word.data());
    }
    return 0;
}
