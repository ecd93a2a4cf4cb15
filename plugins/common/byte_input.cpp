// File, memory and buffered byte sources.
#include "common/byte_input.h"

#include <sys/stat.h>

#include <algorithm>
#include <cstring>
#include <limits>

#include "common/input_file.h"

namespace zr {

// Supplies bytes from a file or from memory, and buffers them for parsers that read in small
// pieces. ByteStream serves reads from its buffer and calls refill once that is used up; seeks go
// to the source only when they leave the buffer. The source's own position therefore runs ahead of
// the stream's.
FileInput::FileInput(const std::string& path) : file_(open_input_file(path)) {}

std::size_t FileInput::read(std::span<uint8_t> out) {
    return std::fread(out.data(), 1, out.size(), file_.get());
}

bool FileInput::seek(uint64_t offset) {
    if (offset > static_cast<uint64_t>(std::numeric_limits<off_t>::max())) return false;
    return ::fseeko(file_.get(), static_cast<off_t>(offset), SEEK_SET) == 0;
}

std::optional<uint64_t> FileInput::size() const {
    struct stat status {};
    if (::fstat(::fileno(file_.get()), &status) != 0 || !S_ISREG(status.st_mode)) return std::nullopt;
    return static_cast<uint64_t>(status.st_size);
}

std::size_t MemoryInput::read(std::span<uint8_t> out) {
    const std::size_t count = std::min(out.size(), data_.size() - position_);
    if (count == 0) return 0;
    std::memcpy(out.data(), data_.data() + position_, count);
    position_ += count;
    return count;
}

// Clamping keeps position_ within the data, so the subtraction in read cannot wrap.
bool MemoryInput::seek(uint64_t offset) {
    position_ = static_cast<std::size_t>(std::min<uint64_t>(offset, data_.size()));
    return true;
}

bool ByteStream::refill() {
    // Must come before end_ is overwritten: the new block starts where the old one ended.
    buffer_start_ += end_;
    next_ = 0;
    end_ = input_.read(buffer_);
    return end_ > 0;
}

// On failure the bytes read so far are consumed and left in out.
bool ByteStream::read(std::span<uint8_t> out) {
    std::size_t filled = 0;
    while (filled < out.size()) {
        if (next_ == end_ && !refill()) return false;
        const std::size_t count = std::min(out.size() - filled, end_ - next_);
        std::memcpy(out.data() + filled, buffer_.data() + next_, count);
        next_ += count;
        filled += count;
    }
    return true;
}

bool ByteStream::skip(uint64_t count) { return seek(position() + count); }

bool ByteStream::seek(uint64_t offset) {
    // The end itself counts as inside; the next read then refills from there.
    if (offset >= buffer_start_ && offset <= buffer_start_ + end_) {
        next_ = static_cast<std::size_t>(offset - buffer_start_);
        return true;
    }
    if (!input_.seek(offset)) return false;
    buffer_start_ = offset;
    next_ = 0;
    // An empty buffer makes the next read refill, which adds 0 to buffer_start_.
    end_ = 0;
    return true;
}

}  // namespace zr
