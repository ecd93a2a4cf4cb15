// File-system services of the host. Reading-side names are looked up with
// ASCII letters folded in the last path component, so that a name typed in
// either case finds its file and sidecars (photo finds PHOTO.RGB).
#include "host/files.h"

#include "host/clock.h"
#include "host/console.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <chrono>
#include <memory>
#include <random>
#include <string_view>

#include "common/ascii.h"

namespace zr::host {
namespace {

// The links the system follows in one lookup.
constexpr int max_link_depth = 40;

bool exists(const std::string& path) {
    struct stat st {};
    return stat(path.c_str(), &st) == 0;
}

struct DirCloser {
    void operator()(DIR* d) const { closedir(d); }
};

// The lookup of a name the system does not find as typed.
std::string fold_missing_name(const std::string& name) {
    const auto slash = name.rfind('/');
    const std::string prefix = slash == std::string::npos ? std::string() : name.substr(0, slash + 1);
    const std::string leaf = slash == std::string::npos ? name : name.substr(slash + 1);
    if (leaf.empty()) return name;
    const std::unique_ptr<DIR, DirCloser> dir(opendir(prefix.empty() ? "." : prefix.c_str()));
    if (!dir) return name;
    std::string best;
    while (const dirent* entry = readdir(dir.get())) {
        if (equal_folding_ascii(leaf, entry->d_name) && (best.empty() || best > entry->d_name)) {
            best = entry->d_name;
        }
    }
    return best.empty() ? name : prefix + best;
}

}  // namespace

std::string resolve_read_path(const std::string& name) {
    if (name.empty() || exists(name)) return name;
    return fold_missing_name(name);
}

bool path_exists(const std::string& path) { return exists(path); }

bool is_open_file(const std::string& name, std::FILE* stream) {
    struct stat named {}, open {};
    if (stream == nullptr || stat(name.c_str(), &named) != 0 || fstat(fileno(stream), &open) != 0) {
        return false;
    }
    return named.st_dev == open.st_dev && named.st_ino == open.st_ino;
}

bool same_file(const std::string& a, const std::string& b) {
    struct stat sa {}, sb {};
    if (stat(a.c_str(), &sa) != 0 || stat(b.c_str(), &sb) != 0) return false;
    return sa.st_dev == sb.st_dev && sa.st_ino == sb.st_ino;
}

std::optional<int64_t> file_size(const std::string& name) {
    // The name as typed is asked for once: found, its answer is the size.
    struct stat st {};
    if (!name.empty() && stat(name.c_str(), &st) == 0) return static_cast<int64_t>(st.st_size);
    if (name.empty() || stat(fold_missing_name(name).c_str(), &st) != 0) return std::nullopt;
    return static_cast<int64_t>(st.st_size);
}

namespace {

std::string directory_of(const std::string& path) {
    const auto slash = path.rfind('/');
    if (slash == std::string::npos) return ".";
    return slash == 0 ? "/" : path.substr(0, slash);
}

// A stream on `fd`, or nullptr with the descriptor closed and errno kept.
std::FILE* stream_or_close(int fd, const char* mode) {
    std::FILE* f = fdopen(fd, mode);
    if (f == nullptr) {
        const int err = errno;
        close(fd);
        errno = err;
    }
    return f;
}

// From the kernel's pool, without the processor probes of a random device;
// should it refuse, from the clock: a name already taken is only tried again.
uint64_t suffix_seed() {
    uint64_t seed = 0;
    if (getrandom(&seed, sizeof seed, GRND_NONBLOCK) == static_cast<ssize_t>(sizeof seed)) return seed;
    return static_cast<uint64_t>(std::chrono::steady_clock::now().time_since_epoch().count());
}

std::string random_suffix() {
    static std::mt19937_64 generator{suffix_seed() ^ static_cast<uint64_t>(getpid())};
    constexpr std::string_view letters = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
    std::string s(6, ' ');
    for (char& c : s) c = letters[generator() % letters.size()];
    return s;
}

}  // namespace

std::FILE* open_regular(const std::string& path, const char* mode) {
    const int fd = open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) return nullptr;
    struct stat st {};
    if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        const int err = S_ISDIR(st.st_mode) ? EISDIR : EINVAL;
        close(fd);
        errno = err;
        return nullptr;
    }
    fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) & ~O_NONBLOCK);
    return stream_or_close(fd, mode);
}

