// Test helpers for the converter programs: row sinks that check the
// reader's calls, the mutation runs, the expected pixels, console texts and
// .DJP bytes; directories, files and child processes come from tests/support.
#pragma once

#include <array>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "common/row_sink.h"
#include "support/files.h"
#include "support/process.h"
#include "support/random.h"
#include "support/temp_dir.h"

namespace zr::test {

// How the converters are run: in `dir`, with an empty argv[0] as zr gives
// them and nothing but PATH=/usr/bin:/bin in the environment; the arguments
// follow argv[0].
RunOptions converter_options(const TempDir& dir);

// Keeps every delivered row; checks the calls are in range.
class MemorySink final : public RowSink {
public:
    PlugResult begin(int32_t width, int32_t height) override;
    PlugResult put_rows(int32_t first_row, int32_t count, std::span<const uint8_t> rgb) override;
    std::string scratch_directory() const override { return scratch; }

    std::string scratch;             // what scratch_directory() tells
    int begin_calls = 0;
    int32_t width = 0;
    int32_t height = 0;
    Bytes rgb;                       // width x height x 3, top row first
    std::vector<bool> row_delivered;
    bool misuse = false;             // a call outside the contract
    bool all_rows() const;

    void warn(PlugWarning warning, const std::string& detail) override;
    std::vector<std::string> warnings;  // every warning's detail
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

// The readers' expected output, worked out in floating point and rounded,
// apart from their integer arithmetic: v of 0..max scaled to 8 bits, and
// colour c under alpha a over white.
uint8_t to8(uint32_t v, uint32_t max);
uint8_t over_white(uint8_t c, uint8_t a);

// A well-mixed hash of a pixel position and a salt, for fixture samples.
uint32_t noise(uint32_t x, uint32_t y, uint32_t salt);

// `count` distinct palette colours for the fixtures.
std::vector<std::array<uint8_t, 3>> make_palette(std::size_t count);

// One to four random edits (bit flips, special byte and 32-bit values,
// a cut, an inserted byte), half of them inside [focus_begin, focus_end).
Bytes mutate(Bytes file, Random& rng, std::size_t focus_begin, std::size_t focus_end);

// Converts a mutated file into `sink`; nothing when the test skips it.
using MutantConverter = std::function<std::optional<PlugResult>(const Bytes& file, CountingSink& sink)>;

// Tallies the outcomes of a mutation run: a converted file must have
// delivered every row, and no call may fall outside the contract.
struct MutationTally {
    int converted = 0;
    int refused = 0;
    // `rounds` mutations of `original` (focused as for mutate), each
    // converted into a sink of its own and recorded under `name`; ends at
    // the first fatal failure.
    void run(const std::string& name, const Bytes& original, int rounds, Random& rng, std::size_t focus_begin,
             std::size_t focus_end, const MutantConverter& convert);
    // Both outcomes must have been seen for the run to mean anything.
    void expect_both_outcomes() const;
};

// The .DJP bytes the converters must write for an image.
Bytes djp_bytes(int32_t width, int32_t height, const Bytes& rgb);

// A converter's console text: `prefix` and the message `format` with its
// %s slot filled by `detail`.
std::string message_text(const char* prefix, const char* format, const std::string& detail = "");

// Where `needle` occurs in `haystack` at all.
bool contains(const std::string& haystack, const std::string& needle);

}  // namespace zr::test
