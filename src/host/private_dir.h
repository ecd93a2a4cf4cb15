// A run's private directory for the converted image, locked for as long as
// the run lives, and the removal of such directories left by runs that were
// killed (a SIGKILL leaves no chance to clean up).
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace zr::host {

// The lock file inside each run's directory.
inline constexpr std::string_view private_dir_lock_name = "zr.lock";

struct PrivateDir {
    std::string path;
    // The locked lock file. It stays open as long as the process lives:
    // once it is closed, a later run may take the directory for a dead
    // run's and remove it.
    int lock_fd = -1;
};

// Whether `name` (one path component) is what a private directory made for
// the leaf `leaf_prefix` ("zr-") is called: the prefix and six characters of
// mkdtemp's alphabet, A-Z, a-z and 0-9.
bool is_private_dir_name(std::string_view name, std::string_view leaf_prefix);

// Makes a directory named `prefix` + six random characters, readable by its
// owner only, and locks its lock file before anything else is written there;
// then removes the stale directories beside it. Nothing, with errno set,
// when the directory cannot be made or locked (it is then gone again).
std::optional<PrivateDir> make_locked_private_dir(const std::string& prefix);

// Removes, in the directory of `prefix`, every directory of the current
// user named as above for prefix's last component that holds a lock file
// nobody holds, with the files inside it; the lock is taken (without
// waiting) while it is removed. Anything else stays: other names, symbolic
// links, a directory without a lock file or whose lock is held, one with a
// subdirectory inside.
void remove_stale_private_dirs(const std::string& prefix);

}  // namespace zr::host
