// Errors and exit codes end to end: invalid options, file name faults,
// geometry refusals, size limits, disk errors. After every error no output
// file may remain.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include "console_text.h"
#include "harness.h"
#include "images.h"

namespace zr::e2e {
namespace {

Bytes bytes_of(const std::string& s) { return Bytes(s.begin(), s.end()); }

Bytes first_bytes(Bytes b, std::size_t n) {
    b.resize(n);
    return b;
}

bool ends_with(const std::string& s, const std::string& tail) {
    return s.size() >= tail.size() && s.compare(s.size() - tail.size(), tail.size(), tail) == 0;
}

class InvalidOption : public ::testing::TestWithParam<std::string> {};

TEST_P(InvalidOption, StopsWithTheOptionErrorAfterItsEcho) {
    TempDir dir;
    const std::string& arg = GetParam();
    const RunResult r = run_zr(dir, {arg});
    std::string echo = "  " + arg;
    if (arg.size() < 16) echo += std::string(16 - arg.size(), ' ');
    EXPECT_EQ(show(r.out), show(banner() + options_header() + echo + error_line("ｵﾌﾟｼｮﾝ指定")));
    EXPECT_EQ(show(r.err), show(bell_text));
    EXPECT_EQ(r.exit_code, 1);
}

INSTANTIATE_TEST_SUITE_P(Forms, InvalidOption,
                         ::testing::Values("-", "-x", "-q0", "-q101", "-q", "-q-5",
                                           "-q65616",  // 65616 would wrap to 80 in 16 bits
                                           "-s3", "-s12", "-s", "-2x", "-bb", "-rr", "-ii", "-p256", "-p0",
                                           "-p1000", "-px", "-n", "-nb", "-nax"));

TEST(InvalidOption, StopsParsingAndCreatesNothing) {
    TempDir dir;
    write_rgb_input(dir.path(), "in", gradient(16, 16));
    const auto before = list_dir(dir.path());
    const RunResult r = run_zr(dir, {"in.RGB", "-q80", "-x", "out", "-b"});
    const std::string expected = banner() + options_header() + option_echo("-q80", "画質(1..100) =  80\n") + "  -x" +
                                 std::string(14, ' ') + error_line("ｵﾌﾟｼｮﾝ指定");
    EXPECT_EQ(show(r.out), show(expected));
    EXPECT_EQ(r.exit_code, 1);
    EXPECT_EQ(list_dir(dir.path()), before);
}

TEST(FileNames, ThirdNameIsAnError) {
    TempDir dir;
    const RunResult r = run_zr(dir, {"a", "b", "c"});
    EXPECT_EQ(show(r.out), show(banner() + error_line("ﾌｧｲﾙ名の２重定義")));
    EXPECT_EQ(show(r.err), show(bell_text));
    EXPECT_EQ(r.exit_code, 1);
}

TEST(FileNames, MissingInputIsReportedWithoutBell) {
    TempDir dir;
    // A 48-byte .RGB counts as absent when no .Q0 stands in for it.
    write_file(dir / "SHORT.RGB", Bytes(48, 7));
    write_ipr(dir / "SHORT.IPR", 4, 4);
    for (const std::string name : {"nothere", "nothere.rgb", "SHORT"}) {
        const RunResult r = run_zr(dir, {name});
        EXPECT_EQ(show(r.out), show(banner() + sjis("指定されたﾌｧｲﾙが見つかりません\n"))) << name;
        EXPECT_EQ(r.err, "") << name;
        EXPECT_EQ(r.exit_code, 1) << name;
    }
    EXPECT_EQ(list_dir(dir.path()), (std::set<std::string>{"SHORT.RGB", "SHORT.IPR"}));
}

// Names are accepted up to 4095 bytes as completed, longer ones refused
// before anything is created.
TEST(FileNames, OverlongNamesAreRefused) {
    TempDir dir;
    write_rgb_input(dir.path(), "in", gradient(8, 8));
    const auto before = list_dir(dir.path());
    const std::vector<std::vector<std::string>> cases = {
        {std::string(4093, 'a')},               // 4097 bytes with ".RGB", 4096 with ".Q0"
        {"in.RGB", std::string(4092, 'b')},     // 4096 bytes once ".jpg" is appended
        {"-c" + std::string(4096, 'c'), "in.RGB"},
    };
    for (const auto& args : cases) {
        const RunResult r = run_zr(dir, args);
        EXPECT_TRUE(ends_with(r.out, error_line("ﾌｧｲﾙ名が長すぎます"))) << show(r.out.substr(0, 300));
        EXPECT_EQ(show(r.err), show(bell_text));
        EXPECT_EQ(r.exit_code, 1);
        EXPECT_EQ(list_dir(dir.path()), before);
    }
    // 4091 bytes complete to exactly 4095: accepted, and then simply not found.
    const RunResult r = run_zr(dir, {std::string(4091, 'a')});
    EXPECT_EQ(show(r.out), show(banner() + sjis("指定されたﾌｧｲﾙが見つかりません\n")));
    EXPECT_EQ(r.exit_code, 1);
}

struct GeometryCase {
    std::string label;
    std::map<std::string, Bytes> files;
    std::string input;
    std::string echo;  // what completes the "Input File" line
};

void PrintTo(const GeometryCase& c, std::ostream* os) { *os << c.label; }

class GeometryRefused : public ::testing::TestWithParam<GeometryCase> {};

TEST_P(GeometryRefused, EndsWithNotEncodable) {
    TempDir dir;
    const auto& c = GetParam();
    for (const auto& [name, data] : c.files) write_file(dir / name, data);
    const auto before = list_dir(dir.path());
    const RunResult r = run_zr(dir, {c.input});
    EXPECT_EQ(show(r.out), show(banner() + input_line(c.input, c.echo) + error_line("エンコード対象外ファイル")));
    EXPECT_EQ(show(r.err), show(bell_text));
    EXPECT_EQ(r.exit_code, 1);
    EXPECT_EQ(list_dir(dir.path()), before);
}

const Bytes pixels_16x4(16 * 4 * 3, 100);

INSTANTIATE_TEST_SUITE_P(
    Sources, GeometryRefused,
    ::testing::Values(
        GeometryCase{"NoSidecar", {{"A.RGB", pixels_16x4}}, "A.RGB", ""},
        GeometryCase{"FalMagicLowerCase",
                     {{"A.RGB", pixels_16x4}, {"A.FAL", bytes_of("f_all(v1.00)\n16 4 0 0\n")}}, "A.RGB", ""},
        // The first word is read to at most 255 characters: the rest of a
        // longer one is where the numbers should be.
        GeometryCase{"FalWordOf256",
                     {{"A.RGB", pixels_16x4}, {"A.FAL", bytes_of("F_ALL(V1.00)" + std::string(244, 'x') + " 16 4 0 0")}},
                     "A.RGB", ""},
        GeometryCase{"FalThreeNumbers", {{"A.RGB", pixels_16x4}, {"A.FAL", bytes_of("F_ALL(V1.00) 16 4 0\n")}},
                     "A.RGB", ""},
        GeometryCase{"IprTwoNumbers", {{"A.RGB", pixels_16x4}, {"A.IPR", bytes_of("16 4\n")}}, "A.RGB", ""},
        GeometryCase{"DjpDepth8", {{"A.DJP", djp_header(16, 4, 8)}}, "A.DJP", ""},
        GeometryCase{"DjpEleven", {{"A.DJP", first_bytes(djp_header(16, 4), 11)}},
                     "A.DJP", ""},
        GeometryCase{"DjpBadMagic", {{"A.DJP", bytes_of("DJ505K\x10\x00\x04\x00\x18\x00")}}, "A.DJP", ""},
        // Sizes outside 1..32767 are refused after the source echo.
        GeometryCase{"WidthZero", {{"A.RGB", pixels_16x4}, {"A.IPR", bytes_of("0 4 0 0\n")}}, "A.RGB", "(+.ipr)"},
        GeometryCase{"HeightNegative", {{"A.RGB", pixels_16x4}, {"A.IPR", bytes_of("16 -4 0 0\n")}}, "A.RGB",
                     "(+.ipr)"},
        GeometryCase{"Width32768", {{"A.RGB", pixels_16x4}, {"A.IPR", bytes_of("32768 1 0 0\n")}}, "A.RGB",
                     "(+.ipr)"},
        GeometryCase{"FalHeightZero", {{"A.RGB", pixels_16x4}, {"A.FAL", bytes_of("F_ALL(V1.00) 16 0 0 0\n")}},
                     "A.RGB", "(+.fal)"},
        GeometryCase{"DjpWidthSignBit", {{"A.DJP", djp_header(0x8000, 4)}}, "A.DJP", ""},
        GeometryCase{"DjpHeightZero", {{"A.DJP", djp_header(16, 0)}}, "A.DJP", ""}),
    [](const auto& info) { return info.param.label; });

TEST(SizeLimits, ThumbnailOver25KBEndsTheRun) {
    struct Case {
        int width;
        int height;
        std::string option;
        std::string echo;
        int bytes;
    };
    const Case cases[] = {{999, 999, "-p", "ﾌﾟﾚﾋﾞｭｰ画像埋め込み 横幅自動調節\n", 29403},
                          {640, 480, "-p160", "ﾌﾟﾚﾋﾞｭｰ画像埋め込み 横 160 Pixel前後に調節\n", 57600}};
    for (const Case& c : cases) {
        TempDir dir;
        write_rgb_input(dir.path(), "BIG", uniform(c.width, c.height, 10, 20, 30));
        const RunResult r = run_zr(dir, {c.option, "BIG"});
        const std::string expected =
            banner() + options_header() + option_echo(c.option, c.echo) + "\n" + input_line("BIG.RGB", "(+.ipr)") +
            size_line(c.width, c.height) + output_line("BIG.JPG") + deleted_text +
            error_line("ﾌﾟﾚﾋﾞｭｰ画像ｻｲｽﾞが25KBを越えます(=" + std::to_string(c.bytes) + " byte)");
        EXPECT_EQ(show(r.out), show(expected));
        EXPECT_EQ(show(r.err), show(bell_text));
        EXPECT_EQ(r.exit_code, 1);
        EXPECT_FALSE(fs::exists(dir / "BIG.JPG"));
    }
}

TEST(SizeLimits, CommentOver2050BytesEndsTheRun) {
    TempDir dir;
    write_rgb_input(dir.path(), "A", gradient(16, 16));
    {
        write_file(dir / "big.txt", Bytes(2051, 'x'));
        const RunResult r = run_zr(dir, {"-cbig.txt", "A"});
        EXPECT_EQ(show(r.out), show(comment_file_too_long_text("big.txt")));
        EXPECT_EQ(show(r.err), show(bell_text));
        EXPECT_EQ(r.exit_code, 1);
        EXPECT_FALSE(fs::exists(dir / "A.JPG"));
    }
    {
        // A user name of 2049 bytes plus its line end is 2051 bytes.
        const RunResult r = run_zr(dir, {"A"}, {{"USER", std::string(2049, 'u')}});
        const std::string expected = banner() + input_line("A.RGB", "(+.ipr)") + size_line(16, 16) +
                                     output_line("A.JPG") + "  Comment        : USER\n" + deleted_text +
                                     error_line("ｺﾒﾝﾄ長は2050ﾊﾞｲﾄまで");
        EXPECT_EQ(show(r.out), show(expected));
        EXPECT_EQ(r.exit_code, 1);
        EXPECT_FALSE(fs::exists(dir / "A.JPG"));
    }
}

// disk_error: the system's text on stderr, an empty line on stdout (after
// "\nDelete  " when the output was open), the bell, exit code 1.
TEST(DiskError, OutputCannotBeCreated) {
    TempDir dir;
    write_rgb_input(dir.path(), "A", gradient(16, 16));
    const RunResult r = run_zr(dir, {"A", "nodir/out.jpg"});
    const std::string expected =
        banner() + input_line("A.RGB", "(+.ipr)") + size_line(16, 16) + output_line("nodir/OUT.JPG") + "\n";
    EXPECT_EQ(show(r.out), show(expected));
    EXPECT_EQ(show(r.err), show(disk_error_text("No such file or directory")));
    EXPECT_EQ(r.exit_code, 1);
}

// An output name that is the input itself (here the raster is named
// SAME.JPG, and the derived output name comes out the same) would truncate
// the image before it is read: refused, the input untouched.
TEST(FileNames, OutputThatIsTheInputIsRefused) {
    TempDir dir;
    const Image img = gradient(16, 16);
    write_raw(dir / "SAME.JPG", img);
    write_ipr(dir / "SAME.IPR", 16, 16);
    const Bytes original = read_file(dir / "SAME.JPG");
    for (const std::vector<std::string>& args :
         {std::vector<std::string>{"SAME.JPG"}, std::vector<std::string>{"SAME.JPG", "same.jpg"}}) {
        const RunResult r = run_zr(dir, args);
        const std::string expected = banner() + input_line("SAME.JPG", "(+.ipr)") + size_line(16, 16) +
                                     output_line("SAME.JPG") + error_line("出力ﾌｧｲﾙが入力ﾌｧｲﾙと同じです");
        EXPECT_EQ(show(r.out), show(expected));
        EXPECT_EQ(r.exit_code, 1);
        EXPECT_EQ(read_file(dir / "SAME.JPG"), original);
    }
}

// The comment file is read after the output is created: naming it as the
// output would empty it first.
TEST(FileNames, OutputThatIsTheCommentFileIsRefused) {
    TempDir dir;
    write_rgb_input(dir.path(), "A", gradient(16, 16));
    write_text(dir / "NOTE.TXT", "a comment");
    const RunResult r = run_zr(dir, {"-cNOTE.TXT", "A", "NOTE.TXT"});
    EXPECT_TRUE(ends_with(r.out, output_line("NOTE.TXT") + error_line("出力ﾌｧｲﾙが入力ﾌｧｲﾙと同じです"))) << show(r.out);
    EXPECT_EQ(r.exit_code, 1);
    EXPECT_EQ(read_text(dir / "NOTE.TXT"), "a comment");
}

TEST(DiskError, FullDiskAtTheFinalFlush) {
    TempDir dir;
    write_rgb_input(dir.path(), "A", gradient(40, 24));
    fs::create_symlink("/dev/full", dir / "A.JPG");
    const RunResult r = run_zr(dir, {"A"});
    const std::string expected = banner() + input_line("A.RGB", "(+.ipr)") + size_line(40, 24) +
                                 output_line("A.JPG") + pass_text(24, 1) + deleted_text + "\n";
    EXPECT_EQ(show(r.out), show(expected));
    EXPECT_EQ(show(r.err), show(disk_error_text("No space left on device")));
    EXPECT_EQ(r.exit_code, 1);
    // A device under the output name is written directly and never deleted.
    EXPECT_TRUE(fs::is_symlink(dir / "A.JPG"));
}

}  // namespace
}  // namespace zr::e2e
