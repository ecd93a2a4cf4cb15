// Typed text on the console: file names and options with control
// characters in them reach a terminal with each control shown as "?", so
// that a name cannot move the cursor, ring the bell or retitle the window;
// through a pipe the bytes are written exactly as typed.
#include <gtest/gtest.h>

#include <optional>

#include "console_text.h"
#include "harness.h"
#include "images.h"

namespace zr::e2e {
namespace {

RunResult run_with(const TempDir& dir, const std::vector<std::string>& args, bool terminal,
                   const std::optional<std::string>& lang = std::nullopt) {
    RunOptions opts = zr_options(dir, {{"LANG", lang}});
    opts.terminal = terminal;
    return run_program(zr_exe(), args, opts);
}

// ESC, BEL and DEL anywhere on the screen, and on a UTF-8 terminal the CSI
// of U+009B: zr writes none of them itself on a run that succeeds.
void expect_no_controls(const std::string& screen, bool utf8) {
    for (const char c : {'\033', '\a', '\177'}) {
        EXPECT_EQ(screen.find(c), std::string::npos) << int{c} << " reached the terminal: " << show(screen);
    }
    if (utf8) {
        EXPECT_EQ(screen.find("\xc2\x9b"), std::string::npos) << show(screen);
    }
}

struct NameCase {
    std::string label;
    std::string name;                 // the input's stem, as typed
    std::optional<std::string> lang;  // the locale of the run
    std::string shown;                // the stem on the terminal
    std::string output;               // the output's name (upper case unless a Shift-JIS lead byte is in it)
    std::string shown_output;         // and on the terminal
};

void PrintTo(const NameCase& c, std::ostream* os) { *os << c.label; }

class TypedName : public ::testing::TestWithParam<NameCase> {};

TEST_P(TypedName, IsShownSafelyOnATerminalAndExactlyThroughAPipe) {
    const NameCase& c = GetParam();
    for (const bool terminal : {true, false}) {
        SCOPED_TRACE(terminal ? "terminal" : "pipe");
        TempDir dir;
        write_rgb_input(dir.path(), c.name, gradient(16, 16));
        const RunResult r = run_with(dir, {c.name}, terminal, c.lang);
        ASSERT_EQ(r.exit_code, 0) << show(r.out);
        const std::string lines = input_line((terminal ? c.shown : c.name) + ".RGB", "(+.ipr)") + size_line(16, 16) +
                                  output_line(terminal ? c.shown_output : c.output);
        EXPECT_NE(r.out.find(lines), std::string::npos) << show(r.out);
        if (terminal) expect_no_controls(r.out, c.lang.has_value());
        EXPECT_TRUE(fs::exists(dir / c.output));
    }
}

INSTANTIATE_TEST_SUITE_P(
    Controls, TypedName,
    ::testing::Values(
        // A title-setting sequence, ended by BEL, and DEL.
        NameCase{"EscBelDel", "a\033]0;x\a\177b", std::nullopt, "a?]0;x??b", "A\033]0;X\a\177B.JPG", "A?]0;X??B.JPG"},
        NameCase{"EscBelDelOnUtf8", "a\033]0;x\a\177b", "C.UTF-8", "a?]0;x??b", "A\033]0;X\a\177B.JPG",
                 "A?]0;X??B.JPG"},
        // U+009B, the one-character CSI, as UTF-8: a control on a UTF-8 terminal.
        NameCase{"C1OnUtf8", "b\xc2\x9b" "2J", "C.UTF-8", "b?2J", "b\xc2\x9b" "2J.jpg", "b?2J.jpg"},
        // The same bytes are Shift-JIS characters (a half-width katakana and
        // a lead byte) on any other terminal, and stay.
        NameCase{"C1BytesElsewhere", "b\xc2\x9b" "2J", std::nullopt, "b\xc2\x9b" "2J", "b\xc2\x9b" "2J.jpg",
                 "b\xc2\x9b" "2J.jpg"},
        NameCase{"Utf8Text", "\xe5\x86\x99\xe7\x9c\x9f", "C.UTF-8", "\xe5\x86\x99\xe7\x9c\x9f",
                 "\xe5\x86\x99\xe7\x9c\x9f.jpg", "\xe5\x86\x99\xe7\x9c\x9f.jpg"}),
    [](const auto& info) { return info.param.label; });

// The option as echoed, the name in its echo text and the CommentFile line.
TEST(TypedName, InTheCommentOptionIsShownSafelyOnATerminal) {
    const std::string file = "n\033[2J\a.txt";
    for (const bool terminal : {true, false}) {
        SCOPED_TRACE(terminal ? "terminal" : "pipe");
        TempDir dir;
        write_rgb_input(dir.path(), "A", gradient(16, 16));
        write_text(dir / file, "a comment\n");
        const RunResult r = run_with(dir, {"-c" + file, "A"}, terminal);
        ASSERT_EQ(r.exit_code, 0) << show(r.out);
        const std::string expected = comment_file_run_start(terminal ? "n?[2J?.txt" : file);
        EXPECT_EQ(show(r.out.substr(0, expected.size())), show(expected));
        if (terminal) expect_no_controls(r.out, false);
    }
}

}  // namespace
}  // namespace zr::e2e
