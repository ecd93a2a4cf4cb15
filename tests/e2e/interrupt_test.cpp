// An interrupt that arrives while the scan runs, on one thread and on
// several: the next ESC poll sees it, so the run ends as after ESC, at the
// start of an MCU row, after that row's predecessors' marks and before its
// own — never half-way through a row, never with an error line.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <stdexcept>

#include "console_text.h"
#include "harness.h"
#include "images.h"

namespace zr::e2e {
namespace {

// Runs zr in dir with standard output and error on pipes, and sends `sig`
// once standard output holds `trigger`.
RunResult run_and_interrupt(const TempDir& dir, const std::vector<std::string>& args, const std::string& threads,
                            const std::string& trigger, int sig) {
    const fs::path empty_bin = dir / ".empty_bin";
    fs::create_directories(empty_bin);
    std::string path_var = "PATH=" + empty_bin.string();
    std::string threads_var = "ZR_THREADS=" + threads;
    char* envp[] = {path_var.data(), threads_var.data(), nullptr};
    std::string exe = zr_exe();
    std::vector<std::string> arg_copy = args;
    std::vector<char*> argv = {exe.data()};
    for (auto& a : arg_copy) argv.push_back(a.data());
    argv.push_back(nullptr);
    int out_pipe[2];
    int err_pipe[2];
    if (pipe(out_pipe) != 0 || pipe(err_pipe) != 0) throw std::runtime_error("pipe failed");
    const std::string cwd = dir.path().string();
    const pid_t pid = fork();
    if (pid == 0) {
        setsid();
        const int null_in = open("/dev/null", O_RDONLY);
        dup2(null_in, 0);
        dup2(out_pipe[1], 1);
        dup2(err_pipe[1], 2);
        close(out_pipe[0]);
        close(err_pipe[0]);
        if (chdir(cwd.c_str()) != 0) _exit(126);
        execve(argv[0], argv.data(), envp);
        _exit(127);
    }
    close(out_pipe[1]);
    close(err_pipe[1]);
    RunResult result;
    bool sent = false;
    bool out_open = true;
    bool err_open = true;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(120);
    while ((out_open || err_open) && std::chrono::steady_clock::now() < deadline) {
        pollfd fds[2] = {{out_open ? out_pipe[0] : -1, POLLIN, 0}, {err_open ? err_pipe[0] : -1, POLLIN, 0}};
        poll(fds, 2, 100);
        char buf[4096];
        for (int i = 0; i < 2; ++i) {
            if ((fds[i].revents & (POLLIN | POLLHUP | POLLERR)) == 0) continue;
            const ssize_t n = read(fds[i].fd, buf, sizeof buf);
            if (n <= 0) {
                (i == 0 ? out_open : err_open) = false;
            } else {
                (i == 0 ? result.out : result.err).append(buf, static_cast<std::size_t>(n));
            }
        }
        if (!sent && result.out.find(trigger) != std::string::npos) {
            kill(pid, sig);
            sent = true;
        }
    }
    close(out_pipe[0]);
    close(err_pipe[0]);
    int status = 0;
    waitpid(pid, &status, 0);
    if (WIFEXITED(status)) result.exit_code = WEXITSTATUS(status);
    if (WIFSIGNALED(status)) result.signal = WTERMSIG(status);
    return result;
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
