// Temporary-then-rename writing of the .DJP file, with positioned writes so
// that rows can arrive bottom first.
#include "common/djp_writer.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <utility>

namespace zr {

namespace {

// Collects RGB rows in a temporary file beside the target and gives it the target's name only once
// every row has arrived. begin creates the file and writes the header, put_rows places rows at
// their own offsets, and commit checks the row count, sets the mode, closes and renames. Any other
// ending goes through discard, which the destructor also calls, to unlink the part file. Meanwhile
// a signal handler can unlink it too, through a copy of its name in a fixed buffer.
std::string system_text(const std::string& name) {
    return name + ": " + std::strerror(errno);
}

// pwrite may store fewer bytes than asked, so the loop moves data and offset on by what was done.
// On false, errno tells why.
bool write_all(int fd, const uint8_t* data, std::size_t size, off_t offset) {
    while (size > 0) {
        const ssize_t done = ::pwrite(fd, data, size, offset);
        if (done < 0) {
            if (errno == EINTR) continue;
            return false;
        }
        // A write without progress would repeat forever, and it sets no errno, so one is supplied
        // for the message.
        if (done == 0) {
            errno = EIO;
            return false;
        }
        data += done;
        size -= static_cast<std::size_t>(done);
        offset += done;
    }
    return true;
}

// mkstemp creates files private to the user; the result should carry the
// permissions any other newly created file would get.
// The part file being written, for the interrupt handler: a signal must not
// leave it behind. Fixed storage, because the handler may only touch that.
char part_file_for_signals[4096] = {};

extern "C" void remove_part_file_and_end(int sig) {
    if (part_file_for_signals[0] != '\0') ::unlink(part_file_for_signals);
    // With the default action back, raising the signal again ends the process as killed by it,
    // which its parent can see.
    std::signal(sig, SIG_DFL);
    std::raise(sig);
}

void watch_part_file(const std::string& name) {
    // The terminating zero must fit as well, so the longest name watched has 4095 bytes.
    if (name.size() >= sizeof part_file_for_signals) return;
    // The name is in place before the handlers are, so a signal in between cannot find half of it.
    std::memcpy(part_file_for_signals, name.c_str(), name.size() + 1);
    for (int sig : {SIGINT, SIGTERM, SIGHUP}) std::signal(sig, remove_part_file_and_end);
}

void forget_part_file() {
    for (int sig : {SIGINT, SIGTERM, SIGHUP}) std::signal(sig, SIG_DFL);
    part_file_for_signals[0] = '\0';
}

// umask can only be read by setting it, hence the second call that puts it back. A mask of 022
// gives 0644.
mode_t default_file_mode() {
    const mode_t mask = ::umask(0);
    ::umask(mask);
    return static_cast<mode_t>(0666 & ~mask);
}

}  // namespace

DjpWriter::DjpWriter(std::string target_name) : target_name_(std::move(target_name)) {}

DjpWriter::~DjpWriter() { discard(); }

void DjpWriter::discard() {
    if (fd_ >= 0) {
        ::close(fd_);
        fd_ = -1;
    }
    if (!part_name_.empty()) {
        ::unlink(part_name_.c_str());
        part_name_.clear();
        forget_part_file();
    }
}

PlugResult DjpWriter::begin(int32_t width, int32_t height) {
    if (fd_ >= 0) return plug_fail(PlugError::write_output, "begun twice");
    width_ = width;
    height_ = height;
    std::string pattern = target_name_ + ".XXXXXX";
    // mkstemp replaces the X's in place, so pattern then holds the real name. Being in the
    // target's directory keeps the later rename within one file system.
    fd_ = ::mkstemp(pattern.data());
    if (fd_ < 0) return plug_fail(PlugError::write_output, system_text(target_name_));
    part_name_ = pattern;
    watch_part_file(part_name_);
    row_written_.assign(static_cast<std::size_t>(height), false);
    rows_written_ = 0;
    // Sizes that passed check_dimensions fit the 16-bit fields.
    const DjpHeader header = djp_header(static_cast<uint16_t>(width), static_cast<uint16_t>(height));
    // The part file stays open on failure; discard removes it when the writer is destroyed.
    if (!write_all(fd_, header.data(), header.size(), 0)) {
        return plug_fail(PlugError::write_output, system_text(target_name_));
    }
    return {};
}

PlugResult DjpWriter::put_rows(int32_t first_row, int32_t count, std::span<const uint8_t> rgb) {
    const std::size_t row_bytes = static_cast<std::size_t>(width_) * 3;
    // Comparing with height_ - count avoids the sum first_row + count, which could overflow.
    if (fd_ < 0 || first_row < 0 || count < 0 || first_row > height_ - count ||
        rgb.size() < row_bytes * static_cast<std::size_t>(count)) {
        return plug_fail(PlugError::write_output, "row outside the image");
    }
    // At width 100 a row takes 300 bytes, so row 5 starts 1500 bytes after the header.
    const off_t offset = static_cast<off_t>(djp_header_length) +
                         static_cast<off_t>(first_row) * static_cast<off_t>(row_bytes);
    if (!write_all(fd_, rgb.data(), row_bytes * static_cast<std::size_t>(count), offset)) {
        return plug_fail(PlugError::write_output, system_text(target_name_));
    }
    for (int32_t row = first_row; row < first_row + count; ++row) {
        const auto index = static_cast<std::size_t>(row);
        // A row delivered twice is overwritten but counted once, so repeats cannot hide a missing
        // row from commit.
        if (!row_written_[index]) {
            row_written_[index] = true;
            ++rows_written_;
        }
    }
    return {};
}

std::string DjpWriter::scratch_directory() const {
    const std::size_t slash = target_name_.rfind('/');
    if (slash == std::string::npos) return ".";
    return slash == 0 ? "/" : target_name_.substr(0, slash);
}

PlugResult DjpWriter::commit() {
    if (fd_ < 0) return plug_fail(PlugError::write_output, "nothing written");
    if (rows_written_ != height_) {
        discard();
        return plug_fail(PlugError::write_output, "rows missing");
    }
    const bool mode_set = ::fchmod(fd_, default_file_mode()) == 0;
    const bool closed = ::close(fd_) == 0;
    // Cleared even when close failed, so that discard does not close the descriptor a second time.
    fd_ = -1;
    if (!mode_set || !closed) {
        // The message is built before discard, whose own system calls may change errno.
        const PlugResult failed = plug_fail(PlugError::write_output, system_text(target_name_));
        discard();
        return failed;
    }
    if (::rename(part_name_.c_str(), target_name_.c_str()) != 0) {
        const PlugResult failed = plug_fail(PlugError::write_output, system_text(target_name_));
        discard();
        return failed;
    }
    // The part name no longer exists after the rename; clearing it leaves the destructor nothing
    // to unlink.
    part_name_.clear();
    forget_part_file();
    return {};
}

}  // namespace zr
