// Scratch directories, child processes, checking sinks and mutations.
#include "support.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <stdexcept>

namespace zr::test {

namespace {

#ifdef __SANITIZE_ADDRESS__
constexpr bool built_with_address_sanitizer = true;
#else
constexpr bool built_with_address_sanitizer = false;
#endif

}  // namespace

ScratchDir::ScratchDir() {
    std::string pattern = (std::filesystem::temp_directory_path() / "zr_plug_XXXXXX").string();
    if (::mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
    path_ = pattern;
}

ScratchDir::~ScratchDir() {
    std::error_code ignored;
    std::filesystem::remove_all(path_, ignored);
}

std::vector<std::string> ScratchDir::entries() const {
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(path_)) {
        names.push_back(entry.path().filename().string());
    }
    std::sort(names.begin(), names.end());
    return names;
}

void write_file(const std::filesystem::path& path, const Bytes& bytes) {
    std::ofstream out(path, std::ios::binary);
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    if (!out) throw std::runtime_error("cannot write " + path.string());
}

Bytes read_file(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

ProcessResult run_process(const std::string& program, const std::vector<std::string>& args,
                          const std::filesystem::path& cwd,
                          const std::vector<std::string>& environment, uint64_t memory_limit) {
    int pipe_fds[2];
    if (::pipe(pipe_fds) != 0) throw std::runtime_error("pipe failed");
    std::vector<char*> argv;
    for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    std::vector<std::string> full_environment = environment;
    if (memory_limit != 0 && built_with_address_sanitizer) {
        full_environment.push_back("ASAN_OPTIONS=max_allocation_size_mb=" + std::to_string(memory_limit >> 20));
    }
    std::vector<char*> envp;
    for (const std::string& e : full_environment) envp.push_back(const_cast<char*>(e.c_str()));
    envp.push_back(nullptr);

    const pid_t pid = ::fork();
    if (pid < 0) throw std::runtime_error("fork failed");
    if (pid == 0) {
        ::dup2(pipe_fds[1], STDOUT_FILENO);
        ::close(pipe_fds[0]);
        ::close(pipe_fds[1]);
        const int null_fd = ::open("/dev/null", O_RDONLY);
        if (null_fd >= 0) ::dup2(null_fd, STDIN_FILENO);
        if (::chdir(cwd.c_str()) != 0) ::_exit(126);
        if (memory_limit != 0 && !built_with_address_sanitizer) {
            const rlimit limit{memory_limit, memory_limit};
            if (::setrlimit(RLIMIT_AS, &limit) != 0) ::_exit(125);
        }
        ::execve(program.c_str(), argv.data(), envp.data());
        ::_exit(127);
    }
    ::close(pipe_fds[1]);
    ProcessResult result;
    char buffer[4096];
    ssize_t got = 0;
    while ((got = ::read(pipe_fds[0], buffer, sizeof buffer)) > 0) {
        result.out.append(buffer, static_cast<std::size_t>(got));
    }
    ::close(pipe_fds[0]);
    int status = 0;
    rusage usage{};
    ::wait4(pid, &status, 0, &usage);
    if (WIFEXITED(status)) result.exit_code = WEXITSTATUS(status);
    if (WIFSIGNALED(status)) result.signal = WTERMSIG(status);
    result.peak_rss_kib = usage.ru_maxrss;
    return result;
}

PlugResult MemorySink::begin(int32_t w, int32_t h) {
    ++begin_calls;
    if (begin_calls != 1 || w < 1 || h < 1 || w > max_dimension || h > max_dimension) {
        misuse = true;
        return plug_fail(PlugError::write_output, "bad begin");
    }
    width = w;
    height = h;
    rgb.assign(static_cast<std::size_t>(w) * static_cast<std::size_t>(h) * 3, 0);
    row_delivered.assign(static_cast<std::size_t>(h), false);
    return {};
}

PlugResult MemorySink::put_rows(int32_t first_row, int32_t count, std::span<const uint8_t> data) {
    const std::size_t row_bytes = static_cast<std::size_t>(width) * 3;
    if (begin_calls != 1 || first_row < 0 || count < 1 || first_row > height - count ||
        data.size() < row_bytes * static_cast<std::size_t>(count)) {
        misuse = true;
        return plug_fail(PlugError::write_output, "bad rows");
    }
    std::copy_n(data.begin(), row_bytes * static_cast<std::size_t>(count),
                rgb.begin() + static_cast<std::ptrdiff_t>(row_bytes * static_cast<std::size_t>(first_row)));
    for (int32_t i = 0; i < count; ++i) row_delivered[static_cast<std::size_t>(first_row + i)] = true;
    return {};
}

bool MemorySink::all_rows() const {
    return begin_calls == 1 && !misuse &&
           std::all_of(row_delivered.begin(), row_delivered.end(), [](bool b) { return b; });
}

PlugResult CountingSink::begin(int32_t width, int32_t height) {
    ++begin_calls_;
    if (begin_calls_ != 1 || width < 1 || height < 1 || width > max_dimension || height > max_dimension) {
        misuse = true;
        return plug_fail(PlugError::write_output, "bad begin");
    }
    width_ = width;
    delivered_.assign(static_cast<std::size_t>(height), false);
    return {};
}

PlugResult CountingSink::put_rows(int32_t first_row, int32_t count, std::span<const uint8_t> rgb) {
    const auto height = static_cast<int32_t>(delivered_.size());
    if (begin_calls_ != 1 || first_row < 0 || count < 1 || first_row > height - count ||
        rgb.size() < static_cast<std::size_t>(width_) * 3 * static_cast<std::size_t>(count)) {
        misuse = true;
        return plug_fail(PlugError::write_output, "bad rows");
    }
    for (int32_t i = 0; i < count; ++i) delivered_[static_cast<std::size_t>(first_row + i)] = true;
    return {};
}

bool CountingSink::complete() const {
    return begin_calls_ == 1 && !misuse &&
           std::all_of(delivered_.begin(), delivered_.end(), [](bool b) { return b; });
}

Bytes mutate(Bytes file, std::mt19937& rng, std::size_t focus_begin, std::size_t focus_end) {
    static constexpr std::array<uint32_t, 12> interesting = {
        0, 1, 2, 3, 0x7F, 0x80, 0xFF, 0x7FFF, 0x8000, 0xFFFF, 0x7FFFFFFF, 0xFFFFFFFF};
    const auto pick = [&](std::size_t n) { return std::uniform_int_distribution<std::size_t>(0, n - 1)(rng); };
    const int edits = 1 + static_cast<int>(pick(4));
    for (int e = 0; e < edits && !file.empty(); ++e) {
        focus_end = std::min(focus_end, file.size());
        const bool focused = focus_begin < focus_end && pick(2) == 0;
        const std::size_t at = focused ? focus_begin + pick(focus_end - focus_begin) : pick(file.size());
        switch (pick(5)) {
            case 0: file[at] = static_cast<uint8_t>(file[at] ^ (1u << pick(8))); break;
            case 1: file[at] = static_cast<uint8_t>(interesting[pick(interesting.size())]); break;
            case 2:
                if (at + 4 <= file.size()) {
                    const uint32_t v = interesting[pick(interesting.size())];
                    for (std::size_t b = 0; b < 4; ++b) file[at + b] = static_cast<uint8_t>(v >> (8 * b));
                }
                break;
            case 3: file.resize(at); break;
            default: file.insert(file.begin() + static_cast<std::ptrdiff_t>(at), static_cast<uint8_t>(pick(256))); break;
        }
    }
    return file;
}

Bytes djp_bytes(int32_t width, int32_t height, const Bytes& rgb) {
    Bytes out{'D', 'J', '5', '0', '5', 'J'};
    for (int32_t v : {width, height, int32_t{24}}) {
        out.push_back(static_cast<uint8_t>(v & 0xFF));
        out.push_back(static_cast<uint8_t>(v >> 8));
    }
    out.insert(out.end(), rgb.begin(), rgb.end());
    return out;
}

bool contains(const std::string& haystack, const std::string& needle) {
    return haystack.find(needle) != std::string::npos;
}

Bytes rgb_image(int32_t width, int32_t height, ChannelValue value) {
    Bytes rgb;
    for (int32_t y = 0; y < height; ++y) {
        for (int32_t x = 0; x < width; ++x) {
            for (int c = 0; c < 3; ++c) rgb.push_back(value(x, y, c));
        }
    }
    return rgb;
}

std::vector<uint32_t> packed_image(int32_t width, int32_t height, ChannelValue value) {
    std::vector<uint32_t> pixels;
    for (int32_t y = 0; y < height; ++y) {
        for (int32_t x = 0; x < width; ++x) {
            pixels.push_back(uint32_t{value(x, y, 0)} << 16 | uint32_t{value(x, y, 1)} << 8 | value(x, y, 2));
        }
    }
    return pixels;
}

void MutationTally::record(const PlugResult& result, const CountingSink& sink, const std::string& label) {
    ASSERT_FALSE(sink.misuse) << label;
    if (result.ok()) {
        ASSERT_TRUE(sink.complete()) << label;
        ++converted;
    } else {
        ++refused;
    }
}

}  // namespace zr::test
