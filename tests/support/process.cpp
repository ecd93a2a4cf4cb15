// Child processes for the tests: fork and exec with the options of
// RunOptions, the pumping of their pipes or terminal, the deadline, and the
// collection of their end; and work run in a forked child of its own.
#include "support/process.h"

#include <fcntl.h>
#include <grp.h>
#include <poll.h>
#include <pty.h>
#include <pwd.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <sstream>
#include <stdexcept>

namespace zr::test {

namespace fs = std::filesystem;

namespace {

void set_nonblocking(int fd) { fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) | O_NONBLOCK); }

// Reads what fd holds now; false once it is closed.
bool drain(int fd, std::string& into) {
    char buf[65536];
    while (true) {
        const ssize_t n = read(fd, buf, sizeof buf);
        if (n > 0) {
            into.append(buf, static_cast<std::size_t>(n));
            continue;
        }
        if (n < 0 && errno == EINTR) continue;
        return n < 0 && errno == EAGAIN;
    }
}

void close_fd(int& fd) {
    if (fd >= 0) close(fd);
    fd = -1;
}

// Processes whose process group is pgid, other than pgid itself.
std::vector<pid_t> group_members(pid_t pgid) {
    std::vector<pid_t> members;
    std::error_code ec;
    for (const auto& entry : fs::directory_iterator("/proc", ec)) {
        const std::string name = entry.path().filename().string();
        if (name.empty() || name.find_first_not_of("0123456789") != std::string::npos) continue;
        // A process may end while it is looked at: its file then reads as nothing.
        const int fd = open((entry.path() / "stat").c_str(), O_RDONLY | O_CLOEXEC);
        if (fd < 0) continue;
        char buf[1024];
        const ssize_t n = read(fd, buf, sizeof buf - 1);
        close(fd);
        if (n <= 0) continue;
        const std::string stat(buf, static_cast<std::size_t>(n));
        const auto paren = stat.rfind(')');
        if (paren == std::string::npos) continue;
        std::istringstream fields(stat.substr(paren + 1));
        std::string state;
        long ppid = 0;
        long pgrp = 0;
        fields >> state >> ppid >> pgrp;
        const pid_t pid = static_cast<pid_t>(std::stol(name));
        if (pgrp == pgid && pid != pgid) members.push_back(pid);
    }
    return members;
}

}  // namespace

