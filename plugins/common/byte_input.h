// Sources of bytes for the converters that parse files themselves: a file,
// or memory (for tests), behind one buffered stream with forward reads and
// absolute seeks.
#pragma once

#include <cstdint>
#include <cstdio>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace zr {

class ByteInput {
public:
    virtual ~ByteInput() = default;
    // Reads up to out.size() bytes; fewer only at the end of the data.
    virtual std::size_t read(std::span<uint8_t> out) = 0;
    virtual bool seek(uint64_t offset) = 0;
    // The number of bytes there are, when the source can tell.
    virtual std::optional<uint64_t> size() const = 0;
};

class FileInput final : public ByteInput {
public:
    // Opens `path` for binary reading (a regular file only, see
    // input_file.h); is_open() tells whether it worked, errno why not.
    explicit FileInput(const std::string& path);
    bool is_open() const { return file_ != nullptr; }
    std::size_t read(std::span<uint8_t> out) override;
    bool seek(uint64_t offset) override;
    std::optional<uint64_t> size() const override;

private:
    struct Closer {
        void operator()(std::FILE* file) const { std::fclose(file); }
    };
    std::unique_ptr<std::FILE, Closer> file_;
};

class MemoryInput final : public ByteInput {
public:
    explicit MemoryInput(std::span<const uint8_t> data) : data_(data) {}
    std::size_t read(std::span<uint8_t> out) override;
    bool seek(uint64_t offset) override;
    std::optional<uint64_t> size() const override { return data_.size(); }

private:
    std::span<const uint8_t> data_;
    std::size_t position_ = 0;
};

// Buffered reading on top of a ByteInput, byte by byte for run-length data.
class ByteStream {
public:
    explicit ByteStream(ByteInput& input) : input_(input), buffer_(64 * 1024) {}

    bool get(uint8_t& byte) {
        if (next_ == end_ && !refill()) return false;
        byte = buffer_[next_++];
        return true;
    }
    // True only when all of out could be filled.
    bool read(std::span<uint8_t> out);
    bool skip(uint64_t count);
    bool seek(uint64_t offset);
    uint64_t position() const { return buffer_start_ + next_; }

private:
    bool refill();

    ByteInput& input_;
    std::vector<uint8_t> buffer_;
    uint64_t buffer_start_ = 0;  // offset of buffer_[0]
    std::size_t next_ = 0;
    std::size_t end_ = 0;
};

}  // namespace zr
