// Checking sinks, mutations and the expected .DJP bytes.
#include "support.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <random>

#include "common/djp_header.h"

namespace zr::test {

// Provides the checks and reference data that converter tests compare against: how to start a
// converter, two row sinks, expected pixels, texts and file bytes, and random file damage. Both
// sinks expect one begin and then put_rows calls within the announced size; a call that breaks
// this sets misuse for good, and the completeness query then answers false. MutationTally::run
// joins the parts by damaging a file with mutate, converting it into a fresh CountingSink and
// judging the outcome by the sink's state.
RunOptions converter_options(const TempDir& dir) {
    RunOptions opts;
    opts.cwd = dir.path();
    opts.argv0 = "";
    opts.env = {{"PATH", "/usr/bin:/bin"}};
    return opts;
}

// The call is counted before it is checked, so a second begin also makes later put_rows calls
// fail.
PlugResult MemorySink::begin(int32_t w, int32_t h) {
    ++begin_calls;
    if (begin_calls != 1 || w < 1 || h < 1 || w > max_dimension || h > max_dimension) {
        misuse = true;
        return plug_fail(PlugError::write_output, "bad begin");
    }
    width = w;
    height = h;
    // The casts come first because the product can exceed 32 bits signed: 32767 x 32767 x 3 is
    // 3221028867. Rows never delivered stay zero.
    rgb.assign(static_cast<std::size_t>(w) * static_cast<std::size_t>(h) * 3, 0);
    row_delivered.assign(static_cast<std::size_t>(h), false);
    return {};
}

// Rows may arrive in any order and more than once; a later delivery overwrites the earlier one.
// The range test subtracts so that first_row + count cannot overflow: with height 6 and count 2,
// the last valid first_row is 4. After a refused first begin the height is still 0, so no count
// fits.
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

void MemorySink::warn(PlugWarning /*warning*/, const std::string& detail) { warnings.push_back(detail); }

// all_of is true for an empty vector, so the begin_calls test is what makes a sink that was never
// started count as incomplete.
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
    // The height is not stored separately; it is the number of row flags, and 0 until begin has
    // succeeded.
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

Bytes mutate(Bytes file, Random& rng, std::size_t focus_begin, std::size_t focus_end) {
    static constexpr std::array<uint32_t, 12> interesting = {
        0, 1, 2, 3, 0x7F, 0x80, 0xFF, 0x7FFF, 0x8000, 0xFFFF, 0x7FFFFFFF, 0xFFFFFFFF};
    // Needs n of at least 1, since n - 1 would wrap at 0. The loop condition and the focused test
    // guarantee this for the calls that depend on a size.
    const auto pick = [&](std::size_t n) { return std::uniform_int_distribution<std::size_t>(0, n - 1)(rng); };
    const int edits = 1 + static_cast<int>(pick(4));
    for (int e = 0; e < edits && !file.empty(); ++e) {
        // Repeated for every edit because a cut may have shortened the file. If the cut fell
        // before focus_begin, the range is empty and the whole file is used.
        focus_end = std::min(focus_end, file.size());
        const bool focused = focus_begin < focus_end && pick(2) == 0;
        const std::size_t at = focused ? focus_begin + pick(focus_end - focus_begin) : pick(file.size());
        switch (pick(5)) {
            case 0: file[at] = static_cast<uint8_t>(file[at] ^ (1u << pick(8))); break;
            case 1: file[at] = static_cast<uint8_t>(interesting[pick(interesting.size())]); break;
            case 2:
                // Writes the value low byte first. With fewer than four bytes left the edit is
                // dropped, though it still counts as one.
                if (at + 4 <= file.size()) {
                    const uint32_t v = interesting[pick(interesting.size())];
                    for (std::size_t b = 0; b < 4; ++b) file[at + b] = static_cast<uint8_t>(v >> (8 * b));
                }
                break;
            // A cut at 0 empties the file, which ends the loop.
            case 3: file.resize(at); break;
            default: file.insert(file.begin() + static_cast<std::ptrdiff_t>(at), static_cast<uint8_t>(pick(256))); break;
        }
    }
    return file;
}

Bytes djp_bytes(int32_t width, int32_t height, const Bytes& rgb) {
    const DjpHeader header = djp_header(static_cast<uint16_t>(width), static_cast<uint16_t>(height));
    Bytes out(header.size() + rgb.size());
    // The inner copy returns the position just after the header, where the outer one places the
    // pixels.
    std::copy(rgb.begin(), rgb.end(), std::copy(header.begin(), header.end(), out.begin()));
    return out;
}

std::string message_text(const char* prefix, const char* format, const std::string& detail) {
    std::string s(format);
    // The format must contain %s: without it find returns npos and replace throws
    // std::out_of_range. Only the first slot is filled.
    s.replace(s.find("%s"), 2, detail);
    return prefix + s;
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

// Halves round away from zero and max must not be 0. For example 32768 of 65535 is 127.502 and
// gives 128.
uint8_t to8(uint32_t v, uint32_t max) { return static_cast<uint8_t>(std::lround(v * 255.0 / max)); }

// Colour 100 at alpha 128 gives 50.2 + 127, rounded to 177; alpha 0 gives 255 and alpha 255 gives
// c itself.
uint8_t over_white(uint8_t c, uint8_t a) { return static_cast<uint8_t>(std::lround(c * a / 255.0 + (255 - a))); }

uint32_t noise(uint32_t x, uint32_t y, uint32_t salt) {
    uint32_t h = x * 73856093u ^ y * 19349663u ^ salt * 83492791u;
    h ^= h >> 13;
    h *= 0x5bd1e995u;
    return h ^ (h >> 15);
}

std::vector<std::array<uint8_t, 3>> make_palette(std::size_t count) {
    std::vector<std::array<uint8_t, 3>> palette(count);
    for (std::size_t i = 0; i < count; ++i) {
        // Each channel wraps modulo 256: entry 24 is 125, 247, 64. As 37 is odd, the first channel
        // alone differs for up to 256 entries; from entry 256 on the colours repeat.
        palette[i] = {static_cast<uint8_t>(i * 37 + 5), static_cast<uint8_t>(255 - i * 11), static_cast<uint8_t>(i * i)};
    }
    return palette;
}

void MutationTally::run(const std::string& name, const Bytes& original, int rounds, Random& rng,
                        std::size_t focus_begin, std::size_t focus_end, const MutantConverter& convert) {
    for (int i = 0; i < rounds; ++i) {
        const Bytes file = mutate(original, rng, focus_begin, focus_end);
        CountingSink sink;
        const std::optional<PlugResult> result = convert(file, sink);
        // A skipped file counts as neither outcome.
        if (!result) continue;
        const std::string label = name + " mutation " + std::to_string(i);
        // A fatal assertion returns from this function only; the calling test goes on. A refused
        // file may have delivered some rows, but not misused the sink.
        ASSERT_FALSE(sink.misuse) << label;
        if (result->ok()) {
            ASSERT_TRUE(sink.complete()) << label;
            ++converted;
        } else {
            ++refused;
        }
    }
}

void MutationTally::expect_both_outcomes() const {
    EXPECT_GT(converted, 0);
    EXPECT_GT(refused, 0);
}

}  // namespace zr::test
