// The terminal lock: flock on a description of the terminal's device node
// that this run opened itself. Not on the descriptor the keys are read
// from: /dev/tty is one node for every terminal (its lock would shut out
// runs on other terminals), and standard input's description is shared
// with the caller and its other children (a lock on it is theirs too).
#include "host/terminal_lock.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <optional>
#include <string>

namespace zr::host {
namespace {

// The device the terminal open as fd really is, /dev/tty looked through.
std::optional<dev_t> terminal_device(int fd) {
    unsigned int device = 0;
    if (ioctl(fd, TIOCGDEV, &device) != 0) return std::nullopt;
    return static_cast<dev_t>(device);
}

// The node of that device: pseudo-terminals first, where nearly all are.
std::optional<std::string> device_node(dev_t device) {
    for (const std::string dir : {"/dev/pts", "/dev"}) {
        DIR* entries = opendir(dir.c_str());
        if (entries == nullptr) continue;
        std::optional<std::string> found;
        while (const dirent* entry = readdir(entries)) {
            struct stat node {};
            if (fstatat(dirfd(entries), entry->d_name, &node, AT_SYMLINK_NOFOLLOW) == 0 && S_ISCHR(node.st_mode) &&
                node.st_rdev == device) {
                found = dir + "/" + entry->d_name;
                break;
            }
        }
        closedir(entries);
        if (found) return found;
    }
    return std::nullopt;
}

// A description of the terminal of this run's own; when its node cannot be
// found or opened, one of /dev/tty or of standard input (then runs on
// other terminals, or sharing that description, are not told apart).
int own_description(int tty) {
    const std::optional<dev_t> device = terminal_device(tty);
    const std::optional<std::string> node = device ? device_node(*device) : std::nullopt;
    if (node) {
        const int fd = open(node->c_str(), O_RDONLY | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
        if (fd >= 0) return fd;
    }
    return fcntl(tty, F_DUPFD_CLOEXEC, 0);
}

}  // namespace

int lock_terminal(int tty) {
    const int fd = own_description(tty);
    if (fd < 0) return -1;
    if (flock(fd, LOCK_EX | LOCK_NB) != 0) {
        close(fd);
        return -1;
    }
    return fd;
}

void unlock_terminal(int lock) {
    if (lock >= 0) close(lock);
}

}  // namespace zr::host
