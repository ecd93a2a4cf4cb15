// Keys end to end: ESC typed on the terminal aborts at each place that
// polls, other keys and escape sequences do not, the terminal's mode comes
// back; a standard input that is not a terminal is never read, whether
// piped or redirected, and keys then come from the controlling terminal.
#include <gtest/gtest.h>

#include "console_text.h"
#include "harness.h"
#include "images.h"
#include "scenes.h"

namespace zr::e2e {
namespace {

RunOptions on_terminal(const TempDir& dir) {
    RunOptions opts = zr_options(dir);
    opts.terminal = true;
    return opts;
}

struct EscCase {
    std::string label;
    int width;
    int height;
    std::vector<std::string> options;
    std::string keys;      // typed before the run starts
    std::string progress;  // printed after "Output File" up to the deletion notice
};

void PrintTo(const EscCase& c, std::ostream* os) { *os << c.label; }

class EscapeOnTerminal : public ::testing::TestWithParam<EscCase> {};

// Keys typed ahead wait in the terminal; the polls take them one at a time.
TEST_P(EscapeOnTerminal, AbortsAtThePollThatReadsIt) {
    TempDir dir;
    const auto& c = GetParam();
    write_rgb_input(dir.path(), "A", gradient(c.width, c.height));
    std::vector<std::string> args = c.options;
    args.push_back("A");
    RunOptions opts = on_terminal(dir);
    opts.typed_ahead = c.keys;
    const RunResult r = run_program(zr_exe(), args, opts);
    EXPECT_EQ(show(after_announcement(r.out, "A.JPG")), show(c.progress + deleted_text));
    EXPECT_EQ(r.exit_code, 255);
    EXPECT_TRUE(same_mode(r.mode_after, r.mode_before));
    EXPECT_EQ(list_dir(dir.path()), (std::set<std::string>{"A.RGB", "A.IPR"}));
}

// 40 rows: interval 2, five MCU rows of 8 pixel rows, so the first MCU row
// draws marks at ticks 1, 3, 5 and 7.
INSTANTIATE_TEST_SUITE_P(
    Places, EscapeOnTerminal,
    ::testing::Values(
        EscCase{"FirstPoll", 32, 40, {}, "\033", scale_begin() + "\n"},
        EscCase{"SecondPoll", 32, 40, {}, "x\033", scale_begin() + marks(4) + "\n"},
        EscCase{"CountingPass", 32, 40, {"-2"}, "x\033", "pass 1 " + scale_begin() + marks(4) + "\n"},
        EscCase{"CodingPass", 32, 40, {"-2"}, "xxxxx\033",
                "pass 1 " + pass_text(40, 1) + "\rpass 2 " + scale_begin() + "\n"},
        EscCase{"QuietMode", 32, 16, {"-s1"}, "x\033", ".\b \n"},
        // The thumbnail polls per input row and ends its line with one blank
        // per band and a carriage return.
        EscCase{"Thumbnail", 320, 40, {"-p"}, "\033",
                "Thumbnail size   : 32 x 4\nMake Thumbnail " + scale_begin() + "   \r"},
        EscCase{"ThumbnailSecondRow", 320, 40, {"-p"}, "x\033",
                "Thumbnail size   : 32 x 4\nMake Thumbnail " + scale_begin() + marks(1) + "   \r"}),
    [](const auto& info) { return info.param.label; });

// Bytes on a standard input that is a pipe are not keys: nothing aborts and
// nothing is taken from the pipe, whatever the bytes.
TEST(PipedInput, IsNeverRead) {
    for (const std::string keys : {"\033", "x\033", "\033[A", "abc\r\n \001\177"}) {
        TempDir dir;
        write_rgb_input(dir.path(), "A", gradient(32, 40));
        const RunResult r = run_zr(dir, {"-2", "-p", "A"}, {}, keys);
        EXPECT_EQ(r.exit_code, 0) << show(keys) << show(r.out);
        EXPECT_TRUE(fs::exists(dir / "A.JPG")) << show(keys);
        EXPECT_EQ(show(r.stdin_left), show(keys));
    }
}

// The shell's own redirection: what follows zr in the same input still gets
// every byte.
TEST(RedirectedInput, IsLeftToWhatFollows) {
    TempDir dir;
    write_rgb_input(dir.path(), "A", gradient(32, 40));
    const std::string keys = "\033 first line\nsecond line\n";
    write_text(dir / "keys.txt", keys);
    const RunResult r = run_shell(dir, "(\"$ZR\" -2 -p A > /dev/null; echo \"zr=$?\"; /bin/cat) < keys.txt");
    EXPECT_EQ(show(r.out), show("zr=0\n" + keys));
    EXPECT_TRUE(fs::exists(dir / "A.JPG"));
}

// With standard input a pipe, ESC comes from the controlling terminal, whose
// mode is restored; the pipe stays untouched.
TEST(ControllingTerminal, GivesTheKeysWhenStandardInputIsAPipe) {
    TempDir dir;
    write_rgb_input(dir.path(), "A", gradient(32, 40));
    RunOptions opts = on_terminal(dir);
    opts.stdin_bytes = "piped bytes\n";
    opts.typed_ahead = "\033";
    const RunResult r = run_program(zr_exe(), {"A"}, opts);
    EXPECT_EQ(show(after_announcement(r.out, "A.JPG")), show(scale_begin() + "\n" + deleted_text));
    EXPECT_EQ(r.exit_code, 255);
    EXPECT_EQ(r.stdin_left, "piped bytes\n");
    EXPECT_TRUE(same_mode(r.mode_after, r.mode_before));
    EXPECT_FALSE(fs::exists(dir / "A.JPG"));
}

TEST(Terminal, EscTypedDuringTheScanAborts) {
    TempDir dir;
    write_slow_input(dir.path());
    const auto child = start_slow_encode(on_terminal(dir));
    ASSERT_TRUE(child);
    child->type("\033");
    const RunResult r = child->finish();
    ASSERT_TRUE(cooked(r.mode_before));
    EXPECT_EQ(r.exit_code, 255) << show(r.out);
    EXPECT_FALSE(fs::exists(dir / "A.JPG"));
    EXPECT_TRUE(same_mode(r.mode_after, r.mode_before));
    EXPECT_EQ(r.out.find("^["), std::string::npos) << "key echoed: " << show(r.out);
}

TEST(Terminal, ArrowKeyIsNotEsc) {
    TempDir dir;
    write_slow_input(dir.path());
    const auto child = start_slow_encode(on_terminal(dir));
    ASSERT_TRUE(child);
    child->type("\033[A");
    const RunResult r = child->finish();
    EXPECT_EQ(r.exit_code, 0) << show(r.out);
    EXPECT_TRUE(fs::exists(dir / "A.JPG"));
    EXPECT_TRUE(same_mode(r.mode_after, r.mode_before));
    EXPECT_EQ(r.out.find("[A"), std::string::npos) << "key echoed: " << show(r.out);
}

// A background job neither changes the terminal's mode nor reads its keys
// (either would have the terminal stop it), whether its standard input is
// the terminal or a pipe.
TEST(Terminal, BackgroundJobRunsThroughWithoutTouchingTheTerminal) {
    for (const bool piped : {false, true}) {
        TempDir dir;
        write_rgb_input(dir.path(), "A", gradient(400, 400));
        RunOptions opts = on_terminal(dir);
        opts.background = true;
        if (piped) opts.stdin_bytes = "\033";
        Child child(zr_exe(), {"-2", "A"}, opts);
        if (child.wait_for("pass 1 ")) child.type("\033");
        const RunResult r = child.finish();
        EXPECT_EQ(r.exit_code, 0) << piped << show(r.out);
        EXPECT_TRUE(fs::exists(dir / "A.JPG")) << piped;
        EXPECT_TRUE(same_mode(r.mode_after, r.mode_before)) << piped;
        if (piped) {
            EXPECT_EQ(r.stdin_left, "\033");
        }
    }
}

TEST(Terminal, ModeIsRestoredAfterAnError) {
    TempDir dir;
    write_rgb_input(dir.path(), "A", gradient(16, 16));
    const RunResult r = run_program(zr_exe(), {"-cmissing.txt", "A"}, on_terminal(dir));
    EXPECT_EQ(r.exit_code, 1) << show(r.out);
    EXPECT_TRUE(same_mode(r.mode_after, r.mode_before));
}

}  // namespace
}  // namespace zr::e2e
