// Converter launch on POSIX: the directory search, the start (fork and exec,
// no shell) in a process group of the converter's own that dies with zr,
// and the wait, which an interrupt cuts short.
#include "host/process.h"

#include <fcntl.h>
#include <poll.h>
#include <pthread.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <string_view>
#include <utility>

#include "host/cleanup.h"
#include "host/clock.h"
#include "host/console.h"
#include "host/path_list.h"

extern char** environ;

namespace zr::host {
namespace {

constexpr int grace_milliseconds = 5000;
// The installed converters' directory, seen from the one zr is installed in.
constexpr std::string_view libexec_from_bin = "../libexec/zr";
constexpr int poll_milliseconds = 10;
constexpr int wake_milliseconds = 200;

bool is_executable_file(const std::string& path) {
    struct stat st {};
    return stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode) && access(path.c_str(), X_OK) == 0;
}

std::string own_directory() {
    std::array<char, 4096> buffer{};
    const ssize_t n = readlink("/proc/self/exe", buffer.data(), buffer.size() - 1);
    if (n <= 0) return {};
    const std::string exe(buffer.data(), static_cast<std::size_t>(n));
    const auto slash = exe.rfind('/');
    return slash == std::string::npos ? std::string() : exe.substr(0, slash);
}

// Whether the converter has ended, without reaping it: while it is a
// zombie its process group cannot be handed to another process.
bool has_ended(pid_t pid) {
    siginfo_t info{};
    return waitid(P_PID, static_cast<id_t>(pid), &info, WEXITED | WNOHANG | WNOWAIT) == 0 && info.si_pid == pid;
}

// The converter's group after the user's abort: asked to end, then made to,
// so that no child the converter started lives on either.
void stop_child(pid_t pid) {
    kill(-pid, SIGTERM);
    for (int waited = 0; waited < grace_milliseconds && !has_ended(pid); waited += poll_milliseconds) {
        sleep_milliseconds(poll_milliseconds);
    }
    kill(-pid, SIGKILL);
    int status = 0;
    while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
}

// Waits for the child to end, watching for an interrupt all the while. A
// signal that lands just before the wait starts would go unseen by a plain
// waitpid; the wait therefore wakes up now and then to look.
ChildOutcome wait_for(pid_t pid) {
    const int pidfd = static_cast<int>(syscall(SYS_pidfd_open, pid, 0));
    int status = 0;
    ChildOutcome outcome = ChildOutcome::failed;
    for (;;) {
        if (interrupt_received()) {
            stop_child(pid);
            outcome = ChildOutcome::interrupted;
            break;
        }
        const pid_t ended = waitpid(pid, &status, WNOHANG);
        if (ended == pid) {
            outcome = WIFEXITED(status) && WEXITSTATUS(status) == 0 ? ChildOutcome::succeeded
                                                                     : ChildOutcome::failed;
            // An interrupt that lands as the converter ends (one sent to
            // every process of the session, or by the converter itself just
            // before it exits) is the user's abort, whatever the converter's
            // status: it may have come between the look above and this wait.
            if (interrupt_received()) outcome = ChildOutcome::interrupted;
            break;
        }
        if (ended < 0 && errno != EINTR) break;
        if (pidfd >= 0) {
            pollfd p{pidfd, POLLIN, 0};
            poll(&p, 1, wake_milliseconds);
        } else {
            sleep_milliseconds(poll_milliseconds);
        }
    }
    if (pidfd >= 0) close(pidfd);
    return outcome;
}

// What a child needs after the fork, made beforehand: between fork and
// exec only async-signal-safe calls are allowed (other threads may have held
// a lock at the fork).
struct Launch {
    const char* path;
    char* const* argv;
    pid_t parent;
    int highest_fd;
};

int highest_descriptor() {
    rlimit limit{};
    if (getrlimit(RLIMIT_NOFILE, &limit) != 0 || limit.rlim_cur == RLIM_INFINITY || limit.rlim_cur > 65536) {
        return 65535;
    }
    return static_cast<int>(limit.rlim_cur) - 1;
}

// The converter side of the fork, with every signal blocked. It leads a
// process group of its own, so that an abort can end it with everything it
// started; it dies with zr (strictly, with the thread that forked it: the
// run's main thread, which lasts as long as the process), and if zr is
// already gone it does not start.
[[noreturn]] void become_converter(const Launch& launch, const sigset_t& mask) {
    setpgid(0, 0);
    prctl(PR_SET_PDEATHSIG, SIGKILL);
    if (getppid() != launch.parent) _exit(127);
    // This process's handlers are meaningless in the converter, and the
    // SIGPIPE this process ignores gets its default action back. SIGTTOU is
    // ignored: the converter's group is not the terminal's foreground job,
    // and with the terminal's "tostop" its messages would stop it.
    struct sigaction action {};
    sigemptyset(&action.sa_mask);
    for (int sig = 1; sig < NSIG; ++sig) {
        struct sigaction current {};
        if (sigaction(sig, nullptr, &current) != 0) continue;
        if (sig == SIGPIPE || (current.sa_handler != SIG_DFL && current.sa_handler != SIG_IGN)) {
            action.sa_handler = SIG_DFL;
            sigaction(sig, &action, nullptr);
        }
    }
    action.sa_handler = SIG_IGN;
    sigaction(SIGTTOU, &action, nullptr);
    pthread_sigmask(SIG_SETMASK, &mask, nullptr);
    execve(launch.path, launch.argv, environ);
    _exit(127);
}

// A converter dies with zr, but a child of its own would not: a guard in the
// converter's group waits for zr to go (its end of a pipe whose other end
// only zr holds sees the close) and then ends the whole group, itself
// included. Every signal stays blocked in the guard, so that only SIGKILL
// ends it: zr's own once the converter has ended, or an abort's, which ends
// the group.
struct Guard {
    pid_t pid = -1;  // -1: none could start
    int zr_end = -1;
};

Guard start_guard(pid_t converter, const Launch& launch) {
    std::array<int, 2> ends{};
    if (pipe2(ends.data(), O_CLOEXEC) != 0) return {};
    const pid_t pid = fork();
    if (pid == 0) {
        // Outside the converter's group, ending "its" group would end zr's.
        if (setpgid(0, converter) != 0) _exit(0);
        close(ends[1]);
        // Nothing of zr's stays open in the guard: no output, no lock.
        dup2(ends[0], STDIN_FILENO);
        if (syscall(SYS_close_range, 1U, ~0U, 0U) != 0) {
            for (int fd = 1; fd <= launch.highest_fd; ++fd) close(fd);
        }
        char byte = 0;
        for (;;) {
            const ssize_t n = read(STDIN_FILENO, &byte, 1);
            if (n == 0) break;
            if (n < 0 && errno != EINTR) _exit(0);
        }
        kill(0, SIGKILL);
        _exit(0);
    }
    close(ends[0]);
    if (pid < 0) {
        close(ends[1]);
        return {};
    }
    setpgid(pid, converter);
    return {pid, ends[1]};
}

void end_guard(const Guard& guard) {
    if (guard.pid <= 0) return;
    kill(guard.pid, SIGKILL);
    int status = 0;
    while (waitpid(guard.pid, &status, 0) < 0 && errno == EINTR) {
    }
    close(guard.zr_end);
}

}  // namespace

