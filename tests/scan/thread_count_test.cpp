// ZR_THREADS: which values set the thread count and which are ignored.
#include "scan/thread_count.h"

#include <gtest/gtest.h>

#include <cstdlib>

#include "host/processors.h"

namespace zr {
namespace {

TEST(ThreadCount, WholeNumbersFromOneUp) {
    EXPECT_EQ(requested_thread_count("1"), 1);
    EXPECT_EQ(requested_thread_count("8"), 8);
    EXPECT_EQ(requested_thread_count("0016"), 16);
    EXPECT_EQ(requested_thread_count("1024"), 1024);
}

TEST(ThreadCount, AnythingElseLeavesTheDefault) {
    for (const char* value : {"", "0", "-2", "+3", " 4", "4 ", "2x", "x2", "1025", "99999999999999999999"}) {
        EXPECT_EQ(requested_thread_count(value), std::nullopt) << "'" << value << "'";
    }
    EXPECT_EQ(requested_thread_count(nullptr), std::nullopt);
}

TEST(ThreadCount, DefaultIsEveryProcessorTheProcessMayUse) {
    unsetenv("ZR_THREADS");
    EXPECT_EQ(scan_thread_count(), host::available_processors());
    EXPECT_GE(scan_thread_count(), 1);
    setenv("ZR_THREADS", "3", 1);
    EXPECT_EQ(scan_thread_count(), 3);
    unsetenv("ZR_THREADS");
}

}  // namespace
}  // namespace zr
