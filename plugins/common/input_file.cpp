// The one open of a converter's input: without blocking, so that a FIFO
// cannot hold the converter, then refused unless it is a regular file.
#include "common/input_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace zr {

int open_input_descriptor(const std::string& path) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) return -1;
    struct stat status {};
    if (::fstat(fd, &status) != 0 || !S_ISREG(status.st_mode)) {
        const int error = S_ISDIR(status.st_mode) ? EISDIR : EINVAL;
        ::close(fd);
        errno = error;
        return -1;
    }
    // Plain blocking reads from here on, as from any file.
    const int flags = ::fcntl(fd, F_GETFL);
    if (flags < 0 || ::fcntl(fd, F_SETFL, flags & ~O_NONBLOCK) != 0) {
        const int error = errno;
        ::close(fd);
        errno = error;
        return -1;
    }
    return fd;
}

std::FILE* open_input_file(const std::string& path) {
    const int fd = open_input_descriptor(path);
    if (fd < 0) return nullptr;
    std::FILE* file = ::fdopen(fd, "rb");
    if (file == nullptr) {
        const int error = errno;
        ::close(fd);
        errno = error;
    }
    return file;
}

PlugResult open_input_failure(const std::string& path, int error) {
    // "Invalid argument" would not tell the user what is wrong with a FIFO.
    const std::string reason = error == EINVAL ? "not a regular file" : std::strerror(error);
    return plug_fail(PlugError::open_input, path + ": " + reason);
}

}  // namespace zr
