// Locked private directories: the lock file appears under its name already
// locked, so that no other run ever sees it unlocked while its run lives;
// stale ones are removed through descriptors, never following a link.
#include "host/private_dir.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <string>
#include <vector>

#include "host/cleanup.h"
#include "host/files.h"

namespace zr::host {
namespace {

constexpr std::size_t random_characters = 6;
// Written, locked, then renamed to its real name.
constexpr std::string_view unready_lock_name = "zr.lock.new";

bool in_mkdtemp_alphabet(char c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9');
}

struct Split {
    std::string directory;
    std::string leaf;
};

Split split_prefix(const std::string& prefix) {
    const auto slash = prefix.rfind('/');
    if (slash == std::string::npos) return {".", prefix};
    return {slash == 0 ? "/" : prefix.substr(0, slash), prefix.substr(slash + 1)};
}

// The names inside an open directory (the descriptor stays open).
std::vector<std::string> entry_names(int dir) {
    std::vector<std::string> names;
    const int copy = dup(dir);
    if (copy < 0) return names;
    DIR* stream = fdopendir(copy);
    if (stream == nullptr) {
        close(copy);
        return names;
    }
    while (const dirent* entry = readdir(stream)) {
        const std::string name = entry->d_name;
        if (name != "." && name != "..") names.push_back(name);
    }
    closedir(stream);
    return names;
}

// A directory of a dead run, open, its lock taken; both let go with it.
struct Claim {
    int dir = -1;
    int lock = -1;
    Claim() = default;
    Claim(const Claim&) = delete;
    Claim& operator=(const Claim&) = delete;
    ~Claim() {
        if (lock >= 0) close(lock);
        if (dir >= 0) close(dir);
    }
};

// Whether `name` inside `parent` is a directory of this user's (not a link
// to one) whose lock file nobody holds; its lock is then held by `claim`.
bool claim_stale(int parent, const std::string& name, Claim& claim) {
    struct stat st {};
    if (fstatat(parent, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0 || !S_ISDIR(st.st_mode) ||
        st.st_uid != geteuid()) {
        return false;
    }
    claim.dir = openat(parent, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (claim.dir < 0) return false;
    const std::string lock_name(private_dir_lock_name);
    claim.lock = openat(claim.dir, lock_name.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    if (claim.lock < 0) return false;
    struct stat lock_st {};
    return fstat(claim.lock, &lock_st) == 0 && S_ISREG(lock_st.st_mode) && flock(claim.lock, LOCK_EX | LOCK_NB) == 0;
}

// The files of a dead run's directory, the lock file last, then the
// directory; stops at anything that cannot go (a subdirectory, say).
void remove_stale(int parent, const std::string& name, int dir) {
    const std::string lock_name(private_dir_lock_name);
    for (const std::string& entry : entry_names(dir)) {
        if (entry != lock_name && unlinkat(dir, entry.c_str(), 0) != 0) return;
    }
    if (unlinkat(dir, lock_name.c_str(), 0) != 0) return;
    unlinkat(parent, name.c_str(), AT_REMOVEDIR);
}

}  // namespace

bool is_private_dir_name(std::string_view name, std::string_view leaf_prefix) {
    if (name.size() != leaf_prefix.size() + random_characters || !name.starts_with(leaf_prefix)) return false;
    for (const char c : name.substr(leaf_prefix.size())) {
        if (!in_mkdtemp_alphabet(c)) return false;
    }
    return true;
}

void remove_stale_private_dirs(const std::string& prefix) {
    const Split where = split_prefix(prefix);
    const int parent = open(where.directory.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (parent < 0) return;
    for (const std::string& name : entry_names(parent)) {
        if (!is_private_dir_name(name, where.leaf)) continue;
        // Removed while the lock is held: a run that finds the same
        // directory stale at the same moment cannot take it as well.
        if (Claim claim; claim_stale(parent, name, claim)) remove_stale(parent, name, claim.dir);
    }
    close(parent);
}

std::optional<PrivateDir> make_locked_private_dir(const std::string& prefix) {
    auto made = make_private_dir(prefix);
    if (!made) return std::nullopt;
    PrivateDir result{*made, -1};
    const std::string unready = result.path + "/" + std::string(unready_lock_name);
    const std::string ready = result.path + "/" + std::string(private_dir_lock_name);
    const int lock = open(unready.c_str(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (lock < 0 || flock(lock, LOCK_EX) != 0 || rename(unready.c_str(), ready.c_str()) != 0) {
        const int error = errno;
        if (lock >= 0) close(lock);
        remove_private_dir(result.path.c_str());
        errno = error;
        return std::nullopt;
    }
    result.lock_fd = lock;
    remove_stale_private_dirs(prefix);
    return result;
}

}  // namespace zr::host
