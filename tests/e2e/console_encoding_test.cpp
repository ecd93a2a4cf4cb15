// The console's character set: UTF-8 texts on a terminal whose locale uses
// UTF-8, with the names the user typed passed through as they are; the
// Shift-JIS bytes on a pipe and under any other locale.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <sys/ioctl.h>
#include <sys/wait.h>
#include <unistd.h>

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
    int master = -1;
    int slave = -1;
    if (openpty(&master, &slave, nullptr, nullptr, nullptr) != 0) throw std::runtime_error("openpty failed");
    std::string exe = zr_exe();
    std::vector<std::string> arg_copy = args;
    std::vector<char*> argv = {exe.data()};
    for (auto& a : arg_copy) argv.push_back(a.data());
    argv.push_back(nullptr);
    std::string path_var = "PATH=/nonexistent";
    std::string lang_var = "LANG=" + lang;
    char* envp[] = {path_var.data(), lang_var.data(), nullptr};
    const std::string cwd = dir.path().string();
    const pid_t pid = fork();
    if (pid == 0) {
        close(master);
        setsid();
        ioctl(slave, TIOCSCTTY, 0);
        for (int fd = 0; fd < 3; ++fd) dup2(slave, fd);
        if (slave > 2) close(slave);
        if (chdir(cwd.c_str()) != 0) _exit(126);
        execve(argv[0], argv.data(), envp);
        _exit(127);
    }
    close(slave);
    TerminalRun result;
    std::string raw;
    for (;;) {
        pollfd p{master, POLLIN, 0};
        if (poll(&p, 1, 20000) <= 0) break;
        char buffer[4096];
        const ssize_t n = read(master, buffer, sizeof buffer);
        if (n <= 0) break;  // EIO once the terminal's last writer has gone
        raw.append(buffer, static_cast<std::size_t>(n));
    }
    close(master);
    int status = 0;
    waitpid(pid, &status, 0);
    if (WIFEXITED(status)) result.exit_code = WEXITSTATUS(status);
    for (char c : raw) {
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
