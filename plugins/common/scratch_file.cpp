// The unnamed scratch file: O_TMPFILE where the file system has it, else a
// named file removed at once.
#include "common/scratch_file.h"

#include <fcntl.h>
#include <stdlib.h>  // mkstemp
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <system_error>

namespace zr {

namespace {

PlugResult scratch_failure(const std::string& directory, int error) {
    return plug_fail(PlugError::write_output, "scratch file in " + directory + ": " + std::strerror(error));
}

std::string system_temporary_directory() {
    std::error_code error;
    const std::filesystem::path path = std::filesystem::temp_directory_path(error);
    return error ? std::filesystem::path(".") : path;
}

}  // namespace

ScratchFile::~ScratchFile() {
    if (fd_ >= 0) ::close(fd_);
}

PlugResult ScratchFile::open(const std::string& directory) {
    directory_ = directory.empty() ? system_temporary_directory() : directory;
    fd_ = ::open(directory_.c_str(), O_TMPFILE | O_RDWR | O_CLOEXEC, 0600);
    if (fd_ >= 0) return {};
    // A file system without unnamed files refuses with EOPNOTSUPP (or, on
    // older kernels, EISDIR); anything else is the real reason.
    if (errno != EOPNOTSUPP && errno != EISDIR) return scratch_failure(directory_, errno);
    std::string name = directory_;
    name += "/.zr-scratch-XXXXXX";
    fd_ = ::mkstemp(name.data());
    if (fd_ < 0) return scratch_failure(directory_, errno);
    ::unlink(name.c_str());
    return {};
}

PlugResult ScratchFile::write_at(uint64_t offset, std::span<const uint8_t> data) const {
    std::size_t done = 0;
    while (done < data.size()) {
        const ssize_t wrote = ::pwrite(fd_, data.data() + done, data.size() - done, static_cast<off_t>(offset + done));
        if (wrote < 0 && errno == EINTR) continue;
        if (wrote <= 0) return scratch_failure(directory_, wrote < 0 ? errno : EIO);
        done += static_cast<std::size_t>(wrote);
    }
    return {};
}

PlugResult ScratchFile::read_at(uint64_t offset, std::span<uint8_t> data) const {
    std::size_t done = 0;
    while (done < data.size()) {
        const ssize_t got = ::pread(fd_, data.data() + done, data.size() - done, static_cast<off_t>(offset + done));
        if (got < 0 && errno == EINTR) continue;
        if (got < 0) return scratch_failure(directory_, errno);
        if (got == 0) {
            // Past the end of what was written: a hole.
            std::fill(data.begin() + static_cast<std::ptrdiff_t>(done), data.end(), uint8_t{0});
            return {};
        }
        done += static_cast<std::size_t>(got);
    }
    return {};
}

}  // namespace zr
