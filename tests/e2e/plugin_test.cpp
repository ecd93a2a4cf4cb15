// Plug-in launch end to end: which program runs for which input, where it is
// looked for, its argument vector, the temporary .DJP it writes in a
// directory of the run's own, and every way it can fail.
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/stat.h>

#include <chrono>
#include <memory>

#include "common/ascii.h"
#include "common/names.h"
#include "console_text.h"
#include "fake_plugin.h"
#include "harness.h"
#include "images.h"
#include "jpeg_tools.h"
#include "scenes.h"

namespace zr::e2e {
namespace {

struct LaunchCase {
    std::string label;
    std::string input;
    std::string program;
    std::optional<std::string> tmp;  // TMP, relative to the test directory
    std::string extra;               // fourth argument, empty for none
    std::optional<std::string> tmpdir = std::nullopt;  // TMPDIR, likewise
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
    // Where the run's directory goes: TMP as given, with a "/" unless it
    // ends in a separator, else TMPDIR likewise; the current directory
    // without either (an empty one counts as unset).
    std::string prefix;
    for (const auto& [name, value] : {std::pair{"TMPDIR", c.tmpdir}, std::pair{"TMP", c.tmp}}) {
        if (!value) continue;
        if (value->empty()) {
            env[name] = "";
            continue;
        }
        const std::string tmp = (dir.path() / *value).string();
        fs::create_directories(tmp);
        env[name] = tmp;
        const bool ends_in_separator = tmp.back() == '/' || tmp.back() == ':' || tmp.back() == '\\';
        prefix = tmp + (ends_in_separator ? "" : "/");
    }
    const RunResult r = run_zr(dir, {c.input}, env);
    ASSERT_EQ(r.exit_code, 0) << show(r.out) << show(r.err);
    const std::vector<std::string> log_lines = plugin_log(log);
    ASSERT_EQ(log_lines.size(), c.extra.empty() ? 4u : 5u);
    EXPECT_EQ(std::vector<std::string>(log_lines.begin(), log_lines.begin() + 3),
              (std::vector<std::string>{c.extra.empty() ? "argc=3" : "argc=4", "[DJ505JC]", "[" + c.input + "]"}));
    if (!c.extra.empty()) {
        EXPECT_EQ(log_lines[4], "[" + c.extra + "]");
    }
    const std::string temp_name = log_lines[3].substr(1, log_lines[3].size() - 2);
    EXPECT_TRUE(is_temp_image_name(temp_name, prefix)) << temp_name;
    // From here on the temporary file is the input; the output name still
    // comes from the name typed.
    const std::string output = ascii_upper(before_last_dot(c.input)) + ".JPG";
    EXPECT_NE(r.out.find(input_line(temp_name, "") + size_line(24, 18) + output_line(output)), std::string::npos)
        << show(r.out);
    const fs::path temp_path = temp_name.front() == '/' ? fs::path(temp_name) : dir.path() / temp_name;
    const fs::path run_dir = temp_path.parent_path();
    EXPECT_FALSE(fs::exists(run_dir)) << run_dir;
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
                      LaunchCase{"TmpEndingInBackslash", "PIC.P2", "P2DEC.EXE", "t\\", "-H"},
                      // TMPDIR when TMP is unset or empty; TMP when both are set.
                      LaunchCase{"TmpdirWithoutTmp", "PHOTO.tif", "TIF_PLUG.EXE", std::nullopt, "L", "tdir"},
                      LaunchCase{"TmpdirWhenTmpEmpty", "IMAGE.bmp", "BMP_PLUG.EXE", "", "", "tdir/"},
                      LaunchCase{"TmpBeforeTmpdir", "PIC.p2", "P2DEC.EXE", "tmp", "-H", "tdir"},
                      LaunchCase{"EmptyTmpdir", "IMAGE.bmp", "BMP_PLUG.EXE", std::nullopt, "", ""}),
    [](const auto& info) { return info.param.label; });

// Where a converter is looked for: beside the running zr first, then in
// PATH's directories, where an empty entry or "." is the current directory
// and a relative entry is relative to it; the current directory is not
// searched otherwise.
enum class Place { here, beside, path_dir };

struct LookupCase {
    std::string label;
    std::vector<Place> installed;
    std::optional<std::string> path;  // "@" stands for the PATH directory; nullopt: PATH unset
    std::optional<Place> runs;        // nullopt: none is found
};

void PrintTo(const LookupCase& c, std::ostream* os) { *os << c.label; }

class ConverterLookup : public ::testing::TestWithParam<LookupCase> {};

TEST_P(ConverterLookup, RunsTheOneFoundFirst) {
    TempDir dir;
    const auto& c = GetParam();
    const std::map<Place, fs::path> where = {
        {Place::here, dir.path()}, {Place::beside, dir / "zrbin"}, {Place::path_dir, dir / "bin"}};
    const fs::path exe = copy_zr_to(dir / "zrbin");
    for (const Place p : c.installed)
        install_plugin(where.at(p), {"TIF_PLUG.EXE", djp_bytes(gradient(8, 8)), 0, ""}, where.at(p) / "plugin.log");
    fs::create_directories(dir / "bin");
    write_text(dir / "A.TIF", "x");
    RunOptions opts = zr_options(dir);
    opts.env["PATH"] = std::nullopt;
    if (c.path) {
        std::string path = *c.path;
        if (const auto at = path.find('@'); at != std::string::npos) path.replace(at, 1, (dir / "bin").string());
        opts.env["PATH"] = path;
    }
    const RunResult r = run_program(exe.string(), {"A.TIF"}, opts);
    for (const Place p : c.installed) {
        EXPECT_EQ(plugin_log(where.at(p) / "plugin.log").empty(), c.runs != p) << where.at(p);
    }
    if (c.runs) {
        EXPECT_EQ(r.exit_code, 0) << show(r.out);
        EXPECT_TRUE(fs::exists(dir / "A.JPG"));
    } else {
        EXPECT_EQ(show(r.out), show(banner() + sjis("指定プラグインが起動できません\n")));
        EXPECT_EQ(r.exit_code, 1);
    }
}

INSTANTIATE_TEST_SUITE_P(
    Places, ConverterLookup,
    ::testing::Values(
        LookupCase{"CurrentDirectoryIsNotSearched", {Place::here}, "@", std::nullopt},
        LookupCase{"PathBeforeCurrentDirectory", {Place::here, Place::path_dir}, "@", Place::path_dir},
        LookupCase{"NoPathNoCurrentDirectory", {Place::here}, std::nullopt, std::nullopt},
        LookupCase{"DotIsTheCurrentDirectory", {Place::here}, "@:.", Place::here},
        LookupCase{"EmptyEntryIsTheCurrentDirectory", {Place::here}, "@::/nowhere", Place::here},
        LookupCase{"EmptyPathIsOneEmptyEntry", {Place::here}, "", Place::here},
        LookupCase{"RelativeEntry", {Place::path_dir}, "/nowhere:bin", Place::path_dir},
        LookupCase{"BesideZrWithoutPath", {Place::beside}, std::nullopt, Place::beside},
        LookupCase{"BesideZrBeforePath", {Place::beside, Place::path_dir, Place::here}, ".:@", Place::beside}),
    [](const auto& info) { return info.param.label; });

// The install puts the converters beside zr, and so does the build: the
// built zr converts a bitmap with no PATH at all.
TEST(ConverterLookup, BuiltConvertersBesideTheBuiltZr) {
    TempDir dir;
    const Image img = gradient(40, 30);
    write_file(dir / "photo.bmp", bmp_bytes(img));
    RunOptions opts = zr_options(dir);
    opts.env["PATH"] = std::nullopt;
    const RunResult r = run_program(built_zr_exe(), {"photo.bmp"}, opts);
    ASSERT_EQ(r.exit_code, 0) << show(r.out);
    const Decoded d = decode_jpeg(read_file(dir / "PHOTO.JPG"));
    ASSERT_TRUE(d.ok) << d.error;
    EXPECT_GT(psnr(d.pixels, img.rgb), 30.0);
    EXPECT_EQ(list_dir(dir.path()), (std::set<std::string>{"photo.bmp", "PHOTO.JPG"}));
}

// The run's directory cannot be made: the system's reason, before the
// input is announced and before any converter starts. A name too long
// (the whole temporary path counts) is refused before anything is made.
TEST(TemporaryDirectory, FaultsStopTheRunBeforeTheConverter) {
    struct Case {
        std::string label;
        std::string tmp;  // relative to the test directory
        std::string out;
        std::string err;
    };
    const std::vector<Case> cases = {
        {"Missing", "gone", banner() + "\n", disk_error_text("No such file or directory")},
        {"TooLong", "", banner() + error_line("ﾌｧｲﾙ名が長すぎます"), bell_text},
    };
    for (const Case& c : cases) {
        TempDir dir;
        const fs::path log = dir / "plugin.log";
        install_plugin(dir / "bin", {"TIF_PLUG.EXE", djp_bytes(gradient(8, 8)), 0, ""}, log);
        write_text(dir / "A.TIF", "x");
        // 4080 bytes of TMP take the temporary path past 4095 bytes only
        // with the run's own directory in it.
        const std::string tmp = c.tmp.empty() ? std::string(4080 - dir.path().string().size() - 1, 'x') : c.tmp;
        const RunResult r = run_zr(dir, {"A.TIF"}, {{"PATH", (dir / "bin").string()}, {"TMP", (dir.path() / tmp).string()}});
        EXPECT_EQ(show(r.out), show(c.out)) << c.label;
        EXPECT_EQ(show(r.err), show(c.err)) << c.label;
        EXPECT_EQ(r.exit_code, 1) << c.label;
        EXPECT_TRUE(plugin_log(log).empty()) << c.label;
        EXPECT_EQ(list_dir(dir.path()), (std::set<std::string>{"A.TIF", "bin"})) << c.label;
    }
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
// output file, and no temporary file, whatever the converter left.
TEST(PluginFailure, ReportedAndCleanedUp) {
    struct Case {
        std::string label;
        std::optional<FakePlugin> plugin;  // nullopt: not installed
        bool executable;
    };
    const Bytes djp = djp_bytes(gradient(8, 8));
    const std::vector<Case> cases = {
        {"ExitCode3", FakePlugin{"TIF_PLUG.EXE", djp, 3, ""}, true},
        {"KilledBySignal", FakePlugin{"TIF_PLUG.EXE", djp, 0, "kill -KILL $$"}, true},
        {"Missing", std::nullopt, true},
        {"NotExecutable", FakePlugin{"TIF_PLUG.EXE", djp, 0, ""}, false},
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
        std::set<std::string> left = list_dir(dir.path());
        left.erase("plugin.log");
        EXPECT_EQ(left, (std::set<std::string>{"A.TIF", "bin"})) << c.label;
    }
}

// A FIFO that nobody writes, or a directory, named like a converter's input:
// zr refuses it as it refuses such a raw input, before any directory is made
// or any converter starts. Waiting on the FIFO would meet the deadline.
TEST(PluginFailure, InputThatIsNotARegularFileIsRefusedBeforeTheConverter) {
    for (const std::string input : {"P.bmp", "P.tif", "P.png", "P.ppm"}) {
        for (const bool fifo : {true, false}) {
            const std::string label = input + (fifo ? " FIFO" : " directory");
            TempDir dir;
            const fs::path log = dir / "plugin.log";
            for (const std::string program : {"BMP_PLUG.EXE", "TIF_PLUG.EXE", "PNG_PLUG.EXE", "PNM_PLUG.EXE"})
                install_plugin(dir / "bin", {program, djp_bytes(gradient(8, 8)), 0, ""}, log);
            if (fifo) {
                ASSERT_EQ(mkfifo((dir / input).c_str(), 0644), 0) << label;
            } else {
                fs::create_directory(dir / input);
            }
            RunOptions opts = zr_options(dir, {{"PATH", (dir / "bin").string()}});
            opts.timeout_seconds = 20;
            const RunResult r = run_program(zr_exe(), {input}, opts);
            EXPECT_FALSE(r.timed_out) << label;
            EXPECT_EQ(show(r.out), show(banner() + "\n")) << label;
            EXPECT_EQ(show(r.err), show(disk_error_text(fifo ? "Invalid argument" : "Is a directory"))) << label;
            EXPECT_EQ(r.exit_code, 1) << label;
            EXPECT_TRUE(plugin_log(log).empty()) << label;
            EXPECT_EQ(list_dir(dir.path()), (std::set<std::string>{input, "bin"})) << label;
        }
    }
}

// An input the user may not read is a regular file all the same: the
// converter runs and reports it. Run as nobody, for whom the mode counts.
TEST(PluginFailure, UnreadableInputIsLeftToTheConverter) {
    TempDir dir;
    fs::permissions(dir.path(), fs::perms::all);
    const fs::path log = dir / "plugin.log";
    install_plugin(dir / "bin", {"BMP_PLUG.EXE", djp_bytes(gradient(8, 8)), 3, ""}, log);
    write_text(dir / "A.BMP", "x");
    fs::permissions(dir / "A.BMP", fs::perms::none);
    RunOptions opts = zr_options(dir, {{"PATH", (dir / "bin").string()}});
    opts.as_nobody = true;
    const RunResult r = run_program(zr_exe(), {"A.BMP"}, opts);
    EXPECT_EQ(show(r.out), show(banner() + sjis("指定プラグインが起動できません\n")));
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(r.exit_code, 1);
    EXPECT_FALSE(plugin_log(log).empty());
}

TEST(PluginFailure, UnusableDjpIsRefusedAndRemoved) {
    TempDir dir;
    install_plugin(dir / "bin", {"BMP_PLUG.EXE", djp_bytes(gradient(8, 8), 8), 0, ""}, dir / "plugin.log");
    write_text(dir / "A.BMP", "x");
    const RunResult r = run_zr(dir, {"A.BMP"}, {{"PATH", (dir / "bin").string()}});
    const std::string temp_name = announced_input(r.out);
    EXPECT_TRUE(is_temp_image_name(temp_name, "")) << show(r.out);
    EXPECT_EQ(show(r.out), show(banner() + input_line(temp_name, "") + error_line("エンコード対象外ファイル")));
    EXPECT_EQ(show(r.err), show(bell_text));
    EXPECT_EQ(r.exit_code, 1);
    EXPECT_EQ(list_dir(dir.path()), (std::set<std::string>{"A.BMP", "bin", "plugin.log"}));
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
    const std::string temp_name = announced_input(r.out);
    EXPECT_TRUE(is_temp_image_name(temp_name, "")) << show(r.out);
    EXPECT_EQ(show(r.out), show(banner() + input_line(temp_name, "") + size_line(8, 8) + output_line("A.BMP") +
                                error_line("出力ﾌｧｲﾙが入力ﾌｧｲﾙと同じです")));
    EXPECT_EQ(r.exit_code, 1);
    EXPECT_EQ(read_file(dir / "A.BMP"), Bytes(bitmap.begin(), bitmap.end()));
    EXPECT_EQ(list_dir(dir.path()), (std::set<std::string>{"A.BMP", "bin", "plugin.log"}));
}

// A converter that has started a child of its own, in a run of zr on PATH's
// fake TIF_PLUG.EXE; the converter's pids and signal log are in dir.
struct SpawningScene {
    TempDir dir;
    explicit SpawningScene(const std::string& then = "") {
        install_plugin(dir / "bin", {"TIF_PLUG.EXE", djp_bytes(gradient(8, 8)), 0, spawning_converter(then)},
                       dir / "plugin.log");
        write_text(dir / "A.TIF", "x");
    }
    RunOptions options(bool terminal) const {
        RunOptions opts = zr_options(dir, {{"PATH", (dir / "bin").string()}});
        opts.terminal = terminal;
        opts.timeout_seconds = 30;
        return opts;
    }
    bool ready(Child& child) const {
        return child.wait_until([&] { return fs::exists(dir / "ready"); });
    }
    std::string seen() const { return fs::exists(dir / "seen") ? read_text(dir / "seen") : ""; }
    // Both processes are gone soon after zr, however zr ended. Looked at
    // before the run is finished, whose clean-up would kill what is left in
    // zr's own process group.
    void expect_all_gone(Child& child, const std::string& label) const {
        child.wait_until([] { return false; });
        EXPECT_TRUE(ends_within(logged_pid(dir / "conv.pid"), std::chrono::seconds(5))) << label << ": the converter";
        EXPECT_TRUE(ends_within(logged_pid(dir / "child.pid"), std::chrono::seconds(5)))
            << label << ": the converter's child";
    }
};

// The user's abort during a conversion ends the converter with everything
// it started. Ctrl-C on the terminal reaches zr alone (the converter is not
// in the foreground job), which passes SIGTERM on; so does a SIGINT sent to
// zr. The run ends as after ESC.
TEST(AbortDuringTheConversion, EndsTheConverterAndItsChildren) {
    for (const bool terminal : {true, false}) {
        const std::string label = terminal ? "Ctrl-C on the terminal" : "SIGINT to zr";
        const SpawningScene scene;
        Child child(zr_exe(), {"A.TIF"}, scene.options(terminal));
        ASSERT_TRUE(scene.ready(child)) << label;
        if (terminal) {
            child.type("\x03");
        } else {
            child.send(SIGINT);
        }
        scene.expect_all_gone(child, label);
        const RunResult r = child.finish();
        EXPECT_FALSE(r.timed_out) << label;
        EXPECT_EQ(r.exit_code, 255) << label << show(r.out);
        EXPECT_EQ(scene.seen(), "TERM\n") << label;
        std::set<std::string> left = list_dir(scene.dir.path());
        for (const std::string mark : {"plugin.log", "conv.pid", "child.pid", "ready", "seen"}) left.erase(mark);
        EXPECT_EQ(left, (std::set<std::string>{"A.TIF", "bin"})) << label;
    }
}

// A converter that ignores SIGTERM and interrupts zr twice: the second
// interrupt's handler kills the converter's whole group before zr ends.
TEST(AbortDuringTheConversion, SecondInterruptKillsTheConverterAndItsChildren) {
    const SpawningScene scene("trap '' TERM; kill -INT $PPID; /bin/sleep 0.3; kill -INT $PPID");
    Child child(zr_exe(), {"A.TIF"}, scene.options(false));
    ASSERT_TRUE(scene.ready(child));
    scene.expect_all_gone(child, "");
    const RunResult r = child.finish();
    EXPECT_EQ(r.signal, SIGINT) << "exit " << r.exit_code;
}

// zr killed outright: the converter dies with it, and so does its child.
TEST(KilledDuringTheConversion, TheConverterAndItsChildDieWithZr) {
    const SpawningScene scene;
    Child child(zr_exe(), {"A.TIF"}, scene.options(false));
    ASSERT_TRUE(scene.ready(child));
    child.send(SIGKILL);
    scene.expect_all_gone(child, "");
    const RunResult r = child.finish();
    EXPECT_EQ(r.signal, SIGKILL);
    EXPECT_EQ(scene.seen(), "");
}

// The private directory of a run killed during its conversion stays, with
// the converted file; the next run that makes its own directory in the same
// place removes it. The directory of a run still going, and the user's
// directories that merely look alike, stay.
TEST(KilledDuringTheConversion, NextRunRemovesItsDirectoryAndNothingElse) {
    TempDir dir;
    const fs::path tmp = dir / "tmp";
    fs::create_directories(tmp);
    const fs::path bin = dir / "bin";
    install_plugin(bin, {"TIF_PLUG.EXE", djp_bytes(gradient(8, 8)), 0, "echo $$ > conv.pid; : > ready; exec /bin/sleep 60"},
                   dir / "tif.log");
    install_plugin(bin, {"BMP_PLUG.EXE", djp_bytes(gradient(8, 8)), 0, ""}, dir / "bmp.log");
    // Each run in a directory of its own, all with the same TMP.
    const auto start = [&](const std::string& cwd, const std::string& input) {
        fs::create_directories(dir / cwd);
        write_text(dir / cwd / input, "x");
        RunOptions opts = zr_options(dir, {{"PATH", bin.string()}, {"TMP", tmp.string()}});
        opts.cwd = dir / cwd;
        opts.timeout_seconds = 30;
        return std::make_unique<Child>(zr_exe(), std::vector<std::string>{input}, opts);
    };
    const auto ready = [&](Child& child, const std::string& cwd) {
        return child.wait_until([&] { return fs::exists(dir / cwd / "ready"); });
    };

    auto killed = start("killed", "A.TIF");
    ASSERT_TRUE(ready(*killed, "killed"));
    killed->send(SIGKILL);
    killed->wait_until([] { return false; });
    ASSERT_TRUE(ends_within(logged_pid(dir / "killed" / "conv.pid"), std::chrono::seconds(5)));
    killed->finish();
    const std::set<std::string> left = list_dir(tmp);
    ASSERT_EQ(left.size(), 1u);
    const std::string killed_dir = *left.begin();

    auto going = start("going", "A.TIF");
    ASSERT_TRUE(ready(*going, "going"));
    std::set<std::string> going_dirs = list_dir(tmp);
    going_dirs.erase(killed_dir);
    ASSERT_EQ(going_dirs.size(), 1u);
    const std::string going_dir = *going_dirs.begin();

    // The user's own: names that are not a run's, a run's name without the
    // lock file, and a link to a directory that looks stale.
    for (const std::string look_alike : {"zr-1.0", "zr-ABCDEFG", "zr-NoLock"}) {
        fs::create_directory(tmp / look_alike);
        write_text(tmp / look_alike / "zr.lock", "");
    }
    fs::remove(tmp / "zr-NoLock" / "zr.lock");
    fs::create_directory(dir / "elsewhere");
    write_text(dir / "elsewhere" / "zr.lock", "");
    fs::create_directory_symlink(dir / "elsewhere", tmp / "zr-Linked");

    const RunResult next = start("next", "B.BMP")->finish();
    EXPECT_EQ(next.exit_code, 0) << show(next.out);
    EXPECT_EQ(list_dir(tmp), (std::set<std::string>{going_dir, "zr-1.0", "zr-ABCDEFG", "zr-NoLock", "zr-Linked"}));
    EXPECT_EQ(list_dir(tmp / "zr-1.0"), std::set<std::string>{"zr.lock"});
    EXPECT_EQ(list_dir(dir / "elsewhere"), std::set<std::string>{"zr.lock"});

    going->send(SIGINT);
    const RunResult stopped = going->finish();
    EXPECT_EQ(stopped.exit_code, 255);
    EXPECT_EQ(list_dir(tmp), (std::set<std::string>{"zr-1.0", "zr-ABCDEFG", "zr-NoLock", "zr-Linked"}));
}

}  // namespace
}  // namespace zr::e2e
