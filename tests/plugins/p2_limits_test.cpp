// P2DEC.EXE on cut and patched files, each run under a 64 MiB memory limit:
// a converter that sized a buffer by what a file declares would run out of
// memory; these must be refused with their own message and leave no file.
// A picture of several blocks whose canvas fits converts under the same limit.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "p2_fixtures.h"
#include "plugin_messages.h"
#include "support.h"

namespace zr::test {
namespace {

constexpr uint64_t memory_limit = uint64_t{64} << 20;
constexpr std::size_t block_at = p2_header_bytes;

Bytes small_file() {
    std::vector<uint32_t> pixels;
    for (uint32_t i = 0; i < 11 * 6; ++i) pixels.push_back(i * 0x030507);
    return make_p2(24, 11, 6, {P2Block{"P2BM", 11, 6, 0, 0, false, 0, p2_raw_data(24, pixels, false)}});
}

Bytes patched16(std::size_t at, uint32_t value) {
    Bytes f = small_file();
    put_be16(f, at, value);
    return f;
}

Bytes patched32(std::size_t at, uint32_t value) {
    Bytes f = small_file();
    put_be32(f, at, value);
    return f;
}

// Run-length blocks of a few bytes declaring huge sizes: their bits run out
// in the first row.
P2Block run_length(int32_t w, int32_t h, int32_t x, int32_t y) { return P2Block{"P2SF", w, h, x, y, false, 0, Bytes(4, 0)}; }

struct LimitCase {
    const char* what;
    Bytes file;
    const char* format;  // the message; its detail follows
    std::string detail;
};

void PrintTo(const LimitCase& c, std::ostream* os) { *os << c.what; }

std::vector<LimitCase> limit_cases() {
    const std::string size = std::to_string(small_file().size());
    Bytes cut = small_file();
    cut.resize(60);
    Bytes other = small_file();
    other[1] = '3';
    return {
        {"cut_in_the_header", cut, msg::plug_truncated, ": header"},
        {"not_pic2", other, msg::plug_bad_magic, "PIC2"},
        {"palette_depth", patched16(p2_depth_at, 8), msg::plug_unsupported, "8-bit palette image"},
        {"depth_not_three_components", patched16(p2_depth_at, 16), msg::plug_bad_header, "depth 16"},
        {"first_block_inside_the_header", patched32(p2_first_block_at, 100), msg::plug_bad_header, "first block at 100"},
        {"first_block_past_the_end", patched32(p2_first_block_at, 0x7FFFFFFF), msg::plug_truncated,
         ": the first block is at 2147483647, the file has " + size + " bytes"},
        {"block_size_past_the_end", patched32(block_at + p2_block_size_at, 0xFFFFFFF0), msg::plug_truncated,
         ": block at 124 declares 4294967280 bytes, the file has " + std::to_string(small_file().size() - block_at) +
             " from there"},
        {"block_size_zero", patched32(block_at + p2_block_size_at, 0), msg::plug_bad_header, "block at 124: size 0"},
        {"block_width_zero", patched16(block_at + p2_block_width_at, 0), msg::plug_bad_size, "block at 124: 0 x 6"},
        {"block_height_negative", patched16(block_at + p2_block_height_at, 0xFFFB), msg::plug_bad_size,
         "block at 124: 11 x -5"},
        {"raw_block_larger_than_its_data",
         [] {
             Bytes f = patched16(block_at + p2_block_width_at, 30000);
             put_be16(f, block_at + p2_block_height_at, 30000);
             return f;
         }(),
         msg::plug_truncated, ": block at 124 of 30000 x 30000 needs 2700000026 bytes, it has 224"},
        {"canvas_past_32767", patched16(block_at + p2_block_x_at, 32760), msg::plug_too_large, "32771 x 6"},
        {"nothing_on_the_canvas",
         make_p2(24, -3, -3, {P2Block{"P2BM", 2, 2, -5, -5, false, 0, Bytes(12, 0)}}), msg::plug_bad_size,
         "-3 x -3"},
        {"one_block_with_no_data_for_its_size", make_p2(24, 8, 8, {run_length(32767, 32767, 0, 0)}),
         msg::plug_truncated, ": block at 124, row 0"},
        {"one_huge_block_at_negative_offsets", make_p2(24, 8, 8, {run_length(32767, 32767, -32000, -32000)}),
         msg::plug_truncated, ": block at 124, row 0"},
        {"blocks_on_a_canvas_past_the_bound",
         make_p2(24, 9000, 8000, {run_length(9000, 4000, 0, 0), run_length(9000, 4000, 0, 4000)}),
         msg::plug_canvas_too_large, "2 blocks, 9000 x 8000"},
        {"blocks_on_a_canvas_within_it_but_no_data",
         make_p2(24, 4000, 3000, {run_length(4000, 1500, 0, 0), run_length(4000, 1500, 0, 1500)}),
         msg::plug_truncated, ": block at 124, row 0"},
        {"no_picture_block", make_p2(24, 8, 8, {}), msg::plug_bad_header, "no picture block"},
    };
}

class P2UnderMemoryLimit : public testing::TestWithParam<LimitCase> {};

TEST_P(P2UnderMemoryLimit, HostileFilesAreRefusedWithTheirOwnMessage) {
    const LimitCase& c = GetParam();
    TempDir dir;
    write_file(dir / "pic.p2", c.file);
    RunOptions opts = converter_options(dir);
    opts.address_space_limit = memory_limit;
    const RunResult r = run_program(P2DEC_EXE, {"DJ505JC", "pic.p2", "ZRENCIMG.DJP", "-H"}, opts);
    EXPECT_EQ(r.exit_code, 1);
    EXPECT_EQ(r.out, message_text(msg::plug_p2_prefix, c.format, c.detail));
    EXPECT_EQ(dir.entries(), std::vector<std::string>{"pic.p2"});
}

INSTANTIATE_TEST_SUITE_P(CutAndPatched, P2UnderMemoryLimit, testing::ValuesIn(limit_cases()),
                         [](const auto& info) { return std::string(info.param.what); });

// A black run-length block: one run of every pixel, sent one longer (as
// runs of 1023 on are), as a count of 1 bits, a 0, and that many bits.
P2Block black_run_length(int32_t w, int32_t h, int32_t x, int32_t y) {
    const uint64_t length = static_cast<uint64_t>(w) * static_cast<uint64_t>(h) + 1;
    int prefix = 0;
    while ((uint64_t{2} << prefix) <= length + 1) ++prefix;
    const uint64_t rest = length + 1 - (uint64_t{1} << prefix);
    std::vector<bool> bits(static_cast<std::size_t>(prefix), true);
    bits.push_back(false);
    for (int i = prefix - 1; i >= 0; --i) bits.push_back(((rest >> i) & 1) != 0);
    Bytes data((bits.size() + 7) / 8, 0);
    for (std::size_t i = 0; i < bits.size(); ++i) {
        if (bits[i]) data[i / 8] = static_cast<uint8_t>(data[i / 8] | 0x80 >> (i % 8));
    }
    return P2Block{"P2SF", w, h, x, y, false, 0, data};
}

TEST(P2MemoryLimit, ACanvasOfSeveralBlocksThatFitsConverts) {
    // 2000 x 3000 pixels composed whole, 18 MB: two black halves and a
    // small coloured block in the bottom right corner.
    const std::vector<uint32_t> colour(16, 0x406080);
    TempDir dir;
    write_file(dir / "pic.p2", make_p2(24, 2000, 3000, {black_run_length(2000, 1500, 0, 0),
                                                        black_run_length(2000, 1500, 0, 1500),
                                                        P2Block{"P2SS", 4, 4, 1996, 2996, false, 0,
                                                                p2_arithmetic_data(24, 4, 4, colour)}}));
    RunOptions opts = converter_options(dir);
    opts.address_space_limit = memory_limit;
    const RunResult r = run_program(P2DEC_EXE, {"DJ505JC", "pic.p2", "ZRENCIMG.DJP", "-H"}, opts);
    EXPECT_EQ(r.exit_code, 0) << r.out;
    EXPECT_EQ(r.out, "");
    ASSERT_EQ(std::filesystem::file_size(dir / "ZRENCIMG.DJP"), 12 + std::size_t{3} * 2000 * 3000);
    // The last five pixels: one black, four of the corner block.
    Bytes tail(15);
    std::ifstream djp(dir / "ZRENCIMG.DJP", std::ios::binary);
    djp.seekg(-15, std::ios::end);
    djp.read(reinterpret_cast<char*>(tail.data()), 15);
    EXPECT_EQ(tail, (Bytes{0, 0, 0, 0x40, 0x60, 0x80, 0x40, 0x60, 0x80, 0x40, 0x60, 0x80, 0x40, 0x60, 0x80}));
}

}  // namespace
}  // namespace zr::test