Child::Child(const std::string& program, const std::vector<std::string>& args, const RunOptions& opts) {
    Environment env = opts.env;
    const bool limit_address_space = opts.address_space_limit != 0 && !built_with_address_sanitizer;
    if (opts.address_space_limit != 0 && built_with_address_sanitizer) {
        std::optional<std::string>& asan = env["ASAN_OPTIONS"];
        asan = (asan ? *asan + ":" : std::string()) +
               "max_allocation_size_mb=" + std::to_string(opts.address_space_limit >> 20);
    }
    std::vector<std::string> env_strings;
    for (const auto& [key, value] : env) {
        if (value) env_strings.push_back(key + "=" + *value);
    }
    std::vector<char*> argv;
    std::string argv0 = opts.argv0.value_or(program);
    argv.push_back(argv0.data());
    std::vector<std::string> arg_copy = args;
    for (auto& a : arg_copy) argv.push_back(a.data());
    argv.push_back(nullptr);
    std::vector<char*> envp;
    for (auto& e : env_strings) envp.push_back(e.data());
    envp.push_back(nullptr);
    const std::string cwd = opts.cwd.string();
    const bool drop_root = opts.as_nobody && geteuid() == 0;

    int out_pipe[2] = {-1, -1};
    int err_pipe[2] = {-1, -1};
    if (opts.terminal) {
        if (openpty(&master_, &slave_, nullptr, nullptr, nullptr) != 0) throw std::runtime_error("openpty failed");
        termios mode{};
        tcgetattr(slave_, &mode);
        if (opts.raw_terminal) {
            cfmakeraw(&mode);
        } else {
            mode.c_oflag &= static_cast<tcflag_t>(~OPOST);
        }
        tcsetattr(slave_, TCSANOW, &mode);
        tcgetattr(slave_, &result_.mode_before);
        set_nonblocking(master_);
        if (!opts.typed_ahead.empty()) {
            type(opts.typed_ahead);
            // Let the line discipline take the keys before the child can
            // change the terminal's mode: a cooked terminal echoes them, a
            // raw one holds them as input waiting to be read.
            const auto taken = [&] {
                if (!opts.raw_terminal) return !result_.out.empty();
                int waiting = 0;
                return ioctl(slave_, FIONREAD, &waiting) == 0 &&
                       static_cast<std::size_t>(waiting) >= opts.typed_ahead.size();
            };
            const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(500);
            while (!taken() && std::chrono::steady_clock::now() < until) pump(10);
        }
    } else if (pipe(out_pipe) != 0 || pipe(err_pipe) != 0) {
        throw std::runtime_error("pipe failed");
    }
    int in_fd = -1;
    if (opts.stdin_bytes) {
        // Fill the pipe completely before the child starts, so that every
        // byte is already waiting at its first look.
        int in_pipe[2];
        if (pipe(in_pipe) != 0) throw std::runtime_error("pipe failed");
        const std::string& bytes = *opts.stdin_bytes;
        if (bytes.size() > 60000) throw std::runtime_error("stdin bytes exceed a pipe buffer");
        std::size_t done = 0;
        while (done < bytes.size()) {
            const ssize_t n = write(in_pipe[1], bytes.data() + done, bytes.size() - done);
            if (n <= 0) throw std::runtime_error("writing stdin failed");
            done += static_cast<std::size_t>(n);
        }
        close(in_pipe[1]);
        in_fd = in_pipe[0];
        stdin_fd_ = dup(in_fd);
    } else if (!opts.terminal || opts.null_stdin) {
        in_fd = open("/dev/null", O_RDONLY);
    }
    std::fflush(nullptr);

    pid_ = fork();
    if (pid_ < 0) throw std::runtime_error("fork failed");
    if (pid_ == 0) {
        setsid();
        if (opts.terminal) {
            if (opts.controlling_terminal) ioctl(slave_, TIOCSCTTY, 0);
            dup2(in_fd >= 0 ? in_fd : slave_, 0);
            dup2(slave_, 1);
            dup2(slave_, 2);
        } else {
            dup2(in_fd, 0);
            dup2(out_pipe[1], 1);
            dup2(err_pipe[1], 2);
        }
        closefrom(3);
        sigset_t none;
        sigemptyset(&none);
        sigprocmask(SIG_SETMASK, &none, nullptr);
        for (int sig : {SIGINT, SIGTERM, SIGHUP, SIGPIPE, SIGXFSZ, SIGTTIN, SIGTTOU, SIGCHLD}) signal(sig, SIG_DFL);
        if (!cwd.empty() && chdir(cwd.c_str()) != 0) _exit(126);
        for (const auto& [resource, value] : opts.limits) {
            const rlimit limit{value, value};
            if (setrlimit(resource, &limit) != 0) _exit(125);
        }
        if (limit_address_space) {
            const rlimit limit{opts.address_space_limit, opts.address_space_limit};
            if (setrlimit(RLIMIT_AS, &limit) != 0) _exit(125);
        }
        if (drop_root) {
            const passwd* nobody = getpwnam("nobody");
            if (nobody == nullptr || setgroups(0, nullptr) != 0 || setgid(nobody->pw_gid) != 0 ||
                setuid(nobody->pw_uid) != 0)
                _exit(124);
        }
        if (opts.background) {
            const pid_t job = fork();
            if (job == 0) {
                setpgid(0, 0);
                execve(program.c_str(), argv.data(), envp.data());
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
        execve(program.c_str(), argv.data(), envp.data());
        _exit(127);
    }
    if (in_fd >= 0) close(in_fd);
    if (!opts.terminal) {
        close(out_pipe[1]);
        close(err_pipe[1]);
        out_fd_ = out_pipe[0];
        err_fd_ = err_pipe[0];
        if (opts.stdout_closed) close_fd(out_fd_);
        if (out_fd_ >= 0) set_nonblocking(out_fd_);
        set_nonblocking(err_fd_);
    }
    // On a terminal the slave stays open here too, so that the screen can be
    // read and the settings checked after the child is gone.
    deadline_ = std::chrono::steady_clock::now() + std::chrono::seconds(opts.timeout_seconds);
}

Child::~Child() {
    if (!finished_ && pid_ > 0) {
        kill(-pid_, SIGKILL);
        while (waitpid(pid_, nullptr, 0) < 0 && errno == EINTR) {
        }
    }
    close_fd(out_fd_);
    close_fd(err_fd_);
    close_fd(master_);
    close_fd(slave_);
    close_fd(stdin_fd_);
}

void Child::pump(int timeout_ms) {
    pollfd fds[3] = {{out_fd_, POLLIN, 0}, {err_fd_, POLLIN, 0}, {master_, POLLIN, 0}};
    if (poll(fds, 3, timeout_ms) <= 0) return;
    if (out_fd_ >= 0 && fds[0].revents != 0 && !drain(out_fd_, result_.out)) close_fd(out_fd_);
    if (err_fd_ >= 0 && fds[1].revents != 0 && !drain(err_fd_, result_.err)) close_fd(err_fd_);
    if (master_ >= 0 && fds[2].revents != 0) drain(master_, result_.out);
}

// What the child wrote to the terminal may still be on its way to the
// master side; once no process holds the terminal open any more, the master
// reads all of it and then fails (EIO).
void Child::read_screen_to_end() {
    close_fd(slave_);
    const auto until = std::min(deadline_, std::chrono::steady_clock::now() + std::chrono::seconds(5));
    while (std::chrono::steady_clock::now() < until) {
        pollfd p{master_, POLLIN, 0};
        poll(&p, 1, 10);
        char buf[65536];
        const ssize_t n = read(master_, buf, sizeof buf);
        if (n > 0) {
            result_.out.append(buf, static_cast<std::size_t>(n));
        } else if (n == 0 || (errno != EAGAIN && errno != EINTR)) {
            break;
        }
    }
}

bool Child::ended() {
    siginfo_t info{};
    return waitid(P_PID, static_cast<id_t>(pid_), &info, WEXITED | WNOHANG | WNOWAIT) == 0 && info.si_pid == pid_;
}

bool Child::wait_for(const std::string& text) {
    return wait_until([&] { return result_.out.find(text) != std::string::npos; });
}

bool Child::wait_until(const std::function<bool()>& done) {
    while (!done()) {
        if (ended() || std::chrono::steady_clock::now() > deadline_) {
            pump(0);
            return done();
        }
        pump(5);
    }
    return true;
}

void Child::type(const std::string& keys) {
    if (master_ < 0) throw std::runtime_error("typing needs a terminal");
    if (write(master_, keys.data(), keys.size()) != static_cast<ssize_t>(keys.size()))
        throw std::runtime_error("typing failed");
}

void Child::send(int sig) const { kill(pid_, sig); }

termios Child::terminal_mode() const {
    termios mode{};
    if (slave_ < 0 || tcgetattr(slave_, &mode) != 0) throw std::runtime_error("no terminal");
    return mode;
}

RunResult Child::finish() {
    while (!ended()) {
        if (std::chrono::steady_clock::now() > deadline_) {
            result_.timed_out = true;
            kill(-pid_, SIGKILL);
            break;
        }
        pump(10);
    }
    // Whatever it wrote is in the pipes now; a process it left behind may
    // hold them open, so read what is there and stop. (The screen is read
    // once the terminal is closed, below.)
    pump(0);
    if (out_fd_ >= 0) drain(out_fd_, result_.out);
    if (err_fd_ >= 0) drain(err_fd_, result_.err);
    // The child is not reaped yet, so its group id cannot have been reused.
    const std::vector<pid_t> strays = group_members(pid_);
    result_.strays = static_cast<int>(strays.size());
    if (!strays.empty()) kill(-pid_, SIGKILL);
    int status = 0;
    rusage usage{};
    while (wait4(pid_, &status, 0, &usage) < 0 && errno == EINTR) {
    }
    finished_ = true;
    result_.peak_rss_kib = usage.ru_maxrss;
    if (WIFEXITED(status)) result_.exit_code = WEXITSTATUS(status);
    if (WIFSIGNALED(status)) result_.signal = WTERMSIG(status);
    if (slave_ >= 0) {
        tcgetattr(slave_, &result_.mode_after);
        read_screen_to_end();
    }
    if (stdin_fd_ >= 0) {
        set_nonblocking(stdin_fd_);
        drain(stdin_fd_, result_.stdin_left);
    }
    return result_;
}

RunResult run_program(const std::string& program, const std::vector<std::string>& args, const RunOptions& opts) {
    Child child(program, args, opts);
    return child.finish();
}

int run_forked(const std::function<void()>& work) {
    std::fflush(nullptr);
    const pid_t pid = fork();
    if (pid < 0) throw std::runtime_error("fork failed");
    if (pid == 0) {
        try {
            work();
        } catch (...) {
            _exit(1);
        }
        _exit(0);
    }
    int status = 0;
    while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

}  // namespace zr::test
