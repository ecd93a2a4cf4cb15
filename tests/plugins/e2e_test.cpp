// zr with the converters on PATH: BMP and TIFF files encode directly into a
// JPEG that decodes close to the source, the temporary .DJP file is gone
// afterwards, and a file a converter refuses ends the run with the encoder's
// launch-failure message and no JPEG.
#include <gtest/gtest.h>
#include <tiffio.h>

#include <cctype>
#include <cmath>
#include <cstdio>
#include <functional>
#include <optional>

#include "bmp_fixtures.h"
#include "jpeg_tools.h"
#include "messages.h"
#include "plugin_messages.h"
#include "support.h"
#include "tiff_fixtures.h"

namespace zr::test {
namespace {

constexpr int32_t w = 64;
constexpr int32_t h = 48;

// Smooth content, which a JPEG at the default quality keeps well.
uint8_t value(int32_t x, int32_t y, int c) {
    const double v = 128 + 90 * std::sin(0.09 * x + 0.6 * c) * std::cos(0.07 * y - 0.4 * c);
    return static_cast<uint8_t>(std::lround(v));
}

Bytes source_rgb() { return rgb_image(w, h, value); }

Bytes grey_rgb() {
    return rgb_image(w, h, [](int32_t x, int32_t y, int) { return value(x, y, 0); });
}

void write_bmp24(const std::filesystem::path& path) {
    write_file(path, make_bmp(BmpLayout{}, w, h, packed_image(w, h, value)));
}

// A grey palette image in RLE8, as Windows paint programs save one.
void write_bmp_rle8(const std::filesystem::path& path) {
    BmpLayout layout;
    layout.bit_count = 8;
    layout.compression = 1;
    for (int i = 0; i < 256; ++i) layout.palette.push_back({static_cast<uint8_t>(i), static_cast<uint8_t>(i), static_cast<uint8_t>(i)});
    std::vector<uint32_t> indices;
    for (int32_t y = 0; y < h; ++y) {
        for (int32_t x = 0; x < w; ++x) indices.push_back(value(x, y, 0));
    }
    write_file(path, make_bmp_with_data(layout, w, h, rle_encode(indices, w, h, false)));
}

void write_tiff_rgb(const std::filesystem::path& path, uint16_t compression, uint32_t tile) {
    TiffLayout layout;
    layout.width = w;
    layout.height = h;
    layout.compression = compression;
    layout.rows_per_strip = 8;
    layout.tile = tile;
    write_tiff(path, layout, [](uint32_t x, uint32_t y, uint16_t s) {
        return uint32_t{value(static_cast<int32_t>(x), static_cast<int32_t>(y), s)};
    });
}

std::vector<std::string> jpeg_files(const ScratchDir& dir) {
    std::vector<std::string> found;
    for (const std::string& name : dir.entries()) {
        std::string lower = name;
        for (char& c : lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        if (lower.size() > 4 && lower.substr(lower.size() - 4) == ".jpg") found.push_back(name);
    }
    return found;
}

ProcessResult run_zr(const ScratchDir& dir, std::vector<std::string> args, std::vector<std::string> env = {}) {
    args.insert(args.begin(), ZR_EXE);
    env.push_back(std::string("PATH=") + PLUGIN_BIN_DIR);
    return run_process(ZR_EXE, args, dir.path(), env);
}

struct EncodeCase {
    const char* input;
    const char* output;
    std::function<void(const std::filesystem::path&)> write;
    std::function<Bytes()> expected;
};

void PrintTo(const EncodeCase& c, std::ostream* os) { *os << c.input; }

class EncodesThroughConverter : public testing::TestWithParam<EncodeCase> {};

TEST_P(EncodesThroughConverter, ToAJpegCloseToTheSource) {
    const EncodeCase& c = GetParam();
    ScratchDir dir;
    c.write(dir / c.input);
    const ProcessResult r = run_zr(dir, {c.input});
    ASSERT_EQ(r.exit_code, 0) << r.out;
    EXPECT_FALSE(contains(r.out, msg::plugin_failed));
    EXPECT_EQ(dir.entries(), (std::vector<std::string>{c.output, c.input})) << "temporary file left?";
    const e2e::Decoded jpeg = e2e::decode_jpeg(read_file(dir / c.output));
    ASSERT_TRUE(jpeg.ok) << jpeg.error;
    EXPECT_TRUE(jpeg.warnings.empty());
    ASSERT_EQ(jpeg.width, w);
    ASSERT_EQ(jpeg.height, h);
    EXPECT_GT(e2e::psnr(jpeg.pixels, c.expected()), 30.0);
}

INSTANTIATE_TEST_SUITE_P(
    BmpAndTiff, EncodesThroughConverter,
    testing::Values(
        EncodeCase{"photo.bmp", "PHOTO.JPG", write_bmp24, source_rgb},
        EncodeCase{"grey.bmp", "GREY.JPG", write_bmp_rle8, grey_rgb},
        EncodeCase{"scan.tif", "SCAN.JPG", [](const auto& p) { write_tiff_rgb(p, COMPRESSION_LZW, 0); }, source_rgb},
        EncodeCase{"tiles.TIFF", "TILES.JPG", [](const auto& p) { write_tiff_rgb(p, COMPRESSION_ADOBE_DEFLATE, 16); },
                   source_rgb}),
    [](const auto& info) { return std::to_string(info.index); });

TEST(Encoder, PutsTheTemporaryFileInTmpAndRemovesIt) {
    ScratchDir dir;
    std::filesystem::create_directory(dir / "tmp");
    write_bmp24(dir / "photo.bmp");
    const ProcessResult r = run_zr(dir, {"photo.bmp"}, {"TMP=" + (dir / "tmp").string()});
    ASSERT_EQ(r.exit_code, 0) << r.out;
    EXPECT_TRUE(std::filesystem::is_empty(dir / "tmp"));
    EXPECT_EQ(jpeg_files(dir), std::vector<std::string>{"PHOTO.JPG"});
}

TEST(Encoder, ListsTheInstalledConverters) {
    ScratchDir dir;
    const ProcessResult r = run_zr(dir, {});
    EXPECT_EQ(r.exit_code, 1);
    EXPECT_TRUE(contains(r.out, "TIF/BMP")) << r.out;
}

TEST(Encoder, StopsWhenAConverterRefusesTheFile) {
    struct Bad {
        const char* input;
        std::function<Bytes(const ScratchDir&)> make;
        const char* prefix;
    };
    const auto bmp = [] {
        ScratchDir scratch;
        write_bmp24(scratch / "x.bmp");
        return read_file(scratch / "x.bmp");
    };
    const std::vector<Bad> cases = {
        {"cut.bmp", [&](const ScratchDir&) { Bytes f = bmp(); f.resize(f.size() / 2); return f; }, msg::plug_bmp_prefix},
        {"huge.bmp", [&](const ScratchDir&) { Bytes f = bmp(); put_le32(f, bmp_width_at, 100000); return f; },
         msg::plug_bmp_prefix},
        {"index.bmp",
         [](const ScratchDir&) {
             BmpLayout l;
             l.bit_count = 8;
             l.colours_used = 2;
             l.palette = {{0, 0, 0}, {255, 255, 255}};
             return make_bmp(l, 4, 2, {0, 1, 2, 1, 1, 0, 0, 1});
         },
         msg::plug_bmp_prefix},
        {"notiff.tif", [&](const ScratchDir&) { return bmp(); }, msg::plug_tif_prefix},
        {"cut.tif",
         [](const ScratchDir& d) {
             write_tiff_rgb(d / "whole.tif", COMPRESSION_NONE, 0);
             Bytes f = read_file(d / "whole.tif");
             std::filesystem::remove(d / "whole.tif");
             f.resize(f.size() - 100);
             return f;
         },
         msg::plug_tif_prefix},
    };
    for (const Bad& c : cases) {
        SCOPED_TRACE(c.input);
        ScratchDir dir;
        write_file(dir / c.input, c.make(dir));
        const ProcessResult r = run_zr(dir, {c.input});
        EXPECT_EQ(r.exit_code, 1);
        EXPECT_TRUE(contains(r.out, c.prefix)) << r.out;
        EXPECT_TRUE(contains(r.out, msg::plugin_failed)) << r.out;
        EXPECT_EQ(dir.entries(), std::vector<std::string>{c.input});
    }
}

}  // namespace
}  // namespace zr::test
