// Signal-safe clean-up: paths copied into static buffers, a directory
// emptied with the raw getdents64 call (opendir may allocate).
#include "host/cleanup.h"

#include <fcntl.h>
#include <limits.h>
#include <signal.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <csignal>
#include <cerrno>
#include <cstring>

namespace zr::host {
namespace {

using PathBuffer = std::array<char, PATH_MAX + 1>;

PathBuffer partial_output{};  // a name in the directory partial_output_dir
volatile std::sig_atomic_t partial_output_dir = AT_FDCWD;
PathBuffer private_dir{};
volatile std::sig_atomic_t child_pid = 0;

// The signal handler reads a buffer only while it is complete: it is
// blanked first and filled before the flag is raised again.
volatile std::sig_atomic_t partial_output_set = 0;
volatile std::sig_atomic_t private_dir_set = 0;

void store(PathBuffer& buffer, volatile std::sig_atomic_t& flag, const std::string& path) {
    flag = 0;
    if (path.empty() || path.size() >= buffer.size()) return;
    std::memcpy(buffer.data(), path.c_str(), path.size() + 1);
    flag = 1;
}

struct LinuxDirent64 {
    ino64_t d_ino;
    off64_t d_off;
    unsigned short d_reclen;
    unsigned char d_type;
    char d_name[1];
};

}  // namespace

void watch_partial_output(int dir, const std::string& name) {
    partial_output_set = 0;
    partial_output_dir = dir;
    store(partial_output, partial_output_set, name);
}

void watch_private_dir(const std::string& path) { store(private_dir, private_dir_set, path); }

void watch_child(pid_t pid) { child_pid = static_cast<std::sig_atomic_t>(pid); }

bool remove_private_dir(const char* path) {
    const int dir = open(path, O_RDONLY | O_DIRECTORY | O_CLOEXEC | O_NOFOLLOW);
    if (dir < 0) return false;
    alignas(LinuxDirent64) std::array<char, 4096> entries{};
    for (;;) {
        const long n = syscall(SYS_getdents64, dir, entries.data(), entries.size());
        if (n <= 0) break;
        for (long at = 0; at < n;) {
            const auto* entry = reinterpret_cast<const LinuxDirent64*>(entries.data() + at);
            const char* name = entry->d_name;
            const bool dot = name[0] == '.' && (name[1] == '\0' || (name[1] == '.' && name[2] == '\0'));
            if (!dot) unlinkat(dir, name, 0);
            at += entry->d_reclen;
        }
    }
    close(dir);
    return rmdir(path) == 0;
}

void undo_on_signal() {
    if (child_pid > 0) {
        const auto pid = static_cast<pid_t>(child_pid);
        // The converter leads a group of its own: whatever it started goes
        // with it.
        kill(-pid, SIGKILL);
        kill(pid, SIGKILL);
        int status = 0;
        while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
        }
        child_pid = 0;
    }
    if (partial_output_set) unlinkat(partial_output_dir, partial_output.data(), 0);
    if (private_dir_set) remove_private_dir(private_dir.data());
}

}  // namespace zr::host
