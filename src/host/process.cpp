// Converter launch on POSIX: the directory search, posix_spawn without a
// shell, and the wait, which an interrupt cuts short.
#include "host/process.h"

#include <poll.h>
#include <spawn.h>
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

// The child after the user's abort: asked to end, then made to.
void stop_child(pid_t pid) {
    kill(pid, SIGTERM);
    int status = 0;
    for (int waited = 0; waited < grace_milliseconds; waited += poll_milliseconds) {
        if (waitpid(pid, &status, WNOHANG) == pid) return;
        sleep_milliseconds(poll_milliseconds);
    }
    kill(pid, SIGKILL);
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
            // A terminal's interrupt reaches the converter too: its end is
            // then the user's abort, not its failure.
            if (outcome == ChildOutcome::failed && interrupt_received()) outcome = ChildOutcome::interrupted;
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
    std::fflush(stdout);
    // The converter starts with the default action for SIGPIPE, which this
    // process ignores.
    posix_spawnattr_t attributes;
    posix_spawnattr_init(&attributes);
    sigset_t defaults;
    sigemptyset(&defaults);
    sigaddset(&defaults, SIGPIPE);
    posix_spawnattr_setsigdefault(&attributes, &defaults);
    posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGDEF);
    pid_t pid = 0;
    const int spawned = posix_spawn(&pid, found->c_str(), nullptr, &attributes, argv.data(), environ);
    posix_spawnattr_destroy(&attributes);
    if (spawned != 0) return ChildOutcome::failed;
    watch_child(pid);
    const ChildOutcome outcome = wait_for(pid);
    watch_child(0);
    return outcome;
}

}  // namespace zr::host
