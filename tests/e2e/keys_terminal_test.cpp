// The terminal keys come from, when it is shared or not zr's own: runs
// started together on one terminal leave its mode as it was, only one of
// them takes the keys, a lone run still gets ESC without a standard input,
// and a terminal given as standard input gives keys even when it is not the
// controlling terminal.
#include <gtest/gtest.h>

#include "console_text.h"
#include "harness.h"
#include "images.h"
#include "scenes.h"

namespace zr::e2e {
namespace {

const std::string esc = "\033";

// A0 .. A7: one input per run.
std::string stem(int i) {
    std::string s = "A";
    s += std::to_string(i);
    return s;
}

RunOptions on_terminal(const TempDir& dir) {
    RunOptions opts = zr_options(dir, {{"ZR", zr_exe()}});
    opts.terminal = true;
    return opts;
}

// A small A.RGB in dir, and a run on the terminal with standard input
// /dev/null and ESC already typed there.
RunOptions esc_typed_on_terminal(const TempDir& dir) {
    write_rgb_input(dir.path(), "A", gradient(32, 40));
    RunOptions opts = on_terminal(dir);
    opts.null_stdin = true;
    opts.typed_ahead = esc;
    return opts;
}

// As `xargs -P8 zr` starts them: all at once, in the terminal's foreground
// process group (a shell without job control), standard input /dev/null.
TEST(SharedTerminal, RunsStartedTogetherLeaveItsModeAsItWas) {
    TempDir dir;
    for (int i = 0; i < 8; ++i) write_rgb_input(dir.path(), stem(i), gradient(256, 256));
    const std::string script =
        "for i in 0 1 2 3 4 5 6 7; do \"$ZR\" -q85 \"A$i\" </dev/null >/dev/null & done; wait";
    for (int round = 0; round < 20; ++round) {
        const RunResult r = run_program("/bin/sh", {"-c", script}, on_terminal(dir));
        ASSERT_FALSE(r.timed_out);
        ASSERT_TRUE(cooked(r.mode_before));
        EXPECT_TRUE(same_mode(r.mode_after, r.mode_before)) << "round " << round << show(r.out);
        for (int i = 0; i < 8; ++i) {
            const fs::path jpeg = dir / (stem(i) + ".JPG");
            ASSERT_TRUE(fs::exists(jpeg)) << "round " << round << show(r.out);
            fs::remove(jpeg);
        }
    }
}

// While another run holds the terminal's keys, a run leaves the terminal
// alone: its mode is not touched and an ESC waiting there is not taken. The
// shell holds the lock a run takes, on the terminal's own device.
TEST(SharedTerminal, ARunStartedWhileAnotherHoldsTheKeysLeavesThemAlone) {
    TempDir dir;
    const RunOptions opts = esc_typed_on_terminal(dir);
    const RunResult r = run_program(
        "/bin/sh", {"-c", "exec 9<\"$(/usr/bin/tty <&2)\" && /usr/bin/flock -x 9 && \"$ZR\" A; echo \"zr=$?\""}, opts);
    EXPECT_NE(r.out.find("zr=0"), std::string::npos) << show(r.out);
    EXPECT_TRUE(fs::exists(dir / "A.JPG"));
    EXPECT_TRUE(same_mode(r.mode_after, r.mode_before));
}

// Runs on different terminals do not share a lock: one that holds its own
// terminal leaves another run its keys.
TEST(SharedTerminal, IsNotAnyOtherTerminal) {
    TempDir slow_dir;
    write_slow_input(slow_dir.path());
    RunOptions slow_opts = on_terminal(slow_dir);
    slow_opts.null_stdin = true;
    const auto holder = start_slow_encode(slow_opts);
    ASSERT_TRUE(holder);
    ASSERT_FALSE(cooked(holder->terminal_mode()));
    TempDir dir;
    const RunOptions opts = esc_typed_on_terminal(dir);
    const RunResult r = run_program(zr_exe(), {"A"}, opts);
    EXPECT_EQ(r.exit_code, 255) << show(r.out);
    EXPECT_TRUE(same_mode(r.mode_after, r.mode_before));
}

TEST(SharedTerminal, EscStillAbortsALoneRunWithoutStandardInput) {
    TempDir dir;
    const RunOptions opts = esc_typed_on_terminal(dir);
    const RunResult r = run_program(zr_exe(), {"A"}, opts);
    EXPECT_EQ(show(after_announcement(r.out, "A.JPG")), show(scale_begin() + "\n" + deleted_text));
    EXPECT_EQ(r.exit_code, 255);
    EXPECT_TRUE(same_mode(r.mode_after, r.mode_before));
    EXPECT_FALSE(fs::exists(dir / "A.JPG"));
}

// A terminal handed over as standard input by a program that is not its
// session (zr then has no controlling terminal at all).
TEST(StandardInputTerminal, GivesTheKeysWhenItIsNotTheControllingTerminal) {
    TempDir dir;
    write_rgb_input(dir.path(), "A", gradient(32, 40));
    RunOptions opts = on_terminal(dir);
    opts.controlling_terminal = false;
    opts.typed_ahead = "x" + esc;
    const RunResult r = run_program(zr_exe(), {"A"}, opts);
    EXPECT_EQ(show(after_announcement(r.out, "A.JPG")), show(scale_begin() + marks(4) + "\n" + deleted_text));
    EXPECT_EQ(r.exit_code, 255);
    EXPECT_TRUE(same_mode(r.mode_after, r.mode_before));
    EXPECT_FALSE(fs::exists(dir / "A.JPG"));
}

}  // namespace
}  // namespace zr::e2e
