// Interrupt signals end to end: at a run's start, during the encode, while a converter runs
// (passed on to it, and a converter that will not stop), two at once, and
// while the output's open blocks. Every way out leaves an earlier output
// file as it was and no temporary file behind.
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/stat.h>

#include <chrono>
#include <thread>

#include "console_text.h"
#include "fake_plugin.h"
#include "harness.h"
#include "images.h"
#include "scenes.h"

namespace zr::e2e {
namespace {

struct Interrupt {
    std::string name;  // as kill(1) spells it
    int number;
};

const std::vector<Interrupt> interrupts = {{"INT", SIGINT}, {"TERM", SIGTERM}, {"HUP", SIGHUP}};

TEST(SignalDuringTheEncode, AbortsLikeEsc) {
    for (const Interrupt& sig : interrupts) {
        TempDir dir;
        write_slow_input(dir.path());
        const Bytes earlier = write_earlier_output(dir / "A.JPG");
        const auto child = start_slow_encode(zr_options(dir));
        ASSERT_TRUE(child) << sig.name;
        child->send(sig.number);
        const RunResult r = child->finish();
        EXPECT_EQ(r.exit_code, 255) << sig.name;
        EXPECT_TRUE(r.out.ends_with("\n" + deleted_text)) << sig.name << show(r.out.substr(r.out.size() - 40));
        EXPECT_EQ(r.err, "") << sig.name;
        EXPECT_TRUE(holds(dir / "A.JPG", earlier)) << sig.name;
        EXPECT_EQ(leftovers(dir.path()), std::vector<std::string>{}) << sig.name;
    }
}

// Interrupts at a run's start, on a terminal: sent the moment the process
// exists and then a little later each time, so that they land before the
// program is loaded, while it is, and in its first steps. One that comes
// before zr's own code runs ends the process by the signal; any later one
// is the abort. Either way the terminal is left as it was.
TEST(SignalAtTheStart, IsTheAbortOrComesBeforeZrRuns) {
    TempDir dir;
    write_slow_input(dir.path());  // no run ends before its signal
    RunOptions opts = zr_options(dir);
    opts.terminal = true;
    for (int i = 0; i < 60; ++i) {
        const Interrupt& sig = interrupts[static_cast<std::size_t>(i) % interrupts.size()];
        SCOPED_TRACE(sig.name + ", try " + std::to_string(i));
        Child child(zr_exe(), slow_args, opts);
        std::this_thread::sleep_for(std::chrono::microseconds(100 * i));
        child.send(sig.number);
        const RunResult r = child.finish();
        EXPECT_TRUE(r.exit_code == 255 || (r.exit_code == -1 && r.signal == sig.number))
            << "exit " << r.exit_code << ", signal " << r.signal << show(r.out);
        EXPECT_TRUE(same_mode(r.mode_after, r.mode_before));
        EXPECT_FALSE(fs::exists(dir / "A.JPG"));
    }
}

// A signal that comes just after the run has taken the terminal's keys (the
// preloaded library raises it then) is the abort, and the mode comes back.
TEST(SignalAtTheStart, RightAfterTheKeysAreTakenIsTheAbort) {
    for (const Interrupt& sig : interrupts) {
        TempDir dir;
        write_rgb_input(dir.path(), "A", gradient(32, 40));
        RunOptions opts = zr_options(dir, {{"LD_PRELOAD", ZR_RAISE_PRELOAD}, {"ZR_TEST_RAISE", std::to_string(sig.number)}});
        // Loaded ahead of the sanitizer's runtime, which checks that it comes first.
        if (test::built_with_address_sanitizer) opts.env["ASAN_OPTIONS"] = "verify_asan_link_order=0";
        opts.terminal = true;
        const RunResult r = run_program(zr_exe(), {"A"}, opts);
        EXPECT_EQ(r.exit_code, 255) << sig.name << ": signal " << r.signal << show(r.out);
        EXPECT_TRUE(r.out.ends_with(output_line("A.JPG"))) << sig.name << show(r.out);
        EXPECT_TRUE(same_mode(r.mode_after, r.mode_before)) << sig.name;
        EXPECT_FALSE(fs::exists(dir / "A.JPG")) << sig.name;
    }
}

// A directory for TMP and a converter (TIF_PLUG.EXE on PATH) that copies
// the .DJP the test wrote as the "TIFF" and then runs more_commands.
struct ConverterScene {
    TempDir dir;
    fs::path tmp = dir / "tmp";
    fs::path log = dir / "plugin.log";
    Bytes earlier;

