// Inputs that are not regular files end to end: a sidecar that is a
// directory or FIFO counts as missing; an image or comment file of that kind
// stops the run with the system's reason when it is opened; nothing ever
// waits on a FIFO; a huge comment file is refused without being read.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include "console_text.h"
#include "harness.h"
#include "images.h"
#include "scenes.h"

namespace zr::e2e {
namespace {

enum class Kind { directory, fifo };

void make(const fs::path& p, Kind kind) {
    if (kind == Kind::directory) {
        fs::create_directory(p);
    } else if (mkfifo(p.c_str(), 0644) != 0) {
        throw std::runtime_error("mkfifo failed: " + p.string());
    }
}

std::string reason(Kind kind) { return kind == Kind::directory ? "Is a directory" : "Invalid argument"; }

// A FIFO nobody writes would block an open for ever: a run that waits on one
// ends at this deadline instead of the usual one.
RunOptions no_waiting(const TempDir& dir) {
    RunOptions opts = zr_options(dir);
    opts.timeout_seconds = 20;
    return opts;
}

struct SidecarCase {
    std::string label;
    std::string odd;   // the sidecar that is a directory or FIFO
    Kind kind;
    bool with_ipr;     // a proper A.IPR as well
};

void PrintTo(const SidecarCase& c, std::ostream* os) { *os << c.label; }

class OddSidecar : public ::testing::TestWithParam<SidecarCase> {};

TEST_P(OddSidecar, CountsAsMissing) {
    TempDir dir;
    const auto& c = GetParam();
    write_raw(dir / "A.RGB", gradient(16, 8));
    make(dir / c.odd, c.kind);
    if (c.with_ipr) write_ipr(dir / "A.IPR", 16, 8);
    const RunResult r = run_program(zr_exe(), {"A.RGB"}, no_waiting(dir));
    EXPECT_FALSE(r.timed_out);
    if (c.with_ipr) {
        EXPECT_EQ(r.exit_code, 0) << show(r.out);
        EXPECT_NE(r.out.find(input_line("A.RGB", "(+.ipr)")), std::string::npos) << show(r.out);
    } else {
        EXPECT_EQ(show(r.out), show(banner() + input_line("A.RGB", "") + error_line("エンコード対象外ファイル")));
        EXPECT_EQ(r.exit_code, 1);
    }
}

INSTANTIATE_TEST_SUITE_P(
    Kinds, OddSidecar,
    ::testing::Values(SidecarCase{"FalDirectory", "A.FAL", Kind::directory, true},
                      SidecarCase{"FalFifo", "A.FAL", Kind::fifo, true},
                      SidecarCase{"IprDirectory", "A.IPR", Kind::directory, false},
                      SidecarCase{"IprFifo", "A.IPR", Kind::fifo, false},
                      SidecarCase{"DjpFifo", "A.DJP", Kind::fifo, false}),
    [](const auto& info) { return info.param.label; });

// The image is opened before the output: nothing is announced or created.
TEST(OddInput, StopsTheRunBeforeTheOutput) {
    for (const Kind kind : {Kind::directory, Kind::fifo}) {
        TempDir dir;
        make(dir / "A.RGB", kind);
        write_ipr(dir / "A.IPR", 320, 32);
        const auto before = list_dir(dir.path());
        const RunResult r = run_program(zr_exe(), {"A"}, no_waiting(dir));
        EXPECT_FALSE(r.timed_out) << reason(kind);
        EXPECT_EQ(show(r.out), show(banner() + input_line("A.RGB", "(+.ipr)") + size_line(320, 32) + "\n"));
        EXPECT_EQ(show(r.err), show(disk_error_text(reason(kind))));
        EXPECT_EQ(r.exit_code, 1);
        EXPECT_EQ(list_dir(dir.path()), before);
    }
}

// The comment file is opened after its console line, the output already
// open: the earlier output survives, as after any failure.
TEST(OddCommentFile, StopsTheRunAfterItsLine) {
    for (const std::optional<Kind> kind : {std::optional<Kind>(), std::optional(Kind::directory), std::optional(Kind::fifo)}) {
        const std::string why = kind ? reason(*kind) : "No such file or directory";
        TempDir dir;
        write_rgb_input(dir.path(), "A", gradient(16, 16));
        if (kind) make(dir / "NOTE.TXT", *kind);
        const Bytes earlier = write_earlier_output(dir / "A.JPG");
        const RunResult r = run_program(zr_exe(), {"-cNOTE.TXT", "A"}, no_waiting(dir));
        EXPECT_FALSE(r.timed_out) << why;
        EXPECT_EQ(show(r.out), show(comment_file_run_start("NOTE.TXT") + deleted_text + "\n")) << why;
        EXPECT_EQ(show(r.err), show(disk_error_text(why)));
        EXPECT_EQ(r.exit_code, 1) << why;
        EXPECT_TRUE(holds(dir / "A.JPG", earlier)) << why;
        EXPECT_EQ(leftovers(dir.path()), std::vector<std::string>{}) << why;
    }
}

// 600 MiB (sparse) are refused by their length alone. An address-space
// limit far below the file's size shows that it is not read whole (under
// the sanitizers, whose shadow memory does not fit such a limit, a bound on
// every allocation stands in).
TEST(HugeCommentFile, IsRefusedWithoutBeingRead) {
    TempDir dir;
    write_rgb_input(dir.path(), "A", gradient(16, 16));
    write_text(dir / "big.txt", "");
    fs::resize_file(dir / "big.txt", 600u << 20);
    RunOptions opts = zr_options(dir);
    opts.address_space_limit = uint64_t{256} << 20;
    const RunResult r = run_program(zr_exe(), {"-cbig.txt", "A"}, opts);
    EXPECT_EQ(show(r.out), show(comment_file_too_long_text("big.txt")));
    EXPECT_EQ(show(r.err), show(bell_text));
    EXPECT_EQ(r.exit_code, 1);
    EXPECT_FALSE(fs::exists(dir / "A.JPG"));
}

}  // namespace
}  // namespace zr::e2e
