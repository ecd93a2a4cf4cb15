// Plug-in launch end to end: which program runs for which input, its
// argument vector, the temporary .DJP it writes, and every way it can fail.
#include <gtest/gtest.h>

#include <cctype>

#include "console_text.h"
#include "fake_plugin.h"
#include "harness.h"
#include "images.h"
#include "jpeg_tools.h"

namespace zr::e2e {
namespace {

struct LaunchCase {
    std::string label;
    std::string input;
    std::string program;
    std::optional<std::string> tmp;  // TMP, relative to the test directory
    std::string extra;               // fourth argument, empty for none
};

void PrintTo(const LaunchCase& c, std::ostream* os) { *os << c.label; }

class PluginLaunch : public ::testing::TestWithParam<LaunchCase> {};

TEST_P(PluginLaunch, ConvertsThroughTheTemporaryDjp) {
    TempDir dir;
    const auto& c = GetParam();
    const Image img = gradient(24, 18);
    const fs::path bin = dir / "bin";
    const fs::path log = dir / "plugin.log";
    install_plugin(bin, {c.program, djp_bytes(img), 0, ""}, log);
    write_text(dir / c.input, "not an image the encoder could read\n");
    Environment env = {{"PATH", bin.string()}};
    std::string temp_name = "ZRENCIMG.DJP";
    if (c.tmp && c.tmp->empty()) {
        env["TMP"] = "";
    } else if (c.tmp) {
        const std::string tmp = (dir.path() / *c.tmp).string();
        fs::create_directories(tmp);
        env["TMP"] = tmp;
        const bool ends_in_separator = tmp.back() == '/' || tmp.back() == ':' || tmp.back() == '\\';
        temp_name = tmp + (ends_in_separator ? "" : "/") + temp_name;
    }
    const RunResult r = run_zr(dir, {c.input}, env);
    ASSERT_EQ(r.exit_code, 0) << show(r.out) << show(r.err);
    std::vector<std::string> expected_log = {c.extra.empty() ? "argc=3" : "argc=4", "[DJ505JC]", "[" + c.input + "]",
                                             "[" + temp_name + "]"};
    if (!c.extra.empty()) expected_log.push_back("[" + c.extra + "]");
    EXPECT_EQ(plugin_log(log), expected_log);
    // From here on the temporary file is the input; the output name still
    // comes from the name typed.
    const std::string stem = c.input.substr(0, c.input.rfind('.'));
    std::string output;
    for (const char ch : stem) output += static_cast<char>(std::toupper(static_cast<unsigned char>(ch)));
    output += ".JPG";
    EXPECT_NE(r.out.find(input_line(temp_name, "") + size_line(24, 18) + output_line(output)), std::string::npos)
        << show(r.out);
    EXPECT_FALSE(fs::exists(temp_name.front() == '/' ? fs::path(temp_name) : dir / temp_name));
    const Decoded d = decode_jpeg(read_file(dir / output));
    ASSERT_TRUE(d.ok) << d.error;
    EXPECT_EQ(d.width, 24);
    EXPECT_EQ(d.height, 18);
    EXPECT_GT(psnr(d.pixels, img.rgb), 30.0);
}

INSTANTIATE_TEST_SUITE_P(
    Table, PluginLaunch,
    ::testing::Values(LaunchCase{"Tif", "PHOTO.tif", "TIF_PLUG.EXE", "tmp", "L"},
                      LaunchCase{"TiffTakesTheTifPlugIn", "PHOTO.TIFF", "TIF_PLUG.EXE", "tmp", "L"},
                      LaunchCase{"P2WithoutTmp", "PIC.p2", "P2DEC.EXE", std::nullopt, "-H"},
                      LaunchCase{"BmpTmpEndingInSlash", "IMAGE.bmp", "BMP_PLUG.EXE", "tmp/", ""},
                      LaunchCase{"EmptyTmp", "IMAGE.BMP", "BMP_PLUG.EXE", "", ""},
                      // A drive-like or backslash ending gets no separator either.
                      LaunchCase{"TmpEndingInColon", "PHOTO.tif", "TIF_PLUG.EXE", "t:", "L"},
                      LaunchCase{"TmpEndingInBackslash", "PIC.P2", "P2DEC.EXE", "t\\", "-H"}),
    [](const auto& info) { return info.param.label; });

TEST(PluginLaunch, CurrentDirectoryIsSearchedFirst) {
    TempDir dir;
    const fs::path log_here = dir / "here.log";
    const fs::path log_path = dir / "path.log";
    install_plugin(dir.path(), {"TIF_PLUG.EXE", djp_bytes(gradient(8, 8)), 0, ""}, log_here);
    install_plugin(dir / "bin", {"TIF_PLUG.EXE", djp_bytes(gradient(8, 8)), 0, ""}, log_path);
    write_text(dir / "A.TIF", "x");
    const RunResult r = run_zr(dir, {"A.TIF"}, {{"PATH", (dir / "bin").string()}});
    EXPECT_EQ(r.exit_code, 0) << show(r.out);
    EXPECT_EQ(plugin_log(log_here).size(), 5u);
    EXPECT_TRUE(plugin_log(log_path).empty());
}

TEST(PluginLaunch, LaterPathDirectoriesAreSearched) {
    TempDir dir;
    const fs::path log = dir / "plugin.log";
    fs::create_directories(dir / "empty");
    install_plugin(dir / "bin", {"P2DEC.EXE", djp_bytes(gradient(8, 8)), 0, ""}, log);
    write_text(dir / "A.P2", "x");
    const RunResult r =
        run_zr(dir, {"A.P2"}, {{"PATH", (dir / "nowhere").string() + ":" + (dir / "empty").string() + ":" + (dir / "bin").string()}});
    EXPECT_EQ(r.exit_code, 0) << show(r.out);
    EXPECT_EQ(plugin_log(log).size(), 5u);
}

// Every failure to convert: the message, exit code 1 at once, no bell, no
// output file; what the plug-in left behind stays.
TEST(PluginFailure, ReportedWithoutCleanUp) {
    struct Case {
        std::string label;
        std::optional<FakePlugin> plugin;  // nullopt: not installed
        bool executable;
        bool leaves_temp;
    };
    const Bytes djp = djp_bytes(gradient(8, 8));
    const std::vector<Case> cases = {
        {"ExitCode3", FakePlugin{"TIF_PLUG.EXE", djp, 3, ""}, true, true},
        {"KilledBySignal", FakePlugin{"TIF_PLUG.EXE", djp, 0, "kill -KILL $$"}, true, true},
        {"Missing", std::nullopt, true, false},
        {"NotExecutable", FakePlugin{"TIF_PLUG.EXE", djp, 0, ""}, false, false},
    };
    for (const Case& c : cases) {
        TempDir dir;
        const fs::path bin = dir / "bin";
        fs::create_directories(bin);
        if (c.plugin) {
            const fs::path p = install_plugin(bin, *c.plugin, dir / "plugin.log");
            if (!c.executable) fs::permissions(p, fs::perms::owner_read | fs::perms::owner_write);
        }
        write_text(dir / "A.TIF", "x");
        const RunResult r = run_zr(dir, {"A.TIF"}, {{"PATH", bin.string()}});
        EXPECT_EQ(show(r.out), show(banner() + sjis("指定プラグインが起動できません\n"))) << c.label;
        EXPECT_EQ(r.err, "") << c.label;
        EXPECT_EQ(r.exit_code, 1) << c.label;
        EXPECT_FALSE(fs::exists(dir / "A.JPG")) << c.label;
        EXPECT_EQ(fs::exists(dir / "ZRENCIMG.DJP"), c.leaves_temp) << c.label;
    }
}

TEST(PluginFailure, UnusableDjpIsRefusedAndRemoved) {
    TempDir dir;
    install_plugin(dir / "bin", {"BMP_PLUG.EXE", djp_bytes(gradient(8, 8), 8), 0, ""}, dir / "plugin.log");
    write_text(dir / "A.BMP", "x");
    const RunResult r = run_zr(dir, {"A.BMP"}, {{"PATH", (dir / "bin").string()}});
    EXPECT_EQ(show(r.out), show(banner() + input_line("ZRENCIMG.DJP", "") + error_line("エンコード対象外ファイル")));
    EXPECT_EQ(show(r.err), show(bell_text));
    EXPECT_EQ(r.exit_code, 1);
    EXPECT_FALSE(fs::exists(dir / "ZRENCIMG.DJP"));
    EXPECT_FALSE(fs::exists(dir / "A.JPG"));
}

TEST(PluginChoice, OtherExtensionsAreReadDirectly) {
    // .P2X matches no row (".P2" is compared over its full length), and
    // .XYZ none at all: the geometry probe decides.
    for (const std::string input : {"PIC.P2X", "PIC.XYZ", "PIC.rgb", "PIC.q0"}) {
        TempDir dir;
        const fs::path log = dir / "plugin.log";
        for (const std::string program : {"TIF_PLUG.EXE", "P2DEC.EXE", "BMP_PLUG.EXE"})
            install_plugin(dir / "bin", {program, djp_bytes(gradient(8, 8)), 0, ""}, log);
        write_raw(dir / input, gradient(8, 8));
        write_ipr(dir / "PIC.IPR", 8, 8);
        const RunResult r = run_zr(dir, {input}, {{"PATH", (dir / "bin").string()}});
        EXPECT_EQ(r.exit_code, 0) << input << show(r.out);
        EXPECT_NE(r.out.find(input_line(input, "(+.ipr)")), std::string::npos) << show(r.out);
        EXPECT_TRUE(plugin_log(log).empty()) << input;
    }
}

// The output named after the user's file itself would overwrite the image a
// converter is reading from: refused, the file untouched.
TEST(PluginFailure, OutputThatIsTheConvertedFileIsRefused) {
    TempDir dir;
    install_plugin(dir / "bin", {"BMP_PLUG.EXE", djp_bytes(gradient(8, 8)), 0, ""}, dir / "plugin.log");
    const std::string bitmap = "the user's bitmap";
    write_text(dir / "A.BMP", bitmap);
    const RunResult r = run_zr(dir, {"A.BMP", "A.BMP"}, {{"PATH", (dir / "bin").string()}});
    EXPECT_EQ(show(r.out), show(banner() + input_line("ZRENCIMG.DJP", "") + size_line(8, 8) + output_line("A.BMP") +
                                error_line("出力ﾌｧｲﾙが入力ﾌｧｲﾙと同じです")));
    EXPECT_EQ(r.exit_code, 1);
    EXPECT_EQ(read_file(dir / "A.BMP"), Bytes(bitmap.begin(), bitmap.end()));
    EXPECT_FALSE(fs::exists(dir / "ZRENCIMG.DJP"));
}

// Ctrl-C on a terminal reaches the whole job: the converter dies of it as
// well. That is the user's abort (exit 255, temporary file removed), not a
// converter failure.
TEST(PluginFailure, InterruptThatEndsTheConverterIsAnAbort) {
    TempDir dir;
    install_plugin(dir / "bin", {"TIF_PLUG.EXE", djp_bytes(gradient(8, 8)), 0, "kill -INT 0; /bin/sleep 1"},
                   dir / "plugin.log");
    write_text(dir / "A.TIF", "x");
    const RunResult r = run_zr(dir, {"A.TIF"}, {{"PATH", (dir / "bin").string()}});
    EXPECT_EQ(show(r.out), show(banner()));
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(r.exit_code, 255);
    EXPECT_FALSE(fs::exists(dir / "ZRENCIMG.DJP"));
    EXPECT_FALSE(fs::exists(dir / "A.JPG"));
}

}  // namespace
}  // namespace zr::e2e
