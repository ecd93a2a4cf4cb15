// The console's character set: UTF-8 texts on a terminal whose locale uses
// UTF-8, with the names the user typed passed through as they are; the
// Shift-JIS bytes on a pipe and under any other locale.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "console_text.h"
#include "harness.h"
#include "images.h"

namespace zr::e2e {
namespace {

struct TerminalRun {
    std::string screen;  // everything written to the terminal, line ends as "\n"
    int exit_code = -1;
};

// zr on a pseudo-terminal (standard input, output and error), as a session
// leader with that terminal as its controlling terminal.
TerminalRun run_on_terminal(const TempDir& dir, const std::vector<std::string>& args, const std::string& lang) {
    RunOptions opts;
    opts.cwd = dir.path();
    opts.env = {{"PATH", "/nonexistent"}, {"LANG", lang}};
    opts.terminal = true;
    const RunResult run = run_program(zr_exe(), args, opts);
    TerminalRun result;
    result.exit_code = run.exit_code;
    for (const char c : run.out) {
        if (c != '\r') result.screen += c;
    }
    return result;
}

// A run that prints option echoes, the file lines with a non-ASCII name, a
// system error on standard error and the bell: every kind of console text.
const std::string typed_name = "\xE5\x86\x99\xE7\x9C\x9F";  // 写真 in UTF-8, as typed

std::vector<std::string> failing_run_args() { return {"-q80", typed_name, "nodir/x"}; }

void write_input(const TempDir& dir) { write_rgb_input(dir.path(), typed_name, gradient(8, 8)); }

TEST(ConsoleEncoding, Utf8TerminalGetsUtf8TextsAndTypedNamesAsTheyAre) {
    TempDir dir;
    write_input(dir);
    const TerminalRun r = run_on_terminal(dir, failing_run_args(), "C.UTF-8");
    const std::string expected = banner() + "ｵﾌﾟｼｮﾝ\n" + "  -q80            画質(1..100) =  80\n\n" +
                                 "Input File       : " + typed_name + ".RGB (+.ipr)\n" +
                                 "Image Size       : 8 x 8\n" + "Output File      : nodir/X.JPG\n" +
                                 "[ﾃﾞｨｽｸｴﾗｰ]: No such file or directory\n" + "\n" + bell_text;
    EXPECT_EQ(show(r.screen), show(expected));
    EXPECT_EQ(r.exit_code, 1);
}

TEST(ConsoleEncoding, OtherLocalesAndPipesGetShiftJis) {
    TempDir dir;
    write_input(dir);
    const std::string texts = banner() + options_header() + option_echo("-q80", "画質(1..100) =  80\n") + "\n" +
                              input_line(typed_name + ".RGB", "(+.ipr)") + size_line(8, 8) +
                              output_line("nodir/X.JPG");
    const std::string error = sjis("[ﾃﾞｨｽｸｴﾗｰ]: No such file or directory\n");
    const TerminalRun terminal = run_on_terminal(dir, failing_run_args(), "C");
    EXPECT_EQ(show(terminal.screen), show(texts + error + "\n" + bell_text));
    const RunResult piped = run_zr(dir, failing_run_args(), {{"LANG", "C.UTF-8"}});
    EXPECT_EQ(show(piped.out), show(texts + "\n"));
    EXPECT_EQ(show(piped.err), show(error + bell_text));
    EXPECT_EQ(piped.exit_code, 1);
}

}  // namespace
}  // namespace zr::e2e
