// Test helpers for the converter programs: scratch directories, child
// processes with captured output, row sinks that check the reader's calls,
// and the mutations of the fuzzing tests.
#pragma once

#include <cstdint>
#include <filesystem>
#include <random>
#include <string>
#include <vector>

#include "common/row_sink.h"

namespace zr::test {

using Bytes = std::vector<uint8_t>;

// A fresh directory under the system's temporary directory, removed with
// everything in it when the object goes.
class ScratchDir {
public:
    ScratchDir();
    ~ScratchDir();
    ScratchDir(const ScratchDir&) = delete;
    ScratchDir& operator=(const ScratchDir&) = delete;
    const std::filesystem::path& path() const { return path_; }
    std::filesystem::path operator/(const std::string& name) const { return path_ / name; }
    // Names of the entries, sorted.
    std::vector<std::string> entries() const;

private:
    std::filesystem::path path_;
};

void write_file(const std::filesystem::path& path, const Bytes& bytes);
Bytes read_file(const std::filesystem::path& path);

struct ProcessResult {
    int exit_code = -1;    // -1 when the child did not end normally
    int signal = 0;        // the signal that ended it, if one did
    long peak_rss_kib = 0; // its peak resident memory
    std::string out;       // everything written to standard output
};

// Runs `program` with exactly `args` as its argument vector (args[0] is the
// program-name slot), in directory `cwd`, with `environment` as its whole
// environment ("NAME=value" entries) and standard input from /dev/null.
// A `memory_limit` other than 0 bounds the child's address space
// (RLIMIT_AS); in a build with AddressSanitizer, whose shadow memory needs a
// vast address space, it bounds each allocation instead, and one beyond it
// ends the child abnormally.
ProcessResult run_process(const std::string& program, const std::vector<std::string>& args,
                          const std::filesystem::path& cwd,
                          const std::vector<std::string>& environment,
                          uint64_t memory_limit = 0);

// Keeps every delivered row; checks the calls are in range.
class MemorySink final : public RowSink {
public:
    PlugResult begin(int32_t width, int32_t height) override;
    PlugResult put_rows(int32_t first_row, int32_t count, std::span<const uint8_t> rgb) override;

    int begin_calls = 0;
    int32_t width = 0;
    int32_t height = 0;
    Bytes rgb;                       // width x height x 3, top row first
    std::vector<bool> row_delivered;
    bool misuse = false;             // a call outside the contract
    bool all_rows() const;
};

// Checks the calls like MemorySink but keeps no pixels, so that mutated
// sizes up to 32767 x 32767 cost no memory.
class CountingSink final : public RowSink {
public:
    PlugResult begin(int32_t width, int32_t height) override;
    PlugResult put_rows(int32_t first_row, int32_t count, std::span<const uint8_t> rgb) override;

    bool misuse = false;
    bool complete() const;

private:
    int begin_calls_ = 0;
    int32_t width_ = 0;
    std::vector<bool> delivered_;
};

// An image given by its channel values value(x, y, channel): as RGB bytes
// (top row first), and as 0xRRGGBB words for the BMP fixture writer.
using ChannelValue = uint8_t (*)(int32_t x, int32_t y, int channel);
Bytes rgb_image(int32_t width, int32_t height, ChannelValue value);
std::vector<uint32_t> packed_image(int32_t width, int32_t height, ChannelValue value);

// Tallies the outcomes of a mutation run: a converted file must have
// delivered every row, and no call may fall outside the contract.
struct MutationTally {
    int converted = 0;
    int refused = 0;
    void record(const PlugResult& result, const CountingSink& sink, const std::string& label);
};

// One to four random edits (bit flips, special byte and 32-bit values,
// a cut, an inserted byte), half of them inside [focus_begin, focus_end).
Bytes mutate(Bytes file, std::mt19937& rng, std::size_t focus_begin, std::size_t focus_end);

// The .DJP bytes the converters must write for an image.
Bytes djp_bytes(int32_t width, int32_t height, const Bytes& rgb);

// Where `needle` occurs in `haystack` at all.
bool contains(const std::string& haystack, const std::string& needle);

}  // namespace zr::test