std::optional<std::string> make_private_dir(const std::string& prefix) {
    std::string pattern = prefix + "XXXXXX";
    if (mkdtemp(pattern.data()) == nullptr) return std::nullopt;
    return pattern;
}

FileHead read_head(const std::string& path, std::size_t count) {
    FileHead head;
    struct stat st {};
    if (stat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return head;
    head.regular = true;
    // Without blocking, should a FIFO have taken the name meanwhile.
    const int fd = open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) {
        head.error = errno;
        return head;
    }
    head.bytes.resize(count);
    std::size_t got = 0;
    while (got < count) {
        const ssize_t n = read(fd, head.bytes.data() + got, count - got);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) head.error = errno;
        if (n <= 0) break;
        got += static_cast<std::size_t>(n);
    }
    head.bytes.resize(got);
    close(fd);
    return head;
}

std::optional<std::string> write_target(const std::string& name) {
    std::string path = name;
    // As many links as the system itself follows: a chain still going after
    // them is a loop, which the system would refuse to open.
    for (int followed = 0;; ++followed) {
        struct stat st {};
        if (lstat(path.c_str(), &st) != 0 || !S_ISLNK(st.st_mode)) return path;
        if (followed == max_link_depth) break;
        std::array<char, 4096> buffer{};
        const ssize_t n = readlink(path.c_str(), buffer.data(), buffer.size() - 1);
        if (n <= 0) return path;
        const std::string link(buffer.data(), static_cast<std::size_t>(n));
        const auto slash = path.rfind('/');
        path = link.front() == '/' || slash == std::string::npos ? link : path.substr(0, slash + 1) + link;
    }
    errno = ELOOP;
    return std::nullopt;
}

std::FILE* open_in_place(const std::string& path) {
    // A FIFO with no reader yet: a blocking open could miss an interrupt
    // that lands just before it, so the open is retried without blocking.
    for (;;) {
        const int fd = open(path.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
        if (fd >= 0) {
            fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) & ~O_NONBLOCK);
            return stream_or_close(fd, "wb");
        }
        if (errno != ENXIO) return nullptr;
        if (interrupt_received()) {
            errno = EINTR;
            return nullptr;
        }
        sleep_milliseconds(10);
    }
}

bool nothing_named(const std::string& path) {
    struct stat st {};
    return lstat(path.c_str(), &st) != 0 && errno == ENOENT;
}

bool exists_not_regular(const std::string& path) {
    struct stat st {};
    return stat(path.c_str(), &st) == 0 && !S_ISREG(st.st_mode);
}

bool writable_in_place(const std::string& path) {
    struct stat st {};
    if (stat(path.c_str(), &st) != 0) return true;
    if (S_ISDIR(st.st_mode)) {
        errno = EISDIR;
        return false;
    }
    const int fd = open(path.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) return false;
    close(fd);
    return true;
}

Descriptor& Descriptor::operator=(Descriptor&& other) noexcept {
    if (this != &other) {
        reset();
        fd = std::exchange(other.fd, -1);
    }
    return *this;
}

void Descriptor::reset() {
    if (fd >= 0) close(fd);
    fd = -1;
}

namespace {

// A name not yet taken in the directory, through `make(name)`, which fails
// with EEXIST when it is.
template <typename Make>
bool with_hidden_name(std::string& name, Make make) {
    for (int attempt = 0; attempt < 100; ++attempt) {
        const std::string candidate = ".zr-" + random_suffix() + ".tmp";
        if (make(candidate)) {
            name = candidate;
            return true;
        }
        if (errno != EEXIST) return false;
    }
    errno = EEXIST;
    return false;
}

std::string proc_fd_path(int fd) { return "/proc/self/fd/" + std::to_string(fd); }

// An unnamed file in `dir`, with a second descriptor in `keep` that holds
// it once the stream's own is closed; -1 where it cannot be had, the
// named file is then made instead and reports what is really wrong.
int create_unnamed(const NewFile& file, mode_t mode, Descriptor& keep) {
    const int fd = openat(file.dir.fd, ".", O_TMPFILE | O_WRONLY | O_CLOEXEC, mode);
    if (fd < 0) return -1;
    // The name is given through /proc later; without /proc it never could be.
    Descriptor copy(fcntl(fd, F_DUPFD_CLOEXEC, 0));
    if (copy.fd < 0 || access(proc_fd_path(copy.fd).c_str(), F_OK) != 0) {
        close(fd);
        return -1;
    }
    // Some kernels leave the umask out of an unnamed file's mode.
    fchmod(fd, mode);
    keep = std::move(copy);
    return fd;
}

}  // namespace

