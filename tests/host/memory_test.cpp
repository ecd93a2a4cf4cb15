// The stack reserve: once it is made, the main stack's mapping reaches far
// enough below the caller that a run's calls never grow it.
#include "host/memory.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <fstream>
#include <sstream>
#include <string>

namespace zr::host {
namespace {

// The lowest address of the main thread's stack mapping.
uintptr_t stack_mapping_start() {
    std::ifstream maps("/proc/self/maps");
    std::string line;
    while (std::getline(maps, line)) {
        if (line.find("[stack]") == std::string::npos) continue;
        std::istringstream range(line);
        uintptr_t start = 0;
        range >> std::hex >> start;
        return start;
    }
    return 0;
}

// From this deep the kernel's first mapping of the stack (about 128 KiB
// below its top) would not reach the reserve's depth on its own.
constexpr std::size_t caller_depth = 64 * 1024;

__attribute__((noinline)) uintptr_t reserve_from_deep_frame(bool& reserved) {
    char frame[caller_depth];
    volatile char* const top = frame + caller_depth - 1;
    *top = 0;
    reserved = reserve_stack();
    return reinterpret_cast<uintptr_t>(frame);
}

TEST(StackReserve, TheMappingReachesTheReserveBelowTheCaller) {
    bool reserved = false;
    const uintptr_t caller = reserve_from_deep_frame(reserved);
    ASSERT_TRUE(reserved);
    const uintptr_t start = stack_mapping_start();
    ASSERT_NE(start, 0u) << "no [stack] line in /proc/self/maps";
    EXPECT_LE(start, caller - stack_reserve_bytes) << "the mapping stops " << (caller - start) << " bytes below";
}

}  // namespace
}  // namespace zr::host
