// Preloaded into zr by the output tests: every fsync, fdatasync and rename
// of the process is appended, one word a line, to the file named in
// ZR_TEST_SYNC_LOG, so that a test sees whether and when the output was
// put on disk.
#include <dlfcn.h>
#include <fcntl.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>

namespace {

void log_call(const char* word) {
    const char* path = std::getenv("ZR_TEST_SYNC_LOG");
    if (path == nullptr) return;
    const int fd = open(path, O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0600);
    if (fd < 0) return;
    const std::size_t length = std::strlen(word);
    if (write(fd, word, length) == static_cast<ssize_t>(length)) {
        [[maybe_unused]] const ssize_t n = write(fd, "\n", 1);
    }
    close(fd);
}

template <typename Function>
Function real(const char* name) {
    return reinterpret_cast<Function>(dlsym(RTLD_NEXT, name));
}

}  // namespace

extern "C" int fsync(int fd) {
    static const auto next = real<int (*)(int)>("fsync");
    log_call("fsync");
    return next(fd);
}

extern "C" int fdatasync(int fd) {
    static const auto next = real<int (*)(int)>("fdatasync");
    log_call("fdatasync");
    return next(fd);
}

extern "C" int rename(const char* from, const char* to) {
    static const auto next = real<int (*)(const char*, const char*)>("rename");
    log_call("rename");
    return next(from, to);
}

extern "C" int renameat(int from_dir, const char* from, int to_dir, const char* to) {
    static const auto next = real<int (*)(int, const char*, int, const char*)>("renameat");
    log_call("rename");
    return next(from_dir, from, to_dir, to);
}
