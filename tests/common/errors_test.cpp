// The ends of a run that the lower layers throw: each kind with what the run
// control needs to report it.
#include "common/errors.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <string>

#include "common/settings.h"
#include "console/abort.h"
#include "messages.h"

namespace zr {
namespace {

template <typename Call>
RunEnd thrown_by(Call call) {
    try {
        call();
    } catch (const RunEnd& end) {
        return end;
    }
    ADD_FAILURE() << "no end of the run was thrown";
    return {};
}

TEST(RunEnd, EachKindCarriesWhatItsReportNeeds) {
    // The caller's text may be a buffer of its own that unwinding ends.
    RunEnd fatal = thrown_by([] {
        std::string text = "too large (=29403 byte)";
        fatal_error(text);
    });
    EXPECT_EQ(fatal.kind, RunEndKind::fatal);
    EXPECT_STREQ(fatal.text.data(), "too large (=29403 byte)");

    const RunEnd disk = thrown_by([] {
        errno = ENOSPC;
        disk_error();
    });
    EXPECT_EQ(disk.kind, RunEndKind::disk);
    EXPECT_EQ(disk.error, ENOSPC);

    const RunEnd aborted = thrown_by([] { abort_run(); });
    EXPECT_EQ(aborted.kind, RunEndKind::abort);
    EXPECT_EQ(aborted.code, 255);

    const RunEnd stopped = thrown_by([] { stop_run(1); });
    EXPECT_EQ(stopped.kind, RunEndKind::exit);
    EXPECT_EQ(stopped.code, 1);

    const RunEnd too_long = thrown_by([] { check_name_length(std::string(max_name_length + 1, 'a')); });
    EXPECT_EQ(too_long.kind, RunEndKind::fatal);
    EXPECT_STREQ(too_long.text.data(), msg::name_too_long);
    EXPECT_NO_THROW(check_name_length(std::string(max_name_length, 'a')));
}

}  // namespace
}  // namespace zr