std::vector<std::string> install_directories() {
    std::vector<std::string> dirs;
    if (std::string own = own_directory(); !own.empty()) {
        dirs.push_back(own);
        dirs.push_back(own + "/" + std::string(libexec_from_bin));
    }
    return dirs;
}

std::vector<std::string> program_directories() {
    std::vector<std::string> dirs = install_directories();
    const char* path = std::getenv("PATH");
    if (path == nullptr) return dirs;
    for (std::string& dir : path_directories(path)) dirs.push_back(std::move(dir));
    return dirs;
}

std::optional<std::string> find_program_in(const std::vector<std::string>& dirs, const std::string& program) {
    for (const std::string& dir : dirs) {
        const std::string candidate = dir + (dir.back() == '/' ? "" : "/") + program;
        if (is_executable_file(candidate)) return candidate;
    }
    return std::nullopt;
}

std::optional<std::string> find_program(const std::string& program) {
    return find_program_in(program_directories(), program);
}

ChildOutcome run_and_wait(const std::string& program, const std::vector<std::string>& args) {
    const auto found = find_program(program);
    if (!found) return ChildOutcome::failed;
    std::vector<std::string> owned(args);
    std::vector<char*> argv;
    for (auto& a : owned) argv.push_back(a.data());
    argv.push_back(nullptr);
    const Launch launch{found->c_str(), argv.data(), getpid(), highest_descriptor()};
    std::fflush(stdout);
    // No signal handler of this process may run in a child before it has
    // become what it is meant to be; the parent takes its signals after.
    sigset_t all;
    sigset_t previous;
    sigfillset(&all);
    pthread_sigmask(SIG_SETMASK, &all, &previous);
    const pid_t pid = fork();
    if (pid == 0) become_converter(launch, previous);
    if (pid < 0) {
        pthread_sigmask(SIG_SETMASK, &previous, nullptr);
        return ChildOutcome::failed;
    }
    // The child does the same; whichever runs first, the group exists before
    // anything signals it.
    setpgid(pid, pid);
    watch_child(pid);
    const Guard guard = start_guard(pid, launch);
    pthread_sigmask(SIG_SETMASK, &previous, nullptr);
    const ChildOutcome outcome = wait_for(pid);
    watch_child(0);
    end_guard(guard);
    return outcome;
}

}  // namespace zr::host