std::FILE* create_beside(const std::string& target, NewFile& file, Naming naming) {
    file = NewFile{};
    struct stat st {};
    const bool existing = stat(target.c_str(), &st) == 0;
    mode_t mode = 0666;
    if (existing) {
        mode = st.st_mode & 07777;
    } else {
        // Read back at once: no other thread of the run creates files now.
        const mode_t mask = umask(0);
        umask(mask);
        mode &= ~mask;
    }
    const auto slash = target.rfind('/');
    file.target_leaf = slash == std::string::npos ? target : target.substr(slash + 1);
    file.dir = Descriptor(open(directory_of(target).c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC));
    if (file.dir.fd < 0) return nullptr;
    int fd = naming == Naming::unnamed_first ? create_unnamed(file, mode, file.unnamed) : -1;
    if (fd < 0) {
        const bool made = with_hidden_name(file.hidden, [&](const std::string& name) {
            fd = openat(file.dir.fd, name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, mode);
            return fd >= 0;
        });
        if (!made) return nullptr;
        // The earlier file's mode exactly, whatever the umask took away.
        if (existing) fchmod(fd, mode);
    }
    std::FILE* f = stream_or_close(fd, "wb");
    if (f == nullptr) {
        const int err = errno;
        discard_new_file(file);
        errno = err;
        return nullptr;
    }
    // The caller writes whole buffers of its own: each is one write of the
    // file, not a part of it copied into the stream's buffer and the rest.
    setvbuf(f, nullptr, _IONBF, 0);
    return f;
}

bool name_new_file(NewFile& file) {
    if (!file.hidden.empty()) return true;
    const std::string source = proc_fd_path(file.unnamed.fd);
    const bool named = with_hidden_name(file.hidden, [&](const std::string& name) {
        return linkat(AT_FDCWD, source.c_str(), file.dir.fd, name.c_str(), AT_SYMLINK_FOLLOW) == 0;
    });
    if (named) file.unnamed.reset();
    return named;
}

bool target_holds_data(const NewFile& file) {
    struct stat st {};
    return fstatat(file.dir.fd, file.target_leaf.c_str(), &st, 0) == 0 && st.st_size > 0;
}

bool replace_file(NewFile& file) {
    if (renameat(file.dir.fd, file.hidden.c_str(), file.dir.fd, file.target_leaf.c_str()) != 0) return false;
    file.hidden.clear();
    return true;
}

bool discard_new_file(NewFile& file) {
    file.unnamed.reset();
    if (file.hidden.empty()) return true;
    const bool removed = unlinkat(file.dir.fd, file.hidden.c_str(), 0) == 0;
    file.hidden.clear();
    return removed;
}

void start_writeback(std::FILE* stream) {
    // Pages already on their way or clean are skipped, so the whole file is the range.
    sync_file_range(fileno(stream), 0, 0, SYNC_FILE_RANGE_WRITE);
}

bool sync_and_close(std::FILE* stream) {
    bool ok = std::fflush(stream) == 0;
    int err = errno;
    if (ok && fsync(fileno(stream)) != 0) {
        ok = false;
        err = errno;
    }
    if (std::fclose(stream) != 0 && ok) {
        ok = false;
        err = errno;
    }
    if (!ok) errno = err;
    return ok;
}

ReadAt read_at(std::FILE* stream, int64_t offset, uint8_t* dest, std::size_t bytes) {
    const int fd = fileno(stream);
    ReadAt result;
    while (result.bytes < bytes) {
        const ssize_t n = pread(fd, dest + result.bytes, bytes - result.bytes, static_cast<off_t>(offset) +
                                                                                   static_cast<off_t>(result.bytes));
        if (n == 0) break;
        if (n < 0) {
            result.error = errno;
            break;
        }
        result.bytes += static_cast<std::size_t>(n);
    }
    return result;
}

bool write_at(std::FILE* stream, uint64_t offset, const uint8_t* source, std::size_t bytes) {
    if (std::fflush(stream) != 0) return false;
    const int fd = fileno(stream);
    for (std::size_t done = 0; done < bytes;) {
        const ssize_t n = pwrite(fd, source + done, bytes - done, static_cast<off_t>(offset + done));
        if (n < 0) {
            if (errno == EINTR) continue;
            return false;
        }
        if (n == 0) {
            errno = EIO;
            return false;
        }
        done += static_cast<std::size_t>(n);
    }
    return true;
}

}  // namespace zr::host
