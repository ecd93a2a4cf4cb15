// The command-line habits of this system: "--" ends the options, --help
// and --version answer and succeed, and names in a UTF-8 locale keep their
// case.
#include <gtest/gtest.h>

#include "console_text.h"
#include "harness.h"
#include "images.h"
#include "jpeg_tools.h"
#include "common/names.h"
#include "version.h"

namespace zr::e2e {
namespace {

std::string run_text(const std::vector<std::string>& echoes, const std::string& input, const std::string& output) {
    std::string text = banner();
    if (!echoes.empty()) {
        text += options_header();
        for (const std::string& echo : echoes) text += echo;
        text += "\n";
    }
    return text + input_line(input, "(+.ipr)") + size_line(16, 16) + output_line(output) + pass_text(16, 1) +
           complete_text;
}

// Names that look like options, given after "--"; "--" itself is not echoed.
TEST(EndOfOptions, LaterArgumentsAreFileNames) {
    struct Case {
        std::vector<std::string> args;
        std::string input;
        std::string output;
        std::vector<std::string> echoes;
    };
    const Case cases[] = {
        {{"-q80", "--", "-dash 9 a.RGB"}, "-dash 9 a.RGB", "-DASH 9 A.JPG", {option_echo("-q80", "画質(1..100) =  80\n")}},
        {{"--", "-dash 9 a.RGB", "-b"}, "-dash 9 a.RGB", "-B.JPG", {}},
        {{"--", "-dash 9 a.RGB", "--"}, "-dash 9 a.RGB", "--.JPG", {}},
        {{"--", "--help.RGB", "--version"}, "--help.RGB", "--VERSION.JPG", {}},
    };
    for (const Case& c : cases) {
        TempDir dir;
        write_rgb_input(dir.path(), std::string(before_last_dot(c.input)), gradient(16, 16));
        const RunResult r = run_zr(dir, c.args);
        ASSERT_EQ(r.exit_code, 0) << show(r.out);
        std::string before;
        ASSERT_TRUE(split_time_line(r.out, &before)) << show(r.out);
        EXPECT_EQ(show(before), show(run_text(c.echoes, c.input, c.output)));
        const Decoded d = decode_jpeg(read_file(dir / c.output));
        ASSERT_TRUE(d.ok) << c.output << ": " << d.error;
        EXPECT_EQ(d.width, 16);
    }
}

// Before "--" an argument starting with "-" is still an option, and the
// double-dash words zr does not know are option errors as they always were.
TEST(EndOfOptions, UnknownLongOptionsStayOptionErrors) {
    for (const std::string arg : {"--verbose", "--help=x", "---", "-help"}) {
        TempDir dir;
        write_rgb_input(dir.path(), "in", gradient(16, 16));
        const RunResult r = run_zr(dir, {"in.RGB", arg});
        EXPECT_EQ(r.exit_code, 1) << arg;
        EXPECT_NE(r.out.find(error_line("ｵﾌﾟｼｮﾝ指定")), std::string::npos) << show(r.out);
        EXPECT_EQ(list_dir(dir.path()), (std::set<std::string>{"in.RGB", "in.IPR"}));
    }
}

TEST(HelpOption, PrintsTheUsageScreenAndSucceeds) {
    TempDir dir;
    const RunResult usage = run_zr(dir, {});
    ASSERT_EQ(usage.exit_code, 1);
    for (const std::vector<std::string>& args : std::vector<std::vector<std::string>>{
             {"--help"}, {"-q80", "photo", "--help"}, {"-x", "--help", "--version"}}) {
        const RunResult r = run_zr(dir, args);
        EXPECT_EQ(r.exit_code, 0) << args.back();
        EXPECT_EQ(show(r.out), show(usage.out)) << args.back();
        EXPECT_EQ(r.err, "");
    }
    EXPECT_EQ(list_dir(dir.path()), std::set<std::string>{});
}

TEST(VersionOption, PrintsTheBuiltVersionAlone) {
    TempDir dir;
    for (const std::vector<std::string>& args :
         std::vector<std::vector<std::string>>{{"--version"}, {"-q80", "--version", "--help"}}) {
        const RunResult r = run_zr(dir, args);
        EXPECT_EQ(r.exit_code, 0);
        EXPECT_EQ(r.out, "zr " + std::string(program_version) + "\n");
        EXPECT_EQ(r.err, "");
    }
    EXPECT_EQ(program_version, "1.2");
}

// After "--" the words are names: the file is looked for.
TEST(HelpOption, IsANameAfterTheEndOfOptions) {
    TempDir dir;
    const RunResult r = run_zr(dir, {"--", "--help"});
    EXPECT_EQ(r.exit_code, 1);
    EXPECT_EQ(show(r.out), show(banner() + sjis("指定されたﾌｧｲﾙが見つかりません\n")));
}

// Under a UTF-8 locale a UTF-8 name beyond ASCII is not upper-cased, whether
// or not its bytes look like Shift-JIS lead bytes; under C, the Shift-JIS
// rule decides as before.
TEST(Utf8Names, KeepTheirCaseUnderAUtf8Locale) {
    struct Case {
        std::string locale;
        std::string typed;
        std::string created;
    };
    const Case cases[] = {
        {"C.UTF-8", "caf\xC3\xA9 2 a", "caf\xC3\xA9 2 a.jpg"},
        {"C.UTF-8", "\xC3\x9Cn\xC3\xAF" "c\xC3\xB8" "d\xC3\xA9 name 7 a", "\xC3\x9Cn\xC3\xAF" "c\xC3\xB8" "d\xC3\xA9 name 7 a.jpg"},
        {"C.UTF-8", "plain", "PLAIN.JPG"},
        {"C", "caf\xC3\xA9 2 a", "CAF\xC3\xA9 2 A.JPG"},
        {"C", "\xC3\x9Cn\xC3\xAF" "c\xC3\xB8" "d\xC3\xA9 name 7 a", "\xC3\x9Cn\xC3\xAF" "c\xC3\xB8" "d\xC3\xA9 name 7 a.jpg"},
    };
    for (const Case& c : cases) {
        TempDir dir;
        write_rgb_input(dir.path(), "in", gradient(16, 16));
        const RunResult r = run_zr(dir, {"in.RGB", c.typed}, {{"LC_ALL", c.locale}});
        ASSERT_EQ(r.exit_code, 0) << show(r.out);
        EXPECT_EQ(list_dir(dir.path()), (std::set<std::string>{"in.RGB", "in.IPR", c.created}))
            << c.locale << " " << c.typed;
    }
    // The output's name taken from a UTF-8 input name keeps its case too.
    TempDir dir;
    write_rgb_input(dir.path(), "caf\xC3\xA9", gradient(16, 16));
    const RunResult r = run_zr(dir, {"caf\xC3\xA9.RGB"}, {{"LC_ALL", "C.UTF-8"}});
    ASSERT_EQ(r.exit_code, 0) << show(r.out);
    EXPECT_EQ(list_dir(dir.path()),
              (std::set<std::string>{"caf\xC3\xA9.RGB", "caf\xC3\xA9.IPR", "caf\xC3\xA9.jpg"}));
}

}  // namespace
}  // namespace zr::e2e
