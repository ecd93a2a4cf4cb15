// Console behaviour end to end: usage screen, option echoes, the typical run,
// progress scales (normal, quiet, two-pass) and the thumbnail's scale.
#include <gtest/gtest.h>

#include "console_text.h"
#include "harness.h"
#include "images.h"

namespace zr::e2e {
namespace {

// Builds the whole screen expected from a run without arguments, as CP932 bytes. plugin_list goes
// in as given, such as "TIF/BMP", so the order of its names is part of what the callers compare.
std::string usage_screen(const std::string& plugin_list) {
    std::string s = banner() + "\n";
    s += sjis("　用法 >zr {opt} ﾌｧｲﾙ名1[.rgb] {opt} [ﾌｧｲﾙ名2[.jpg]] {opt}\n");
    s += sjis("           {opt} = 0個以上のｵﾌﾟｼｮﾝ指定\n");
    s += "\n";
    s += sjis("  ｵﾌﾟｼｮﾝ -s数       明度/色度･標本比(数=1/2/4, 既定値=2)\n");
    s += sjis("         -q数       画質(数=1..100, 既定値=50)\n");
    s += sjis("         -2         2ﾊﾟｽ最適化Huffmanｺｰﾄﾞ生成\n");
    s += sjis("         -r         再開機能(行ﾌﾞﾛｯｸ単位)書込\n");
    s += sjis("         -c[ﾌｧｲﾙ名] ｺﾒﾝﾄ挿入ﾌｧｲﾙ指定(既定名='ﾌｧｲﾙ名1.doc')\n");
    s += sjis("         -b         ﾓﾉｸﾛｰﾑ変換\n");
    s += sjis("         -i         ﾊﾟﾗﾒｰﾀ設定値埋め込み\n");
    s += sjis("         -p数       ﾌﾟﾚﾋﾞｭｰ画像埋め込み(数=0..255 規定値=0)\n");
    s += sjis("                    *数はﾌﾟﾚﾋﾞｭｰ画像の横幅基準値を指定(0=auto)\n");
    s += sjis("         -na        生成ﾌｧｲﾙ名の自動大文字化を抑制\n");
    s += "\n";
    s += sjis("..DJP Plug-in の検索を行っています\r");
    // The search notice is 34 columns wide: 14 for "..DJP Plug-in " and two for each of its 10
    // full-width characters. It ends in a carriage return, not a newline, so 34 blanks and another
    // return wipe it before the next line is drawn.
    s += std::string(34, ' ') + "\r";
    // With no plug-in found both lines are left out, and the [ESC] line follows the wiped notice
    // directly.
    if (!plugin_list.empty()) {
        s += sjis("                    DJP Plug-in ﾓｼﾞｭｰﾙがｲﾝｽﾄｰﾙされています\n");
        s += sjis("                      " + plugin_list + " ﾌｧｲﾙの直接ｴﾝｺｰﾄﾞが可能です\n");
    }
    s += sjis("  実行中断 [ESC]\n");
    s += "\n";
    return s;
}

void install_fake(const fs::path& path) {
    fs::create_directories(path.parent_path());
    write_text(path, "#!/bin/sh\n");
}

struct UsageCase {
    std::vector<std::string> installed;  // plug-in files in the PATH directory
    // The names come in a fixed order whatever the order in installed: P2, BMP and TIF still give
    // "TIF/P2/BMP". Empty means that the two plug-in lines are absent.
    std::string listed;
};

// GoogleTest finds this overload by argument-dependent lookup when it describes a parameter.
void PrintTo(const UsageCase& c, std::ostream* os) { *os << (c.listed.empty() ? "none" : c.listed); }

class UsageScreen : public ::testing::TestWithParam<UsageCase> {};

// PATH holds nothing but the bin directory, so the expected list follows from the files the case
// puts there. Showing the screen counts as failure, exit code 1, yet standard error stays empty.
TEST_P(UsageScreen, ListsThePlugInsFoundOnThePath) {
    TempDir dir;
    const fs::path bin = dir / "bin";
    fs::create_directories(bin);
    for (const auto& name : GetParam().installed) write_text(bin / name, "#!/bin/sh\n");
    // A plug-in in the current directory is not listed.
    write_text(dir / "BMP_PLUG.EXE", "#!/bin/sh\n");
    const RunResult r = run_zr(dir, {}, {{"PATH", bin.string()}});
    EXPECT_EQ(show(r.out), show(usage_screen(GetParam().listed)));
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(r.exit_code, 1);
}

INSTANTIATE_TEST_SUITE_P(PlugIns, UsageScreen,
                         ::testing::Values(UsageCase{{}, ""}, UsageCase{{"P2DEC.EXE"}, "P2"},
                                           UsageCase{{"BMP_PLUG.EXE", "TIF_PLUG.EXE"}, "TIF/BMP"},
                                           UsageCase{{"P2DEC.EXE", "BMP_PLUG.EXE", "TIF_PLUG.EXE"}, "TIF/P2/BMP"}));

TEST(UsageScreen, PathEntriesEndAtColonsAndSemicolons) {
    TempDir dir;
    install_fake(dir / "p2" / "P2DEC.EXE");
    install_fake(dir / "bmp" / "BMP_PLUG.EXE");
    // One value mixes several forms: a directory that does not exist, a colon, the P2 directory, a
    // semicolon, and the BMP directory with a trailing slash. Both plug-ins are listed only if the
    // missing entry is passed over and both separators split.
    const std::string path =
        (dir / "none").string() + ":" + (dir / "p2").string() + ";" + (dir / "bmp").string() + "/";
    const RunResult r = run_zr(dir, {}, {{"PATH", path}});
    EXPECT_EQ(show(r.out), show(usage_screen("P2/BMP")));
}

// The search notice is still printed and wiped here; just the plug-in lines are missing, as when a
// search finds none.
TEST(UsageScreen, WithoutPathListsNothing) {
    TempDir dir;
    const RunResult r = run_zr(dir, {}, {{"PATH", std::nullopt}});
    EXPECT_EQ(show(r.out), show(usage_screen("")));
    EXPECT_EQ(r.exit_code, 1);
}

// The run of the overview: -q75 and a name without extension whose .RGB has an
// .IPR sidecar.
TEST(TypicalRun, PrintsEveryLineOfARun) {
    // The encode time varies from run to run, so its line is cut off and the rest compared
    // exactly. For 300 rows the interval is 319 / 20 = 15 and the grid has 304 rows, which would
    // give 21 marks, so the scale stops at 20.
    TempDir dir;
    write_rgb_input(dir.path(), "PHOTO", chelsea());
    const RunResult r = run_zr(dir, {"-q75", "PHOTO"});
    std::string before;
    ASSERT_TRUE(split_time_line(r.out, &before)) << show(r.out);
    const std::string expected = banner() + options_header() + option_echo("-q75", "画質(1..100) =  75\n") + "\n" +
                                 input_line("PHOTO.RGB", "(+.ipr)") + size_line(451, 300) +
                                 output_line("PHOTO.JPG") + pass_text(300, 1) + complete_text;
    EXPECT_EQ(show(before), show(expected));
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(r.exit_code, 0);
    EXPECT_EQ(list_dir(dir.path()), (std::set<std::string>{"PHOTO.RGB", "PHOTO.IPR", "PHOTO.JPG"}));
}

// Each entry of args needs an entry in echoes at the same index, because the test reads both with
// one counter.
struct EchoCase {
    std::vector<std::string> args;
    std::vector<std::string> echoes;  // UTF-8 echo text per argument
};

void PrintTo(const EchoCase& c, std::ostream* os) {
    for (const auto& a : c.args) *os << a << " ";
}

class OptionEcho : public ::testing::TestWithParam<EchoCase> {};

// Without a file name the run stops right after the options, so the echo is
// all that is printed besides the banner.
TEST_P(OptionEcho, EchoesEachAcceptedOption) {
    TempDir dir;
    const auto& c = GetParam();
    std::string expected = banner() + options_header();
    for (std::size_t i = 0; i < c.args.size(); ++i) expected += option_echo(c.args[i], c.echoes[i]);
    expected += "\n";
    expected += sjis("処理ﾌｧｲﾙ名を指定してください\n");
    const RunResult r = run_zr(dir, c.args);
    EXPECT_EQ(show(r.out), show(expected));
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(r.exit_code, 1);
}

// A repeated option is echoed once per use. A bare -p after -p120 reports 120 again, so it keeps
// the earlier width and does not return to automatic. In -q80x the trailing letter is ignored, and
// option letters work in either case.
INSTANTIATE_TEST_SUITE_P(
    Valid, OptionEcho,
    ::testing::Values(
        EchoCase{{"-s1"}, {"明度/色度･標本比(1/2/4) = 1\n"}}, EchoCase{{"-S4"}, {"明度/色度･標本比(1/2/4) = 4\n"}},
        EchoCase{{"-q100"}, {"画質(1..100) = 100\n"}}, EchoCase{{"-Q1"}, {"画質(1..100) =   1\n"}},
        EchoCase{{"-q80x"}, {"画質(1..100) =  80\n"}},
        // 16 bytes or more: the echo text follows directly.
        EchoCase{{"-q0000000000000000080"}, {"画質(1..100) =  80\n"}},
        EchoCase{{"-q50", "-q80"}, {"画質(1..100) =  50\n", "画質(1..100) =  80\n"}},
        EchoCase{{"-2"}, {"2ﾊﾟｽ最適化Huffmanｺｰﾄﾞ生成\n"}}, EchoCase{{"-r"}, {"再開機能(行ﾌﾞﾛｯｸ単位)書込\n"}},
        EchoCase{{"-c"}, {"ｺﾒﾝﾄﾌｧｲﾙ埋め込み\n"}},
        EchoCase{{"-cnote.txt"}, {"ｺﾒﾝﾄﾌｧｲﾙ埋め込み : ﾌｧｲﾙ名「note.txt」\n"}},
        EchoCase{{"-b"}, {"ﾓﾉｸﾛｰﾑ変換\n"}}, EchoCase{{"-I"}, {"ﾊﾟﾗﾒｰﾀ設定値埋め込み\n"}},
        EchoCase{{"-p"}, {"ﾌﾟﾚﾋﾞｭｰ画像埋め込み 横幅自動調節\n"}},
        EchoCase{{"-p255"}, {"ﾌﾟﾚﾋﾞｭｰ画像埋め込み 横 255 Pixel前後に調節\n"}},
        EchoCase{{"-p120", "-p"},
                 {"ﾌﾟﾚﾋﾞｭｰ画像埋め込み 横 120 Pixel前後に調節\n", "ﾌﾟﾚﾋﾞｭｰ画像埋め込み 横 120 Pixel前後に調節\n"}},
        EchoCase{{"-na"}, {"生成ﾌｧｲﾙ名の自動大文字化を抑制\n"}},
        EchoCase{{"-NA"}, {"生成ﾌｧｲﾙ名の自動大文字化を抑制\n"}}));

// Progress marks drawn by one pass: one tick per pixel row of the MCU grid,
// a mark on the first tick and every (H + 19) / 20 ticks after it, at most 20.
struct ScaleCase {
    int width;
    int height;
    std::vector<std::string> options;
    // Count after the cap at 20, given as a literal and not through mark_count, so an error in
    // that helper cannot hide here.
    int marks;
};

void PrintTo(const ScaleCase& c, std::ostream* os) { *os << c.width << "x" << c.height << ", " << c.marks << " marks"; }

class ProgressScale : public ::testing::TestWithParam<ScaleCase> {};

TEST_P(ProgressScale, DrawsTheMarksOfTheTickRule) {
    TempDir dir;
    const auto& c = GetParam();
    write_rgb_input(dir.path(), "A", gradient(c.width, c.height));
    std::vector<std::string> args = c.options;
    args.push_back("A");
    const RunResult r = run_zr(dir, args);
    ASSERT_EQ(r.exit_code, 0) << show(r.out);
    std::string before;
    ASSERT_TRUE(split_time_line(r.out, &before)) << show(r.out);
    const std::string announce = output_line("A.JPG");
    const auto at = before.find(announce);
    ASSERT_NE(at, std::string::npos) << show(r.out);
    // The comparison runs from the end of the output line to the end of the text, so an extra or
    // missing mark fails. The final "\b " wipes the arrowhead left by the last mark.
    EXPECT_EQ(show(before.substr(at + announce.size())), show(scale_begin() + marks(c.marks) + "\b " + complete_text));
}

// With -s4 an MCU is 16 rows high: 100 rows make 13 blocks, then 7 MCU rows, so 7 * 16 = 112
// ticks, and interval 119 / 20 = 5 gives 23 marks before the cap. With 8-row MCUs, 41 rows become
// 48, and 48 / 3 = 16 marks.
INSTANTIATE_TEST_SUITE_P(
    Heights, ProgressScale,
    ::testing::Values(ScaleCase{24, 17, {}, 20},      // interval 1, 24 grid rows: capped at 20
                      ScaleCase{24, 21, {"-s1"}, 12},  // interval 2, 24 grid rows
                      ScaleCase{16, 41, {"-b"}, 16},   // interval 3, 48 grid rows
                      ScaleCase{40, 100, {"-s4"}, 20}, // interval 5, 112 grid rows: 23 capped at 20
                      ScaleCase{16, 400, {}, 20}));    // interval 20, exactly 20 marks

// 16 rows is the tallest quiet image; 17 rows, among the cases above, already draw a full scale.
TEST(ProgressScale, QuietModeForOneBand) {
    // H <= 16: one dot, a backspace, one blank for the one band load; no
    // closing "\b ".
    for (const int height : {16, 8, 1}) {
        TempDir dir;
        write_rgb_input(dir.path(), "A", gradient(24, height));
        const RunResult r = run_zr(dir, {"A"});
        ASSERT_EQ(r.exit_code, 0) << show(r.out);
        std::string before;
        ASSERT_TRUE(split_time_line(r.out, &before));
        const std::string expected = banner() + input_line("A.RGB", "(+.ipr)") + size_line(24, height) +
                                     output_line("A.JPG") + ".\b " + complete_text;
        EXPECT_EQ(show(before), show(expected)) << "height " << height;
    }
}

TEST(TwoPass, ShowsBothPassesOnOneLine) {
    struct Case {
        int height;
        // Has to agree with args, 2 with -s4 and 1 otherwise, because pass_text derives the tick
        // count from it.
        int v_max;
        std::vector<std::string> args;
    };
    for (const Case& c : {Case{40, 1, {"-2", "A"}}, Case{100, 2, {"-2", "-s4", "A"}}, Case{16, 1, {"-2", "A"}}}) {
        TempDir dir;
        write_rgb_input(dir.path(), "A", gradient(30, c.height));
        const RunResult r = run_zr(dir, c.args);
        ASSERT_EQ(r.exit_code, 0) << show(r.out);
        std::string before;
        ASSERT_TRUE(split_time_line(r.out, &before));
        const std::string announce = output_line("A.JPG");
        const auto at = before.find(announce);
        ASSERT_NE(at, std::string::npos);
        // Both passes walk the same grid and so draw the same text. The carriage return between
        // them puts pass 2 over pass 1. At 16 rows each pass is just the quiet dot.
        const std::string pass = pass_text(c.height, c.v_max);
        EXPECT_EQ(show(before.substr(at + announce.size())),
                  show("pass 1 " + pass + "\rpass 2 " + pass + complete_text))
            << "height " << c.height;
    }
}

TEST(Thumbnail, ConsoleLinesBeforeTheScan) {
    struct Case {
        int width;
        int height;
        // The expected sizes divide both sides by one whole factor and drop the fraction: 200 x 21
        // by 4 gives 50 x 5, and 320 x 40 by 10 gives 32 x 4.
        int thumb_width;
        int thumb_height;
        std::string scale;  // what the thumbnail's own scale prints
    };
    // After 20 marks, 20 backspaces and 20 blanks clear all but the first mark, one more backspace
    // and six blanks remove " 100%", and the return lets the scan's own scale start at the left
    // edge of the same line.
    const std::string close_scale = std::string(20, '\b') + std::string(20, ' ') + "\b      \r";
    const Case cases[] = {
        // 21 rows: interval 2, 21 ticks, 11 marks.
        {200, 21, 50, 5, scale_begin() + marks(11) + close_scale},
        // 40 rows: interval 2, 40 ticks, 20 marks.
        {320, 40, 32, 4, scale_begin() + marks(20) + close_scale},
        // 12 rows: quiet; its blanks go to the terminal, never to stdout.
        {200, 12, 50, 3, ".\b \r"},
    };
    for (const Case& c : cases) {
        TempDir dir;
        write_rgb_input(dir.path(), "A", gradient(c.width, c.height));
        const RunResult r = run_zr(dir, {"-p", "A"});
        ASSERT_EQ(r.exit_code, 0) << show(r.out);
        std::string before;
        ASSERT_TRUE(split_time_line(r.out, &before));
        // The thumbnail's scale counts the image's own rows, the scan's counts grid rows: at 21
        // rows the first has 21 ticks and 11 marks, the second 24 ticks and 12 marks.
        const std::string expected =
            banner() + options_header() + option_echo("-p", "ﾌﾟﾚﾋﾞｭｰ画像埋め込み 横幅自動調節\n") + "\n" +
            input_line("A.RGB", "(+.ipr)") + size_line(c.width, c.height) + output_line("A.JPG") +
            "Thumbnail size   : " + std::to_string(c.thumb_width) + " x " + std::to_string(c.thumb_height) +
            "\nMake Thumbnail " + c.scale + pass_text(c.height, 1) + complete_text;
        EXPECT_EQ(show(before), show(expected)) << c.width << "x" << c.height;
        EXPECT_EQ(r.err, "");
    }
}

}  // namespace
}  // namespace zr::e2e