    explicit ConverterScene(const std::string& more_commands) {
        fs::create_directories(tmp);
        install_plugin(dir / "bin", {"TIF_PLUG.EXE", djp_bytes(gradient(32, 40)), 0, more_commands}, log);
        write_text(dir / "A.TIF", "x");
        earlier = write_earlier_output(dir / "A.JPG");
    }
    RunOptions options() const {
        return zr_options(dir, {{"PATH", (dir / "bin").string()}, {"TMP", tmp.string()}});
    }
    // Nothing left of the run: the earlier output intact, no temporary file.
    void expect_untouched(const std::string& label) const {
        EXPECT_FALSE(plugin_log(log).empty()) << label << ": the converter never ran";
        EXPECT_TRUE(holds(dir / "A.JPG", earlier)) << label;
        EXPECT_EQ(list_dir(tmp), std::set<std::string>{}) << label;
        EXPECT_EQ(leftovers(dir.path()), std::vector<std::string>{}) << label;
    }
};

// The converter sends the signal to zr itself, so it is sure to arrive while
// the converter runs; then the run ends before the output is opened.
TEST(SignalWhileTheConverterRuns, EndsTheRunBeforeTheOutputIsOpened) {
    for (const Interrupt& sig : interrupts) {
        const ConverterScene scene("kill -" + sig.name + " $PPID");
        const RunResult r = run_program(zr_exe(), {"A.TIF"}, scene.options());
        EXPECT_EQ(show(r.out), show(banner())) << sig.name;
        EXPECT_EQ(r.err, "") << sig.name;
        EXPECT_EQ(r.exit_code, 255) << sig.name;
        scene.expect_untouched(sig.name);
    }
}

// SIGTERM sent to zr alone, not to its process group: zr passes it on to
// the converter, and kills one that ignores it; either way the converter is
// gone when zr ends. The converter marks (in zr's directory) when it is
// ready to be signalled.
TEST(SignalWhileTheConverterRuns, StopsAConverterThatWouldRunOn) {
    for (const std::string ignore : {"", "trap '' TERM; "}) {
        const ConverterScene scene(ignore + ": > ready; exec /bin/sleep 60");
        RunOptions opts = scene.options();
        opts.timeout_seconds = 20;
        Child child(zr_exe(), {"A.TIF"}, opts);
        ASSERT_TRUE(child.wait_until([&] { return fs::exists(scene.dir / "ready"); })) << ignore;
        child.send(SIGTERM);
        const RunResult r = child.finish();
        EXPECT_FALSE(r.timed_out) << ignore;
        EXPECT_EQ(r.exit_code, 255) << ignore;
        EXPECT_EQ(r.strays, 0) << ignore << ": the converter outlived zr";
        EXPECT_EQ(show(r.out), show(banner())) << ignore;
        scene.expect_untouched(ignore);
    }
}

// A second interrupt ends zr by that signal, but only after the clean-up.
// Both are sent while zr is stopped, so that they arrive together.
TEST(DoubleInterrupt, DuringTheEncodeCleansUpAndRestoresTheTerminal) {
    TempDir dir;
    write_slow_input(dir.path());
    const Bytes earlier = write_earlier_output(dir / "A.JPG");
    RunOptions opts = zr_options(dir);
    opts.terminal = true;
    const auto child = start_slow_encode(opts);
    ASSERT_TRUE(child);
    child->send(SIGSTOP);
    child->send(SIGINT);
    child->send(SIGTERM);
    child->send(SIGCONT);
    const RunResult r = child->finish();
    EXPECT_TRUE(r.signal == SIGINT || r.signal == SIGTERM) << "exit " << r.exit_code << ", signal " << r.signal;
    EXPECT_TRUE(holds(dir / "A.JPG", earlier));
    EXPECT_EQ(leftovers(dir.path()), std::vector<std::string>{});
    EXPECT_TRUE(same_mode(r.mode_after, r.mode_before));
}

// The converter ignores the SIGTERM zr passes on and interrupts zr twice.
TEST(DoubleInterrupt, DuringTheConverterRemovesTheTemporaryFile) {
    const ConverterScene scene("trap '' TERM; kill -INT $PPID; /bin/sleep 0.3; kill -INT $PPID; exec /bin/sleep 10");
    const RunResult r = run_program(zr_exe(), {"A.TIF"}, scene.options());
    EXPECT_EQ(r.signal, SIGINT) << "exit " << r.exit_code;
    EXPECT_EQ(show(r.out), show(banner()));
    scene.expect_untouched("");
}

// Opening a FIFO nobody reads blocks; an interrupt then (or just before) is
// the abort, and the FIFO stays. On a terminal, so that the "Output File"
// line is on the screen before the open.
TEST(InterruptedOpen, OfAFifoOutputIsTheAbort) {
    TempDir dir;
    write_rgb_input(dir.path(), "A", gradient(16, 16));
    ASSERT_EQ(mkfifo((dir / "OUT.JPG").c_str(), 0644), 0);
    RunOptions opts = zr_options(dir);
    opts.terminal = true;
    opts.timeout_seconds = 20;
    Child child(zr_exe(), {"A", "OUT.JPG"}, opts);
    ASSERT_TRUE(child.wait_for(output_line("OUT.JPG")));
    child.send(SIGINT);
    const RunResult r = child.finish();
    EXPECT_FALSE(r.timed_out);
    EXPECT_EQ(r.exit_code, 255) << show(r.out);
    EXPECT_TRUE(fs::is_fifo(fs::symlink_status(dir / "OUT.JPG")));
    EXPECT_EQ(leftovers(dir.path()), std::vector<std::string>{});
}

}  // namespace
}  // namespace zr::e2e
