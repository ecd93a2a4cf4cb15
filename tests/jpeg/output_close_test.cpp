// The close of the output: a failure is reported once; when the run control
// closes the output again after it, or after any other error, the file is
// deleted and nothing more is reported.
#include <gtest/gtest.h>

#include <cerrno>
#include <cstdio>
#include <string>

#include "common/errors.h"
#include "jpeg/output_file.h"
#include "messages.h"

namespace zr {
namespace {

// A device that takes no byte: written in place, as every non-regular file.
void open_on_full_device(OutputFile& output) {
    output.stream.reset(std::fopen("/dev/full", "w"));
    ASSERT_NE(output.stream, nullptr);
    output.in_place = true;
    output.buffer.stream = output.stream.get();
    output.buffer.fill = 100;
    output.open = true;
}

TEST(CloseOutput, AFailureIsReportedOnceAndTheSecondCloseDeletesQuietly) {
    OutputFile output;
    open_on_full_device(output);
    testing::internal::CaptureStdout();
    RunEnd end;
    bool thrown = false;
    try {
        close_output(output);
    } catch (const RunEnd& e) {
        end = e;
        thrown = true;
    }
    ASSERT_TRUE(thrown);
    EXPECT_EQ(end.kind, RunEndKind::disk);
    EXPECT_EQ(end.error, ENOSPC);
    EXPECT_TRUE(output.open) << "left for the run control to close";
    EXPECT_NO_THROW(close_output(output, true));
    EXPECT_EQ(testing::internal::GetCapturedStdout(), msg::deleted);
    EXPECT_FALSE(output.open);
}

TEST(CloseOutput, AfterAnErrorTheFailuresGoUnreported) {
    OutputFile output;
    open_on_full_device(output);
    testing::internal::CaptureStdout();
    EXPECT_NO_THROW(close_output(output, true));
    EXPECT_EQ(testing::internal::GetCapturedStdout(), msg::deleted);
    EXPECT_EQ(output.stream, nullptr);
    EXPECT_FALSE(output.open);
}

}  // namespace
}  // namespace zr
