// ZR_THREADS: which values set the thread count and which are ignored; how
// many threads an image's scan takes.
#include "scan/thread_count.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <optional>

#include "host/processors.h"

namespace zr {
namespace {

// Checks the choice of a thread count in three steps: requested_thread_count parses the text,
// image_thread_count combines the request with image size and processor count, and
// scan_thread_count does both for the real environment and machine. The first two get their inputs
// as arguments; the test of the third changes ZR_THREADS for the whole process.
TEST(ThreadCount, WholeNumbersFromOneUp) {
    EXPECT_EQ(requested_thread_count("1"), 1);
    EXPECT_EQ(requested_thread_count("8"), 8);
    EXPECT_EQ(requested_thread_count("0016"), 16);
    EXPECT_EQ(requested_thread_count("1024"), 1024);
}

TEST(ThreadCount, AnythingElseLeavesTheDefault) {
    // The accepted range ends at 1024, so 1025 is the first number refused above it; the last
    // value does not fit in 64 bits.
    for (const char* value : {"", "0", "-2", "+3", " 4", "4 ", "2x", "x2", "1025", "99999999999999999999"}) {
        EXPECT_EQ(requested_thread_count(value), std::nullopt) << "'" << value << "'";
    }
    EXPECT_EQ(requested_thread_count(nullptr), std::nullopt);
}

// 262144 pixels, the smallest image that may use more than one thread.
constexpr int64_t quarter_megapixel = 256 * 1024;

TEST(ThreadCount, TheProcessorsTheProcessMayUseUnlessZrThreadsSaysOtherwise) {
    const int64_t pixels = int64_t{6000} * 4000;
    // A value inherited from the caller's environment would otherwise decide the first result.
    unsetenv("ZR_THREADS");
    EXPECT_EQ(scan_thread_count(pixels), image_thread_count(pixels, std::nullopt, host::available_processors()));
    EXPECT_GE(scan_thread_count(pixels), 1);
    setenv("ZR_THREADS", "3", 1);
    EXPECT_EQ(scan_thread_count(pixels), 3);
    // One pixel below the threshold, size wins over the 3 still set in the environment.
    EXPECT_EQ(scan_thread_count(quarter_megapixel - 1), 1);
    setenv("ZR_THREADS", "x", 1);
    EXPECT_EQ(scan_thread_count(pixels), image_thread_count(pixels, std::nullopt, host::available_processors()));
    unsetenv("ZR_THREADS");
}

TEST(ImageThreadCount, SmallImagesRunOnTheCallingThreadWhateverTheSetting) {
    for (const std::optional<int> requested : {std::optional<int>{}, std::optional<int>{1}, std::optional<int>{8}}) {
        EXPECT_EQ(image_thread_count(1, requested, 15), 1);
        EXPECT_EQ(image_thread_count(quarter_megapixel - 1, requested, 15), 1);
    }
}

TEST(ImageThreadCount, ARequestedCountIsTakenAsItIs) {
    for (const int requested : {1, 2, 3, 15, 64}) {
        // The processor count is no cap on a request: 64 threads are taken with 15 processors.
        EXPECT_EQ(image_thread_count(quarter_megapixel, requested, 15), requested);
        EXPECT_EQ(image_thread_count(int64_t{6000} * 4000, requested, 4), requested);
    }
}

// By default the count grows with the image, never past the processors,
// and reaches all of this machine's 15 for 24 megapixels.
TEST(ImageThreadCount, DefaultGrowsWithTheImageUpToTheProcessors) {
    for (const int available : {1, 2, 4, 15, 64}) {
        // Starting from 1 also makes the first comparison check that the count is at least one.
        int previous = 1;
        // Sizes grow by a quarter each step: 262144, 327680, 409600 and so on.
        for (int64_t pixels = quarter_megapixel; pixels <= int64_t{32767} * 32767; pixels = pixels * 5 / 4) {
            const int n = image_thread_count(pixels, std::nullopt, available);
            EXPECT_GE(n, previous) << pixels << " pixels, " << available << " processors";
            EXPECT_LE(n, available) << pixels << " pixels, " << available << " processors";
            previous = n;
        }
        if (available <= 15) {
            EXPECT_EQ(image_thread_count(int64_t{6000} * 4000, std::nullopt, available), available);
        }
    }
    // A megapixel keeps fewer threads busy than 15 processors have.
    const int megapixel = image_thread_count(int64_t{1224} * 816, std::nullopt, 15);
    EXPECT_GT(megapixel, 1);
    EXPECT_LT(megapixel, 15);
}

}  // namespace
}  // namespace zr
