// The user abort end to end: ESC through a pipe on standard input at each
// place that polls, signals, and ESC and other keys typed on a terminal.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <chrono>

#include "console_text.h"
#include "fake_plugin.h"
#include "harness.h"
#include "images.h"

namespace zr::e2e {
namespace {

// What follows the "Output File" line.
std::string after_announcement(const std::string& out, const std::string& name) {
    const std::string announce = output_line(name);
    const auto at = out.find(announce);
    return at == std::string::npos ? "<no announcement>" : out.substr(at + announce.size());
}

struct EscCase {
    std::string label;
    int width;
    int height;
    std::vector<std::string> options;
    std::string keys;
    std::string progress;  // printed after "Output File" up to the deletion notice
};

void PrintTo(const EscCase& c, std::ostream* os) { *os << c.label; }

class EscapeThroughPipe : public ::testing::TestWithParam<EscCase> {};

TEST_P(EscapeThroughPipe, AbortsAtThePollThatReadsIt) {
    TempDir dir;
    const auto& c = GetParam();
    write_rgb_input(dir.path(), "A", gradient(c.width, c.height));
    std::vector<std::string> args = c.options;
    args.push_back("A");
    const RunResult r = run_zr(dir, args, {}, c.keys);
    EXPECT_EQ(show(after_announcement(r.out, "A.JPG")), show(c.progress + deleted_text));
    EXPECT_EQ(r.err, "");  // no error line, no bell
    EXPECT_EQ(r.exit_code, 255);
    EXPECT_EQ(list_dir(dir.path()), (std::set<std::string>{"A.RGB", "A.IPR"}));
}

// 40 rows: interval 2, five MCU rows of 8 pixel rows, so the first MCU row
// draws marks at ticks 1, 3, 5 and 7.
INSTANTIATE_TEST_SUITE_P(
    Places, EscapeThroughPipe,
    ::testing::Values(
        EscCase{"FirstPoll", 32, 40, {}, "\033", scale_begin() + "\n"},
        EscCase{"SecondPoll", 32, 40, {}, "x\033", scale_begin() + marks(4) + "\n"},
        // In a pipe every byte is a key: an arrow key's sequence starts with ESC.
        EscCase{"SequenceIsNotSpecialInAPipe", 32, 40, {}, "\033[A", scale_begin() + "\n"},
        EscCase{"CountingPass", 32, 40, {"-2"}, "x\033", "pass 1 " + scale_begin() + marks(4) + "\n"},
        EscCase{"CodingPass", 32, 40, {"-2"}, "xxxxx\033",
                "pass 1 " + pass_text(40, 1) + "\rpass 2 " + scale_begin() + "\n"},
        EscCase{"QuietMode", 32, 16, {"-s1"}, "x\033", ".\b \n"},
        // The thumbnail polls per input row and ends its line with one blank
        // per band and a carriage return.
        EscCase{"Thumbnail", 320, 40, {"-p"}, "\033",
                "Thumbnail size   : 32 x 4\nMake Thumbnail " + scale_begin() + "   \r"},
        EscCase{"ThumbnailSecondRow", 320, 40, {"-p"}, "x\033",
                "Thumbnail size   : 32 x 4\nMake Thumbnail " + scale_begin() + marks(1) + "   \r"}),
    [](const auto& info) { return info.param.label; });

TEST(EscapeThroughPipe, OtherKeysAreSwallowed) {
    TempDir dir;
    write_rgb_input(dir.path(), "A", gradient(32, 40));
    const RunResult r = run_zr(dir, {"-2", "-p", "A"}, {}, "abc\r\n \001\177");
    EXPECT_EQ(r.exit_code, 0) << show(r.out);
    EXPECT_TRUE(fs::exists(dir / "A.JPG"));
}

// A signal makes the next poll see ESC. The plug-in, a child of zr, sends it
// while zr waits for it, so the first poll of the scan aborts.
TEST(Signals, EndTheRunLikeEsc) {
    for (const std::string sig : {"INT", "TERM", "HUP"}) {
        TempDir dir;
        install_plugin(dir / "bin", {"TIF_PLUG.EXE", djp_bytes(gradient(32, 40)), 0, "kill -" + sig + " $PPID"},
                       dir / "plugin.log");
        write_text(dir / "A.TIF", "x");
        const RunResult r = run_zr(dir, {"A.TIF"}, {{"PATH", (dir / "bin").string()}});
        EXPECT_EQ(show(after_announcement(r.out, "A.JPG")), show(scale_begin() + "\n" + deleted_text)) << sig;
        EXPECT_EQ(r.err, "") << sig;
        EXPECT_EQ(r.exit_code, 255) << sig;
        EXPECT_FALSE(fs::exists(dir / "ZRENCIMG.DJP")) << sig;
        EXPECT_FALSE(fs::exists(dir / "A.JPG")) << sig;
    }
}

TEST(Signals, SecondSignalEndsAtOnce) {
    // The pause keeps the two signals from merging into one pending signal.
    TempDir dir;
    install_plugin(dir / "bin",
                   {"TIF_PLUG.EXE", djp_bytes(gradient(32, 40)), 0, "kill -INT $PPID; /bin/sleep 0.5; kill -INT $PPID; /bin/sleep 0.2"},
                   dir / "plugin.log");
    write_text(dir / "A.TIF", "x");
    const RunResult r = run_zr(dir, {"A.TIF"}, {{"PATH", (dir / "bin").string()}});
    EXPECT_NE(r.exit_code, 0);
    EXPECT_EQ(r.out.find("Output File"), std::string::npos) << show(r.out);
    EXPECT_FALSE(fs::exists(dir / "A.JPG"));
}

// zr on a terminal: the pty is its controlling terminal and its standard
// input, output and error. keys are typed once trigger has been printed.
struct TerminalRun {
    std::string screen;
    int exit_code = -1;
    termios before{};
    termios after{};
};

// With background set, zr runs in a process group of its own that is not the
// terminal's foreground group, as a shell job started with "&"; a run that
// the terminal stops (SIGTTIN, SIGTTOU) is killed and reported as exit 99.
TerminalRun run_on_terminal(const TempDir& dir, const std::vector<std::string>& args, const std::string& trigger,
                            const std::string& keys, bool background = false) {
    TerminalRun result;
    int master = -1;
    int slave = -1;
    if (openpty(&master, &slave, nullptr, nullptr, nullptr) != 0) throw std::runtime_error("openpty failed");
    tcgetattr(slave, &result.before);
    const fs::path empty_bin = dir / ".empty_bin";
    fs::create_directories(empty_bin);
    std::string path_var = "PATH=" + empty_bin.string();
    std::string exe = zr_exe();
    std::vector<std::string> arg_copy = args;
    std::vector<char*> argv = {exe.data()};
    for (auto& a : arg_copy) argv.push_back(a.data());
    argv.push_back(nullptr);
    char* envp[] = {path_var.data(), nullptr};
    const std::string cwd = dir.path().string();

    const pid_t pid = fork();
    if (pid == 0) {
        close(master);
        setsid();
        ioctl(slave, TIOCSCTTY, 0);
        dup2(slave, 0);
        dup2(slave, 1);
        dup2(slave, 2);
        if (slave > 2) close(slave);
        if (chdir(cwd.c_str()) != 0) _exit(126);
        if (background) {
            const pid_t job = fork();
            if (job == 0) {
                setpgid(0, 0);
                execve(argv[0], argv.data(), envp);
                _exit(127);
            }
            int job_status = 0;
            waitpid(job, &job_status, WUNTRACED);
            if (WIFSTOPPED(job_status)) {
                kill(job, SIGKILL);
                waitpid(job, &job_status, 0);
                _exit(99);
            }
            _exit(WIFEXITED(job_status) ? WEXITSTATUS(job_status) : 98);
        }
        execve(argv[0], argv.data(), envp);
        _exit(127);
    }
    // The slave stays open here too, so that its settings can be read after
    // the child is gone.
    fcntl(master, F_SETFL, fcntl(master, F_GETFL) | O_NONBLOCK);
    bool typed = keys.empty();
    int status = 0;
    bool exited = false;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(120);
    while (true) {
        pollfd p = {master, POLLIN, 0};
        poll(&p, 1, 20);
        char buf[4096];
        ssize_t n;
        while ((n = read(master, buf, sizeof buf)) > 0) result.screen.append(buf, static_cast<std::size_t>(n));
        if (!typed && result.screen.find(trigger) != std::string::npos) {
            if (write(master, keys.data(), keys.size()) != static_cast<ssize_t>(keys.size()))
                throw std::runtime_error("typing failed");
            typed = true;
        }
        if (exited) break;
        if (waitpid(pid, &status, WNOHANG) == pid) exited = true;  // one more read round
        if (std::chrono::steady_clock::now() > deadline) {
            kill(pid, SIGKILL);
            waitpid(pid, &status, 0);
            break;
        }
    }
    if (WIFEXITED(status)) result.exit_code = WEXITSTATUS(status);
    tcgetattr(slave, &result.after);
    close(master);
    close(slave);
    return result;
}

// An image that takes a while to encode twice, so that typing lands mid-run.
void write_big_input(const TempDir& dir) {
    Image img = gradient(3000, 3000);
    write_rgb_input(dir.path(), "A", img);
}

bool cooked(const termios& t) { return (t.c_lflag & ICANON) != 0 && (t.c_lflag & ECHO) != 0; }

TEST(Terminal, EscTypedDuringTheScanAborts) {
    TempDir dir;
    write_big_input(dir);
    const TerminalRun r = run_on_terminal(dir, {"-2", "A"}, "pass 1 ", "\033");
    ASSERT_TRUE(cooked(r.before));
    EXPECT_EQ(r.exit_code, 255) << show(r.screen);
    EXPECT_FALSE(fs::exists(dir / "A.JPG"));
    EXPECT_TRUE(cooked(r.after));
    EXPECT_EQ(r.screen.find("^["), std::string::npos) << "key echoed: " << show(r.screen);
}

TEST(Terminal, ArrowKeyIsNotEsc) {
    TempDir dir;
    write_big_input(dir);
    const TerminalRun r = run_on_terminal(dir, {"-2", "A"}, "pass 1 ", "\033[A");
    EXPECT_EQ(r.exit_code, 0) << show(r.screen);
    EXPECT_TRUE(fs::exists(dir / "A.JPG"));
    EXPECT_TRUE(cooked(r.after));
    EXPECT_EQ(r.screen.find("[A"), std::string::npos) << "key echoed: " << show(r.screen);
}

// A background job neither changes the terminal's mode nor reads its keys:
// either would have the terminal stop it.
TEST(Terminal, BackgroundJobRunsThroughWithoutTouchingTheTerminal) {
    TempDir dir;
    write_rgb_input(dir.path(), "A", gradient(400, 400));
    const TerminalRun r = run_on_terminal(dir, {"-2", "A"}, "pass 1 ", "\033", true);
    EXPECT_EQ(r.exit_code, 0) << show(r.screen);
    EXPECT_TRUE(fs::exists(dir / "A.JPG"));
    EXPECT_TRUE(cooked(r.after));
}

TEST(Terminal, ModeIsRestoredAfterAnError) {
    TempDir dir;
    write_rgb_input(dir.path(), "A", gradient(16, 16));
    const TerminalRun r = run_on_terminal(dir, {"-cmissing.txt", "A"}, "", "");
    EXPECT_EQ(r.exit_code, 1) << show(r.screen);
    EXPECT_TRUE(cooked(r.after));
}

}  // namespace
}  // namespace zr::e2e
