// P2DEC's reader, in process: every sample a saver wrote decodes to the
// pixels its own loader made of it (and the files it cut short decode or
// are refused cleanly); blocks composed on the canvas, clipped, over each
// other and with a transparent key; P2SS pictures coded by the test writer
// decode to themselves.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "p2/p2_reader.h"
#include "p2_fixtures.h"
#include "support.h"

namespace zr::test {
namespace {

namespace fs = std::filesystem;

const fs::path samples = fs::path(FUZZ_CORPUS_DIR) / "p2";
const fs::path expected_pixels = P2_FIXTURES_DIR;

struct Decoded {
    PlugResult result;
    MemorySink sink;
};

Decoded decode(const Bytes& file) {
    Decoded d;
    MemoryInput input(file);
    d.result = convert_p2(input, d.sink);
    return d;
}

// Every NAME.P2 of `files` against NAME.rgb and NAME.ipr of `pixels`, for
// each NAME.rgb there.
void expect_each_decodes_to_its_pixels(const fs::path& files, const fs::path& pixels) {
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(pixels)) {
        if (entry.path().extension() == ".rgb") names.push_back(entry.path().stem().string());
    }
    ASSERT_FALSE(names.empty());
    for (const std::string& name : names) {
        SCOPED_TRACE(name);
        int32_t width = 0;
        int32_t height = 0;
        std::ifstream(pixels / (name + ".ipr")) >> width >> height;
        const Decoded d = decode(read_file(files / (name + ".P2")));
        ASSERT_TRUE(d.result.ok()) << d.result.detail;
        EXPECT_FALSE(d.sink.misuse);
        EXPECT_EQ(d.sink.begin_calls, 1);
        EXPECT_EQ(d.sink.width, width);
        EXPECT_EQ(d.sink.height, height);
        EXPECT_TRUE(d.sink.all_rows());
        EXPECT_TRUE(d.sink.rgb == read_file(pixels / (name + ".rgb")));
    }
}

TEST(P2Samples, DecodeToThePixelsTheirSaversLoaderMade) { expect_each_decodes_to_its_pixels(samples, expected_pixels); }

// The files its saver cut short, as written whole: each decodes to the
// pixels intended.
TEST(P2Samples, WholeCopiesOfTheCutFilesDecodeToTheirPixels) {
    expect_each_decodes_to_its_pixels(expected_pixels / "fixed", expected_pixels / "fixed");
}

// Files whose saver left out the last partial byte of a P2SF block, where
// its loader gave up or (the block not being the file's last) read the next
// block's header as data: any clean outcome will do.
TEST(P2Samples, FilesCutShortBySaverDecodeOrAreRefusedCleanly) {
    for (const char* name : {"cut_black_40x30_SF24", "cut_rocket_33x65_SF12", "cut_multi_sfmid_90x70_15"}) {
        SCOPED_TRACE(name);
        const Decoded d = decode(read_file(samples / (std::string(name) + ".P2")));
        EXPECT_FALSE(d.sink.misuse);
        if (d.result.ok()) {
            EXPECT_TRUE(d.sink.all_rows());
        } else {
            EXPECT_EQ(d.result.error, PlugError::truncated) << d.result.detail;
        }
    }
}

// A picture of packed 24-bit values, value(x, y) for a block's own position.
std::vector<uint32_t> block_pixels(int32_t w, int32_t h, uint32_t salt) {
    std::vector<uint32_t> v;
    for (int32_t y = 0; y < h; ++y) {
        for (int32_t x = 0; x < w; ++x) v.push_back(noise(static_cast<uint32_t>(x), static_cast<uint32_t>(y), salt) & 0xFFFFFF);
    }
    return v;
}

struct Placed {
    P2Block block;
    std::vector<uint32_t> pixels;  // packed 24-bit values
};

Placed raw_block(int32_t w, int32_t h, int32_t x, int32_t y, uint32_t salt, const char* id = "P2BM") {
    Placed p{P2Block{id, w, h, x, y, false, 0, {}}, block_pixels(w, h, salt)};
    p.block.data = p2_raw_data(24, p.pixels, false);
    return p;
}

Placed with_key(Placed p, uint32_t key) {
    // Every third pixel takes the key colour and must leave the canvas as it was.
    for (std::size_t i = 0; i < p.pixels.size(); i += 3) p.pixels[i] = key;
    p.block.transparent = true;
    p.block.key = key;
    p.block.data = p2_raw_data(24, p.pixels, false);
    return p;
}

struct ComposeCase {
    const char* what;
    int32_t header_width;
    int32_t header_height;
    std::vector<Placed> blocks;
    int32_t canvas_width;  // what the picture must measure
    int32_t canvas_height;
};

void PrintTo(const ComposeCase& c, std::ostream* os) { *os << c.what; }

// The canvas painted the plain way: black, then each block in order.
Bytes painted(const ComposeCase& c) {
    Bytes rgb(static_cast<std::size_t>(c.canvas_width) * static_cast<std::size_t>(c.canvas_height) * 3, 0);
    for (const Placed& p : c.blocks) {
        for (int32_t y = 0; y < p.block.height; ++y) {
            for (int32_t x = 0; x < p.block.width; ++x) {
                const int32_t cx = p.block.x + x;
                const int32_t cy = p.block.y + y;
                const uint32_t v = p.pixels[static_cast<std::size_t>(y * p.block.width + x)];
                if (cx < 0 || cy < 0 || cx >= c.canvas_width || cy >= c.canvas_height) continue;
                if (p.block.transparent && v == p.block.key) continue;
                const std::size_t at = (static_cast<std::size_t>(cy) * static_cast<std::size_t>(c.canvas_width) +
                                        static_cast<std::size_t>(cx)) * 3;
                rgb[at] = static_cast<uint8_t>(v >> 16);
                rgb[at + 1] = static_cast<uint8_t>(v >> 8);
                rgb[at + 2] = static_cast<uint8_t>(v);
            }
        }
    }
    return rgb;
}

Placed arithmetic_block(int32_t w, int32_t h, int32_t x, int32_t y) {
    Placed p{P2Block{"P2SS", w, h, x, y, false, 0, {}}, {}};
    for (int32_t j = 0; j < h; ++j) {
        for (int32_t i = 0; i < w; ++i) p.pixels.push_back((i / 3 + j / 2) % 2 == 0 ? 0x336699u : 0xF0E0D0u);
    }
    p.block.data = p2_arithmetic_data(24, w, h, p.pixels);
    return p;
}

Placed unknown_block() {
    Placed p{P2Block{"P2XX", 4, 4, 0, 0, false, 0, Bytes(40, 0xFF)}, {}};
    return p;
}

class P2Canvas : public testing::TestWithParam<ComposeCase> {};

TEST_P(P2Canvas, BlocksArePaintedInOrderOnBlack) {
    const ComposeCase& c = GetParam();
    std::vector<P2Block> blocks;
    for (const Placed& p : c.blocks) blocks.push_back(p.block);
    // The painter must not see the block it cannot read.
    ComposeCase shown = c;
    std::erase_if(shown.blocks, [](const Placed& p) { return p.block.id == "P2XX"; });
    const Decoded d = decode(make_p2(24, c.header_width, c.header_height, blocks));
    ASSERT_TRUE(d.result.ok()) << d.result.detail;
    EXPECT_FALSE(d.sink.misuse);
    EXPECT_TRUE(d.sink.all_rows());
    ASSERT_EQ(d.sink.width, c.canvas_width);
    ASSERT_EQ(d.sink.height, c.canvas_height);
    EXPECT_TRUE(d.sink.rgb == painted(shown));
}

INSTANTIATE_TEST_SUITE_P(
    Compositions, P2Canvas,
    testing::Values(
        ComposeCase{"header_too_short_for_an_appended_block", 20, 20,
                    {raw_block(20, 20, 0, 0, 1), raw_block(20, 30, 0, 10, 2)}, 20, 40},
        ComposeCase{"later_blocks_over_earlier_of_other_kinds", 16, 12,
                    {raw_block(16, 12, 0, 0, 3), arithmetic_block(9, 7, 4, 3), raw_block(5, 5, 10, 6, 4, "P2BI")}, 16, 12},
        ComposeCase{"negative_offsets_clipped", 8, 8, {raw_block(10, 10, -4, -3, 5), raw_block(4, 3, 6, -1, 6)}, 10, 8},
        ComposeCase{"transparent_key_over_a_block", 10, 6,
                    {raw_block(10, 6, 0, 0, 7), with_key(raw_block(6, 4, 2, 1, 8), 0x123456)}, 10, 6},
        ComposeCase{"one_block_inside_a_larger_canvas", 12, 9, {raw_block(5, 4, 3, 2, 9)}, 12, 9},
        ComposeCase{"one_block_partly_above_and_left", 3, 3, {raw_block(6, 5, -2, -1, 10)}, 4, 4},
        ComposeCase{"one_block_past_the_header", 4, 4, {raw_block(6, 5, 1, 2, 11)}, 7, 7},
        ComposeCase{"one_block_with_a_key_on_black", 7, 5, {with_key(raw_block(7, 5, 0, 0, 12), 0xABCDEF)}, 7, 5},
        ComposeCase{"unknown_block_skipped", 6, 6, {unknown_block(), raw_block(6, 6, 0, 0, 13), unknown_block()}, 6, 6}),
    [](const auto& info) { return std::string(info.param.what); });

// Pictures with flat areas (chains in every direction), repeated colours
// (cache hits), gradients and noise (misses), at depths from one cache of
// colours (3 and 6 bits) to 24.
TEST(P2Arithmetic, CodedPicturesDecodeToThemselves) {
    constexpr int32_t w = 37;
    constexpr int32_t h = 29;
    Bytes rgb;
    for (int32_t y = 0; y < h; ++y) {
        for (int32_t x = 0; x < w; ++x) {
            for (int c = 0; c < 3; ++c) {
                uint32_t v = 0;
                if (x < 12) {
                    v = (x + y / 2) / 4 % 2 == 0 ? 40u + 70u * static_cast<uint32_t>(c) : 200u;  // diagonal bands
                } else if (x < 24) {
                    v = static_cast<uint32_t>(7 * x + 5 * y + 60 * c);  // gradient
                } else {
                    v = noise(static_cast<uint32_t>(x), static_cast<uint32_t>(y), static_cast<uint32_t>(c)) % 5 * 60;
                }
                rgb.push_back(static_cast<uint8_t>(v));
            }
        }
    }
    for (int depth : {3, 6, 9, 15, 24}) {
        SCOPED_TRACE(depth);
        const std::vector<uint32_t> packed = p2_pack(depth, rgb);
        const Bytes file = make_p2(depth, w, h, {P2Block{"P2SS", w, h, 0, 0, false, 0, p2_arithmetic_data(depth, w, h, packed)}});
        const Decoded d = decode(file);
        ASSERT_TRUE(d.result.ok()) << d.result.detail;
        EXPECT_TRUE(d.sink.all_rows());
        EXPECT_TRUE(d.sink.rgb == p2_widened(depth, packed));
    }
}

}  // namespace
}  // namespace zr::test
