// An interrupt that arrives while the scan runs, on one thread and on
// several: the next ESC poll sees it, so the run ends as after ESC, at the
// start of an MCU row, after that row's predecessors' marks and before its
// own — never half-way through a row, never with an error line.
#include <gtest/gtest.h>

#include <signal.h>

#include "console_text.h"
#include "harness.h"
#include "images.h"

namespace zr::e2e {
namespace {

// Runs zr in dir with standard output and error on pipes, and sends `sig`
// once standard output holds `trigger`.
RunResult run_and_interrupt(const TempDir& dir, const std::vector<std::string>& args, const std::string& threads,
                            const std::string& trigger, int sig) {
    Child child(zr_exe(), args, zr_options(dir, {{"ZR_THREADS", threads}}));
    if (child.wait_for(trigger)) child.send(sig);
    return child.finish();
}

// The marks a scale can show before a poll: k of them, k = 0..20.
bool is_scale_then_abort(const std::string& text) {
    const std::string begin = scale_begin();
    const std::string end = "\n" + deleted_text;
    if (text.size() < begin.size() + end.size()) return false;
    if (text.compare(0, begin.size(), begin) != 0) return false;
    if (text.compare(text.size() - end.size(), end.size(), end) != 0) return false;
    const std::string middle = text.substr(begin.size(), text.size() - begin.size() - end.size());
    for (int k = 0; k <= 20; ++k) {
        if (middle == marks(k)) return true;
    }
    return false;
}

TEST(InterruptDuringTheScan, EndsLikeEscAtAnMcuRowWhateverTheThreadCount) {
    TempDir dir;
    // Slow enough to code that the signal lands mid-scan.
    Image noise;
    noise.width = 3000;
    noise.height = 2000;
    noise.rgb.resize(3000u * 2000u * 3u);
    uint32_t state = 1;
    for (uint8_t& b : noise.rgb) {
        state = state * 1664525u + 1013904223u;
        b = static_cast<uint8_t>(state >> 24);
    }
    write_rgb_input(dir.path(), "A", noise);
    const std::string announce = output_line("A.JPG");
    for (const std::string threads : {"1", "8"}) {
        for (const int sig : {SIGINT, SIGTERM}) {
            SCOPED_TRACE("ZR_THREADS=" + threads + " signal " + std::to_string(sig));
            const RunResult r = run_and_interrupt(dir, {"-q100", "-s1", "A"}, threads, announce + scale_begin(), sig);
            ASSERT_EQ(r.exit_code, 255) << show(r.out);
            const auto at = r.out.find(announce);
            ASSERT_NE(at, std::string::npos);
            EXPECT_TRUE(is_scale_then_abort(r.out.substr(at + announce.size()))) << show(r.out);
            EXPECT_EQ(r.err, "");
            EXPECT_EQ(list_dir(dir.path()), (std::set<std::string>{"A.RGB", "A.IPR"}));
        }
    }
}

}  // namespace
}  // namespace zr::e2e
