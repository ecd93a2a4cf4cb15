// The background flush never changes what the file holds, hands its
// descriptor back before the file is closed, can serve one file after
// another, and keeps a failed flush for the close to report.
#include "host/background_sync.h"
#include "host/files.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <fstream>
#include <iterator>
#include <string>
#include <thread>

#include "support/temp_dir.h"

namespace zr::host {
namespace {

// Chunks of distinct bytes, each followed by a flush request, as the output
// buffer's writes call it.
std::string write_flushing(std::FILE* f, int chunks) {
    std::string written;
    for (int c = 0; c < chunks; ++c) {
        const std::string chunk(30720, static_cast<char>('a' + c % 26));
        std::fwrite(chunk.data(), 1, chunk.size(), f);
        written += chunk;
        sync_in_background(f);
    }
    return written;
}

TEST(BackgroundSync, FilesKeepTheirBytesOneAfterAnother) {
    const auto dir = test::TempDir::entered();
    for (const std::string target : {"first.jpg", "second.jpg"}) {
        NewFile file;
        std::FILE* f = create_beside(target, file, Naming::named_at_once);
        ASSERT_NE(f, nullptr);
        const std::string written = write_flushing(f, 40);
        ASSERT_TRUE(sync_and_close(f)) << target;
        std::ifstream in(file.hidden, std::ios::binary);
        EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), written) << target;
    }
    EXPECT_EQ(end_background_sync(), 0);
}

// A pipe cannot be flushed: fdatasync fails with EINVAL, and that failure
// outlives the thread.
TEST(BackgroundSync, AFailedFlushIsReportedWhenItEnds) {
    int ends[2];
    ASSERT_EQ(pipe(ends), 0);
    std::FILE* f = fdopen(ends[1], "wb");
    ASSERT_NE(f, nullptr);
    // A request the thread has not taken up when it is stopped is left to
    // the final sync, so ask until one has been taken up.
    int error = 0;
    for (int attempt = 0; attempt < 1000 && error == 0; ++attempt) {
        sync_in_background(f);
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
        error = end_background_sync();
    }
    EXPECT_EQ(error, EINVAL);
    EXPECT_EQ(end_background_sync(), 0);
    std::fclose(f);
    close(ends[0]);
}

}  // namespace
}  // namespace zr::host
